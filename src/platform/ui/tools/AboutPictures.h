#pragma once
// The About window's pictures: the station's logo (116 x 116), a drive (92 x 48) and a
// fixture with its slots (92 x 48).
#include "platform/ui/Jpeg.h"

plat::RgbImage DrawAboutLogo();
plat::RgbImage DrawAboutDrive();
plat::RgbImage DrawAboutStation();
