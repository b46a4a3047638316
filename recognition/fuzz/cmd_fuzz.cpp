// A command text as the host or the bus delivers it, run through the manager's command path
// (set, get, request, channel init and release) with the test algorithms registered, and the
// same bytes through the JSON-to-record packing and the JSON merge. Nothing may throw or crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <json/value.h>

#include "common/timing/debug_log_printer.h"
#include "sys/base/alg_json.h"
#include "sys/base/alg_kvdb.h"
#include "sys/base/alg_sys_mng.h"
#include "sys/base/alg_trigger_req.h"
#include "sys/interface/qv_alg_api.h"

namespace {

bool Setup() {
  qvas::SetAlgKvdbClient(cache::KvdbClient::Ptr());
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_NONE);
  qvas::SetAlgVersionPath("/dev/null");
  QV_ALG_GlobleInit("{}");
  QV_ALG_STREAM_Init(
      "{\"type\":\"set_alg_init_prm\",\"body\":{\"alg_chn\":0,\"alg_type\":\"plate_rec\",\"model_path\":\"/m\"}}");
  bool f;
  QV_ALG_STREAM_SetPrm("{\"type\":\"set_alg_rules\",\"body\":{\"alg_rules\":[{\"alg_chn\":0,\"rules\":[{\"rule_chn\":0}]}]}}",
                       &f);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool must_free = false;
  QV_ALG_STREAM_SetPrm(text.c_str(), &must_free);
  QV_ALG_STREAM_GetPrm(text.c_str(), &must_free);
  char* answer = QV_ALG_STREAM_Request(text.c_str(), &must_free, 1);
  free(answer);
  // Channel 1 only, so the channel the other commands reach stays in place.
  qvas::AlgSysMng* mng = qvas::AlgSysMng::instance();
  std::string type;
  int chn = -1;
  Json::Value body;
  mng->getJsonInfo(text.c_str(), type, chn, body);
  if (chn == 1 && mng->createStreamAlgObj(text.c_str())) mng->releaseStreamAlgObj(1, true);

  Json::Value v;
  if (qvas::JsonParseText(text.data(), text.size(), v, nullptr)) {
    std::string packed;
    qvas::Serialize::JsonToStruct(v, packed);
    Json::Value dst = v;
    qvas::Serialize::JsonToJson(v, dst, "");
  }
  return 0;
}
