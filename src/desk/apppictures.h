// The program's own built-in pictures, drawn here.
#pragma once

#include <QPixmap>

namespace appPictures {
// The large logo shown in dialogs (64 by 64 pixels at scale 1).
QPixmap logoBig();
}  // namespace appPictures
