// The board-version files (the firmware's default and the user's copy) are file bytes the
// switches are read from. The input is the default file's text, then optionally a NUL byte and
// the user file's text. Merging must never crash, and must change only values of switches the
// default already has; applying the result must never crash either.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qves/log.h"
#include "sys_func.h"

namespace qvr {
// Fresh switch objects for each input; the process-wide one stays untouched.
struct SysFuncTestAccess {
  static std::unique_ptr<CSysFunc> Make() { return std::unique_ptr<CSysFunc>(new CSysFunc()); }
};
}  // namespace qvr

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Everything but the values inside "sys_func" is the same in both.
bool SameOutsideSwitches(const Json::Value& before, const Json::Value& after) {
  if (!before.isObject() || !after.isObject()) return before == after;
  if (before.getMemberNames() != after.getMemberNames()) return false;
  for (const std::string& name : before.getMemberNames()) {
    if (name == "sys_func") {
      if (before[name].isObject() != after[name].isObject()) return false;
      if (before[name].isObject() && before[name].getMemberNames() != after[name].getMemberNames())
        return false;
      if (!before[name].isObject() && before[name] != after[name]) return false;
    } else if (before[name] != after[name]) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Log_DbgAllSetLevel(0);
  qves::LogSetStderr(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* nul = static_cast<const char*>(std::memchr(bytes, '\0', size));
  const std::string def(bytes, nul != nullptr ? static_cast<size_t>(nul - bytes) : size);

  Json::Value cfg;
  if (!SysFuncModule::SysFuncDao::parseDefault(def, cfg)) {
    Check(cfg.isNull());
    return 0;
  }
  if (nul != nullptr) {
    const std::string user(nul + 1, bytes + size);
    const Json::Value before = cfg;
    SysFuncModule::SysFuncDao::mergeUser(user, cfg);
    Check(SameOutsideSwitches(before, cfg));
  }

  std::unique_ptr<qvr::CSysFunc> f = qvr::SysFuncTestAccess::Make();
  f->board_version = 0x4183;
  std::memcpy(f->device_info + 36, "Y5", 3);
  f->applyConfig(cfg);
  f->initPlateCnt();
  Check(f->plate_cnt >= 1 && f->plate_cnt <= 3);
  return 0;
}
