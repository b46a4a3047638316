// Points and polygons of rule areas, in image pixels. The layout is shared with the host's
// parameter records: a signed 32-bit count, then 16 x/y pairs of signed 32-bit integers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sys/common/alg_utils.h"  // QvPoint

namespace qvas {

constexpr int kQvPolygonMaxPoints = 16;

inline bool operator==(const QvPoint& a, const QvPoint& b) { return a.x == b.x && a.y == b.y; }

struct QvPolygon {
  int32_t num;  // points in use, 0..kQvPolygonMaxPoints
  QvPoint points[kQvPolygonMaxPoints];
};

static_assert(sizeof(QvPoint) == 8, "QvPoint layout");
static_assert(sizeof(QvPolygon) == 4 + 16 * 8 && offsetof(QvPolygon, points) == 4, "QvPolygon layout");

}  // namespace qvas
