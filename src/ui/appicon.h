// The program's icon, drawn rather than stored: the window takes it at any size, and the build
// writes it as the PNG a desktop installation needs.
#pragma once
#include <QImage>

namespace yub {

// A handheld console in the program's colours on a transparent square of size x size pixels.
QImage appicon(int size);

} // namespace yub
