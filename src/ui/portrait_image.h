#pragma once

#include <QImage>

#include "monitor/portrait.h"

namespace kestrova {

// `portrait`'s picture, decoded; a null image when the window refuses it: more than Portrait::kMostBytes
// bytes, more than Portrait::kMostSide pixels on either side, or not a PNG that decodes whole. A refused
// picture is simply not shown, so the refusal says nothing.
QImage decode_portrait(const Portrait& portrait);

}  // namespace kestrova
