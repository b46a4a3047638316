// Debug dumps of the result records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ivs_result_info.h"

namespace cache {
struct _QV_PIC_CACHE_DATA;
}

// Plate results of one frame in four groups (real-time, force, virtual loop, stable); each a
// count followed by two plate records, of which the first `count` are used. 1360 bytes.
struct QV_PLATE_RESULT {
  uint32_t u32ResultCountRealTime = 0;
  TH_PlateResult stResultRealTime[2];
  uint32_t u32ResultCountForce = 0;
  TH_PlateResult stResultForce[2];
  uint32_t u32ResultCountVirLoop = 0;
  TH_PlateResult stResultVirLoop[2];
  uint32_t u32ResultCountStable = 0;
  TH_PlateResult struResultStable[2];
};
static_assert(sizeof(QV_PLATE_RESULT) == 1360, "QV_PLATE_RESULT layout");
static_assert(offsetof(QV_PLATE_RESULT, u32ResultCountForce) == 340 &&
                  offsetof(QV_PLATE_RESULT, u32ResultCountVirLoop) == 680 &&
                  offsetof(QV_PLATE_RESULT, u32ResultCountStable) == 1020,
              "QV_PLATE_RESULT layout");

namespace qvbus {

// A picture handed around inside one process.
struct QV_PIC_INFO {
  const void* addr = nullptr;  // the picture's bytes
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;
  uint32_t imgSize = 0;        // bytes at addr
  bool bImgHasEnc = false;     // the bytes are an encoded JPEG
};

}  // namespace qvbus

namespace qvr {

class CLogTool {
 public:
  static CLogTool* instance();

  // Number of the log module the daemon currently traces under (initially "MOD_BUS").
  int getCurrentModl() const { return current_modl_; }
  void setCurrentModl(int modl) { current_modl_ = modl; }

  // Debug-level dumps; every line starts with `prefix` (none when null).
  void dumpInfo(const QV_RECT& rect, const char* prefix) const;
  void dumpInfo(const TH_PlateResult& result, const char* prefix) const;
  void dumpInfo(const IVS_RESULT_PARAM& param, const char* prefix) const;
  void dumpInfo(const QV_PLATE_RESULT& result, const char* prefix) const;
  void dumpInfo(const qvbus::QV_PIC_INFO& pic, const char* prefix) const;
  void dumpInfo(const cache::_QV_PIC_CACHE_DATA& data, const char* prefix) const;

 private:
  CLogTool();
  int current_modl_;
};

}  // namespace qvr
