// Kavimo's own pictures for the about box and the welcome dialog, drawn here:
// the large logo (64 x 64, transparent) and the about-box backdrop (389 x 200).
#pragma once

#include <QImage>

namespace prefsPictures {
const QImage& logoBig();
const QImage& aboutBox();
}  // namespace prefsPictures
