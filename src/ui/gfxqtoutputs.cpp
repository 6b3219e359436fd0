#include "ui/gfxqtoutputs.h"
#include "output/gfxregistry.h"
#include "ui/gfxwrapopengl.h"
#include "ui/gfxwrapqt.h"

namespace yub {

namespace {
template <class T> tgfxclass qtclass() {
    return {T().outputname(), T::classpriority, [] { return std::unique_ptr<tgfxwrap>(new T()); }};
}
} // namespace

void registerqtoutputs() {
    if (findgfxclass(gfxoutputs(), "Qt")) return;
    registergfxoutput(qtclass<tgfxwrapOpenGL>());
    registergfxoutput(qtclass<tgfxwrapQt>());
}

} // namespace yub
