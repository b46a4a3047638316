#include "log_tool.h"

#include <cstring>
#include <string>

#include "cache/ivs_file_cache.h"
#include "qves/log.h"

#define LT_LOG(...) __sys_log("MOD_BUS", 7, __FILE__, __func__, __LINE__, __VA_ARGS__)

namespace qvr {
namespace {

const char* OrEmpty(const char* p) { return p != nullptr ? p : ""; }

// A text field that need not end in a NUL within its width.
std::string Field(const char* p, size_t width) { return std::string(p, strnlen(p, width)); }

}  // namespace

CLogTool* CLogTool::instance() {
  static CLogTool tool;
  return &tool;
}

CLogTool::CLogTool() : current_modl_(Log_DbgModRegist("MOD_BUS")) {}

void CLogTool::dumpInfo(const QV_RECT& rect, const char* prefix) const {
  LT_LOG("%stop=%d, bottom=%d, left=%d, right=%d", OrEmpty(prefix), rect.top, rect.bottom, rect.left,
         rect.right);
}

void CLogTool::dumpInfo(const TH_PlateResult& result, const char* prefix) const {
  result.dumpInfo(OrEmpty(prefix));
}

void CLogTool::dumpInfo(const IVS_RESULT_PARAM& param, const char* prefix) const {
  param.dumpInfo(OrEmpty(prefix));
}

void CLogTool::dumpInfo(const QV_PLATE_RESULT& result, const char* prefix) const {
  const char* p = OrEmpty(prefix);
  struct Group {
    const char* count_name;
    uint32_t count;
    const char* name;
    const TH_PlateResult* plates;
  } groups[] = {
      {"u32ResultCountRealTime", result.u32ResultCountRealTime, "stResultRealTime", result.stResultRealTime},
      {"u32ResultCountForce", result.u32ResultCountForce, "stResultForce", result.stResultForce},
      {"u32ResultCountVirLoop", result.u32ResultCountVirLoop, "stResultVirLoop", result.stResultVirLoop},
      {"u32ResultCountStable", result.u32ResultCountStable, "struResultStable", result.struResultStable},
  };
  for (const Group& g : groups) {
    LT_LOG("%s%s=%d", p, g.count_name, static_cast<int>(g.count));
  }
  for (const Group& g : groups) {
    // A group holds two records whatever its count says.
    const uint32_t n = g.count < 2 ? g.count : 2;
    for (uint32_t i = 0; i < n; ++i) {
      char sub[256];
      std::snprintf(sub, sizeof(sub), "%s-%u: ", (std::string(p) + g.name).c_str(), i);
      g.plates[i].dumpInfo(sub);
    }
  }
}

void CLogTool::dumpInfo(const qvbus::QV_PIC_INFO& pic, const char* prefix) const {
  LT_LOG("%saddr=%p, width=%u, height=%u, pitch=%u, imgSize=%u, hasEnc=%d", OrEmpty(prefix), pic.addr,
         pic.width, pic.height, pic.pitch, pic.imgSize, pic.bImgHasEnc ? 1 : 0);
}

void CLogTool::dumpInfo(const cache::_QV_PIC_CACHE_DATA& data, const char* prefix) const {
  LT_LOG("%sreco_id=%llu, trigger=%d, reco_time=%s, plate=%s", OrEmpty(prefix),
         static_cast<unsigned long long>(data.reco_id), data.trigger,
         Field(data.reco_time, sizeof(data.reco_time)).c_str(), Field(data.plate, sizeof(data.plate)).c_str());
}

}  // namespace qvr
