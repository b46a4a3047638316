// Checks shared by the result-record fuzz targets: what an unpacked record must look like, and
// whether two records carry the same packed fields. A violation aborts, so libFuzzer keeps it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ivs_result_info.h"
#include "qves/log.h"

namespace recfuzz {

// Logging stays out of the way: a fuzz run makes millions of error lines otherwise.
inline void QuietLogs() {
  Log_DbgAllSetLevel(0);
  qves::LogSetStderr(false);
}

inline void Check(bool ok) {
  if (!ok) std::abort();
}

inline bool EndsInside(const char* s, std::size_t width) { return std::memchr(s, '\0', width) != nullptr; }

// Every text field of the fixed part ends inside its width, whatever the sender wrote.
inline void CheckTexts(const IVS_RESULT_PARAM& p) {
  const TH_PlateResult& r = p.plateResult;
  Check(EndsInside(r.license, sizeof(r.license)));
  Check(EndsInside(r.color, sizeof(r.color)));
  Check(EndsInside(r.reserved1, sizeof(r.reserved1)));
  Check(EndsInside(p.imgPath, sizeof(p.imgPath)));
  Check(EndsInside(p.imgSDPath, sizeof(p.imgSDPath)));
  Check(EndsInside(p.imgFragmentPath, sizeof(p.imgFragmentPath)));
}

inline bool SameRect(const QV_RECT& a, const QV_RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Confidence and the fake flag do not travel, so an unpacked plate always has them at zero.
inline bool SamePlates(const std::vector<SPlateInfo>& a, const std::vector<SPlateInfo>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const SPlateInfo& x = a[i];
    const SPlateInfo& y = b[i];
    if (x.license != y.license || x.image_path != y.image_path || x.image_size != y.image_size ||
        x.color != y.color || x.type != y.type || !SameRect(x.pos, y.pos) ||
        x.plate_width != y.plate_width || x.confidence != 0 || y.confidence != 0 ||
        x.is_fake != 0 || y.is_fake != 0) {
      return false;
    }
  }
  return true;
}

inline bool SameResult(const SIvsResultInfo& a, const SIvsResultInfo& b) {
  const SCarInfo& c = a.car_prop;
  const SCarInfo& d = b.car_prop;
  return std::memcmp(&a.param, &b.param, sizeof(a.param)) == 0 && SamePlates(a.plates, b.plates) &&
         c.direction == d.direction && c.color == d.color && SameRect(c.pos, d.pos) &&
         SameRect(c.head_pos, d.head_pos) && c.brand.brand == d.brand.brand &&
         c.brand.type == d.brand.type && c.brand.model == d.brand.model &&
         a.clear_time == b.clear_time && a.open_gateway_flg == b.open_gateway_flg;
}

inline bool SameGroup(const SGrupPlateInfo& a, const SGrupPlateInfo& b) {
  return SameResult(a.info, b.info) && a.devicename == b.devicename && a.state == b.state;
}

// Packs a record that unpacked, unpacks the bytes into a fresh record and packs that again: the
// second unpack must succeed, give the same record, and the two packed forms must be equal.
template <typename Record, typename Unpack, typename Same>
void CheckRoundTrip(const Record& first, Unpack unpack, Same same) {
  std::string packed;
  Check(first.pack(packed));
  Record second;
  Check(unpack(second, packed));
  Check(same(first, second));
  std::string again;
  Check(second.pack(again));
  Check(again == packed);
}

}  // namespace recfuzz
