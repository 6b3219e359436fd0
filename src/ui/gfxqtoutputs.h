// Puts the two screen outputs of the Qt program into the output registry. The window that uses
// them gives each candidate its picture area before init (sethost).
#pragma once

namespace yub {

// Registers "OpenGL" and "Qt" once; later calls do nothing.
void registerqtoutputs();

} // namespace yub
