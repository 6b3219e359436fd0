// The screenshot judge: the final frame against the row's reference images.
#pragma once
#include <filesystem>
#include <vector>

#include "judges.h"
#include "plan.h"

namespace yub::conf {

// Passes when the frame equals any of refs, each compared as its mode says. A reference that
// cannot be read counts as not equal, with its error as the reason.
Verdict judge_screenshot(const std::filesystem::path& shot, const std::vector<RefImage>& refs);

} // namespace yub::conf
