// The media daemon's announcement comes over the bus: any answer must parse into counts and maps
// without a crash, and never hand out more encoder channels than it lists.
#include <cstdint>
#include <cstdlib>

#include <json/value.h>

#include "json_helpers.h"
#include "qv_sys/qv_sys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value jv;
  if (!Json::String2Json(reinterpret_cast<const char*>(data), size, jv)) return 0;
  SAL::MediaBaseInfo info;
  SAL::ParseMediaBaseCfg(jv, &info);
  SAL::QVSys sys;
  sys.SetMediaBaseInfo(info);
  for (size_t i = 0; i < info.vencChns.size(); ++i) sys.RequestHwVencChn();
  SAL::HwVencChnInfo after = sys.RequestHwVencChn();
  if (after.chnId != -1 || after.width != 0 || after.height != 0) std::abort();
  return 0;
}
