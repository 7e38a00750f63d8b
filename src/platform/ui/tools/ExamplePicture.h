#pragma once
// The error-code window's example picture (469 x 203): how the result text reads, with
// the two forms of a failure and one example each.
#include "platform/ui/Jpeg.h"

plat::RgbImage DrawErrorCodeExample();
