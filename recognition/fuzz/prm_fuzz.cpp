// A parameter text as the store or a bus command delivers it, applied to the global settings,
// the initialisation set and a rule-channel set: nothing may throw or crash, a refused value
// changes nothing, and an accepted one leaves a document that still passes its own checks.
#include <cstdint>
#include <cstdlib>

#include "common/timing/debug_log_printer.h"
#include "sys/base/alg_json.h"
#include "sys/base/alg_kvdb.h"
#include "sys/base/dyn_object_factory.h"
#include "sys/base/stream_prm.h"

namespace qvas {

class FuzzRuleProp : public StreamProp {
 public:
  std::string type() override { return "fuzz_rule"; }
};
QVAS_REGISTER_DYN_OBJECT(alg_prop_map_, "fuzz_rule", AlgPrmInterface, FuzzRuleProp);

class FuzzRulePrm : public StreamPrm {
 public:
  std::string type() override { return "fuzz_rule"; }
  void onChangeDefaultPrmAndProp(const RULE_TYPE&, const RULE_TYPE&) override {}
};

}  // namespace qvas

namespace {

void Check(qvas::AlgPrmInterface& prm, const Json::Value& value, bool rule_style) {
  const Json::Value before = prm.prmDocument();
  if (!prm.setPrm(value)) {
    if (!(prm.prmDocument() == before)) std::abort();
    return;
  }
  const Json::Value& doc = prm.prmDocument();
  const Json::Value& prop = prm.propDocument();
  const Json::Value& desc = prop.isMember("prop") ? prop["prop"] : prop;
  if (!prm.checkPrm(doc, desc)) std::abort();
  if (rule_style && doc.isObject() && doc.isMember("param") && !prm.checkPrm(doc["param"], desc)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_NONE);
  qvas::SetAlgKvdbClient(cache::KvdbClient::Ptr());  // no store: memory only
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value value;
  if (!qvas::JsonParseText(reinterpret_cast<const char*>(data), size, value, nullptr)) return 0;

  qvas::GlobalPrm global;
  global.init();
  Check(global, value, false);

  qvas::InitAlgPrm init;
  init.init();
  Check(init, value, false);

  qvas::RulesPrm rules;
  rules.init();
  Check(rules, value, false);

  qvas::AlgPrmCustomInfo::Ptr info(new qvas::AlgPrmCustomInfo);
  info->alg_chn = 0;
  info->rule_chn = 1;
  info->width = 1920;
  info->height = 1080;
  qvas::FuzzRulePrm rule;
  rule.setCustomInfo(info);
  rule.init();
  Check(rule, value, true);
  rule.getRuleArea()->isInArea(cv::Point_<float>(0.5f, 0.5f));
  return 0;
}
