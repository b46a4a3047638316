// The result of one plate reading, as the recognisers fill it and the plate front copies it.
#pragma once

#include <cstdint>

#include "perception/base/lib/qvpr_common/PlateRules.h"

namespace qvas {

// Extension of the new-standard white plates: 0 none, 1 non-operating, 2 operating, 3 government.
using NewCarTypeExtEnum = int32_t;
// Plate colour, numbered as QV_PLATE_COLOR.
using PlateColor = int32_t;

struct KmrRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct KmrPlateResult {
  PlateLicense license;              // the plate as characters
  int32_t confidence = 0;            // plate score (see the recognisers)
  QV_PLATE_TYPE plate_type = LT_UNKNOWN;
  NewCarTypeExtEnum ext_type = 0;
  PlateColor color = LC_UNKNOWN;
  KmrRect rect;                      // plate position as last refined
  uint8_t headtail_cls = 1;          // head/tail class; 1 without a classifier
  uint8_t is_danger = 0;             // 1 when dangerous-goods characters were read
};

}  // namespace qvas
