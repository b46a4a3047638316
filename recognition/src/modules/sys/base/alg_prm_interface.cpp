#include "sys/base/alg_prm_interface.h"

#include <cstdio>
#include <cstring>

#include "common/timing/debug_log_printer.h"
#include "qves/base64.h"
#include "qves/log.h"
#include "sys/base/alg_json.h"
#include "sys/base/alg_kvdb.h"
#include "sys/common/alg_mod_log.h"

namespace qvas {

AlgPrmInterface::AlgPrmInterface(const AlgPrmCustomInfo::Ptr& custom_info)
    : kvdb_client_(GetAlgKvdbClient()), custom_info_(custom_info) {}

AlgPrmInterface::~AlgPrmInterface() {}

bool AlgPrmInterface::init() {
  initDefaultPrm();
  initProp();
  return loadFromDB();
}

bool AlgPrmInterface::checkNewPrm(const Json::Value& prm) {
  const Json::Value& under_prop = JsonMember(alg_prop_, "prop");
  const Json::Value& desc = under_prop.isNull() ? alg_prop_ : under_prop;
  if (!checkPrm(prm, desc)) return false;
  // Rule-channel documents keep their settings one level down, under "param"; their
  // descriptions are written relative to it (so "param" must be an object like them).
  const Json::Value& param = JsonMember(prm, "param");
  if (!under_prop.isNull() && !param.isNull() && !checkPrm(param, desc)) return false;
  return true;
}

bool AlgPrmInterface::setPrm(const Json::Value& prm) {
  ALG_INFO("AlgPrmInterface::setPrm into.");
  if (!checkNewPrm(prm)) {
    ALG_WARN("check prm %s  err : new value %s", type().c_str(), JsonToStyledText(prm).c_str());
    return false;
  }
  // Merge into a copy so that a refused merge leaves the document as it was.
  Json::Value merged = alg_prm_;
  if (!setJsonToPrm(prm, merged)) {
    ALG_ERROR("setJsonToPrm failed");
    return false;
  }
  alg_prm_.swap(merged);
  if (custom_info_) {
    custom_info_->alg_chn = JsonInt(JsonMember(alg_prm_, "alg_chn"), -1);
    custom_info_->rule_chn = JsonInt(JsonMember(alg_prm_, "rule_chn"), -1);
    custom_info_->rule_enable = JsonBool(JsonMember(alg_prm_, "rule_enable"), false);
    const std::string res = JsonString(JsonMember(alg_prm_, "resolution"), "");
    int w = 0, h = 0;
    if (!res.empty() && std::sscanf(res.c_str(), "%d*%d", &w, &h) == 2) {
      custom_info_->width = w;
      custom_info_->height = h;
    }
  }
  changeJsonToStruct();
  return true;
}

bool AlgPrmInterface::setCustomInfo(const AlgPrmCustomInfo::Ptr& info) {
  if (!info) {
    ALG_WARN("custom_info_ptr is nullptr set failed");
    return true;
  }
  AlgPrmCustomInfo::Ptr copy(new AlgPrmCustomInfo);
  copy->alg_chn = info->alg_chn;
  copy->width = info->width;
  copy->height = info->height;
  copy->rule_chn = info->rule_chn;
  copy->rule_enable = info->rule_enable;
  custom_info_ = copy;
  return true;
}

Json::Value AlgPrmInterface::getPrm(const std::string& name) {
  if (name.empty()) {
    ALG_TRACE(2, "get prm %s", JsonToStyledText(alg_prm_).c_str());
    return alg_prm_;
  }
  Json::Value out(Json::objectValue);
  out["alg_chn"] = JsonMember(alg_prm_, "alg_chn");
  out["rule_chn"] = JsonMember(alg_prm_, "rule_chn");
  const Json::Value& part = JsonMember(JsonMember(alg_prm_, "param"), name.c_str());
  if (!part.isNull()) out["param"][name] = part;
  return out;
}

Json::Value AlgPrmInterface::getProp(const std::string& name) {
  const Json::Value& prop = JsonMember(alg_prop_, "prop");
  if (name.empty()) return prop;
  ALG_INFO("alg_prop_: %s\n", JsonToStyledText(alg_prop_).c_str());
  Json::Value answer = JsonMember(prop, name.c_str());
  ALG_TRACE(2, "getProp %s %s", name.c_str(), JsonToStyledText(answer).c_str());
  return answer;
}

namespace {

bool IsEmptyDescription(const Json::Value& p) {
  return p.isNull() || ((p.isObject() || p.isArray()) && p.empty());
}

// Limits apply to numbers only: a text, boolean or array where a number is described is refused.
bool IsDescribedNumber(const Json::Value& v) { return v.isNumeric() && JsonIsInt(v); }

// One described value that is not an object: an option list or a range. A description that
// names neither ("default" alone) sets no limit.
bool CheckDescribedValue(const Json::Value& v, const Json::Value& desc) {
  for (const std::string& key : desc.getMemberNames()) {
    if (key.find("types") == std::string::npos) continue;
    if (!IsDescribedNumber(v)) return false;
    const int value = JsonInt(v, 0);
    const Json::Value& types = desc[key];
    if (!types.isArray()) return false;
    for (const Json::Value& option : types) {
      const Json::Value& code = JsonMember(option, "type");
      if (JsonIsInt(code) && JsonInt(code, 0) == value) return true;
    }
    return false;
  }
  const Json::Value& max = JsonMember(desc, "max");
  const Json::Value& min = JsonMember(desc, "min");
  if (max.isNull() && min.isNull()) return true;
  if (max.isNull() || min.isNull() || !IsDescribedNumber(v)) return false;
  const int value = JsonInt(v, 0);
  return value >= JsonInt(min, 0) && value <= JsonInt(max, -1);
}

}  // namespace

bool AlgPrmInterface::checkPrm(const Json::Value& prm, const Json::Value& prop) {
  if (IsEmptyDescription(prop)) {
    ALG_TRACE(1, "alg prop is empty, dont check prm");
    return true;
  }
  if (prm.type() != prop.type()) return false;
  if (!prm.isObject()) return true;
  for (const std::string& name : prm.getMemberNames()) {
    if (name.empty()) continue;
    const Json::Value& desc = JsonMember(prop, name.c_str());
    if (desc.isNull()) continue;
    const Json::Value& value = prm[name];
    if (value.isObject()) {
      if (!checkPrm(value, desc)) return false;
      continue;
    }
    if (!desc.isObject()) continue;
    if (!CheckDescribedValue(value, desc)) return false;
  }
  return true;
}

bool AlgPrmInterface::setJsonToPrm(const Json::Value& src, Json::Value& dst) {
  if (src.isNull()) {
    ALG_TRACE(2, "set prm %s is null", type().c_str());
    return false;
  }
  if (src.isObject()) {
    // A value of another kind gives way to the object (indexing it by name would throw).
    if (!dst.isObject()) dst = Json::Value(Json::objectValue);
    for (const std::string& name : src.getMemberNames()) {
      if (src[name].isNull()) continue;
      setJsonToPrm(src[name], dst[name]);
    }
    return true;
  }
  dst = src;
  return true;
}

// ---------------------------------------------------------------------------------------------

StaticPrmInterface::StaticPrmInterface(const AlgPrmCustomInfo::Ptr& custom_info)
    : AlgPrmInterface(custom_info) {}

std::string StaticPrmInterface::getKeyName() {
  if (!custom_info_) return std::string();
  char key[kAlgPrmKeyNameSize];
  std::snprintf(key, sizeof(key), "%s_%d_%d", type().c_str(), custom_info_->alg_chn,
                custom_info_->rule_chn);
  ALG_TRACE(1, "static key %s", key);
  return key;
}

void StaticPrmInterface::remove() {
  if (!kvdb_client_) return;
  const std::string key = getKeyName();
  kvdb_client_->DeleteKey(key.data(), key.size());
}

bool StaticPrmInterface::setPrm(const Json::Value& prm) {
  if (!AlgPrmInterface::setPrm(prm)) return false;
  updateTobDB();
  return true;
}

bool StaticPrmInterface::updateTobDB() {
  if (!kvdb_client_) {
    ALG_ERROR("static prm update to db : kvdb is err");
    return false;
  }
  const std::string text = JsonToCompactText(alg_prm_);
  ALG_WARN("update prm : %s", text.c_str());
  const std::string key = getKeyName();
  const bool ok = kvdb_client_->SetKey(key, text.data(), text.size());
  if (ok) {
    ALG_INFO("kvdb_client_->SetKey: %s  sucessed", key.c_str());
  } else {
    ALG_ERROR("kvdb_client_->SetKey: %s  failed", key.c_str());
  }
  return ok;
}

bool StaticPrmInterface::loadFromDB() {
  bool loaded = false;
  if (kvdb_client_) {
    const std::string key = getKeyName();
    std::string text;
    if (!kvdb_client_->GetKey(key, text)) {
      ALG_WARN("GetKey err %s", key.c_str());
    } else {
      Json::Value stored;
      if (!JsonParseText(text.data(), text.size(), stored, nullptr)) {
        ALG_ERROR("static prm load from db : parse err %s", text.c_str());
      } else {
        // A stored document that no longer passes the checks is replaced by the defaults
        // below, like a missing one.
        loaded = setPrm(stored);
      }
    }
  }
  if (!loaded) {
    setPrm(Json::Value(alg_prm_));
    ALG_TRACE(2, "static prm load from db : kvdb is default");
  }
  return loaded;
}

// ---------------------------------------------------------------------------------------------

DynamicPrmInterface::DynamicPrmInterface(const AlgPrmCustomInfo::Ptr& custom_info)
    : AlgPrmInterface(custom_info) {}

bool DynamicPrmInterface::loadFromDB() {
  ALG_TRACE(0, "dynamic prm is not load from db");
  return true;
}

bool DynamicPrmInterface::updateTobDB() {
  ALG_TRACE(0, "dynamic prm is not update to db");
  return true;
}

// ---------------------------------------------------------------------------------------------

void AlgPrmHelper::addPropInt(Json::Value& prop, int min, int max, int def) {
  prop["min"] = min;
  prop["max"] = max;
  prop["default"] = def;
}

void AlgPrmHelper::addPropIntLimite(Json::Value& prop, int min, int max, int def_min,
                                    int def_max) {
  prop["min"] = min;
  prop["max"] = max;
  prop["default_min"] = def_min;
  prop["default_max"] = def_max;
}

void AlgPrmHelper::addPropDefault(Json::Value& prop, int def) { prop["default"] = def; }

void AlgPrmHelper::addPropArray(Json::Value& prop, int def, const std::vector<ArrayInfo>& options) {
  prop["default"] = def;
  for (const ArrayInfo& option : options) {
    Json::Value entry(Json::objectValue);
    std::string content;
    qves::Base64::EncodeFromArray(option.text.data(), option.text.size(), &content);
    entry["content"] = content;
    entry["type"] = option.code;
    prop["types"].append(entry);
  }
}

}  // namespace qvas
