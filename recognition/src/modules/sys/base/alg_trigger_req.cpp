#include "sys/base/alg_trigger_req.h"

#include <cstring>

#include "sys/base/alg_interface.h"
#include "sys/base/alg_json.h"
#include "sys/base/alg_sys_mng.h"
#include "sys/common/alg_mod_log.h"

namespace qvas {

namespace {

// Fills the reply however the request ends.
class ReplyGuard {
 public:
  explicit ReplyGuard(Json::Value& out) : out_(out) {}
  ~ReplyGuard() {
    Json::Value& reply = out_["reply"];
    reply["state"] = ok ? kTriggerOk : kTriggerFail;
    reply["err_msg"] = ok ? "success" : "trigger req err";
  }
  bool ok = false;

 private:
  Json::Value& out_;
};

template <typename T>
void AppendBigEndian(T value, std::string& out) {
  unsigned char bytes[sizeof(T)];
  memcpy(bytes, &value, sizeof(T));
  for (size_t i = sizeof(T); i > 0; --i) out.push_back(static_cast<char>(bytes[i - 1]));
}

}  // namespace


bool TriggerReq::request(const Json::Value& body, Json::Value& out) {
  if (!out.isObject()) out = Json::Value(Json::objectValue);
  ReplyGuard guard(out);
  const int chn = JsonInt(JsonMember(body, "alg_chn"), -1);
  if (chn < 0) return false;
  StreamAlgInterface::Ptr alg = AlgSysMng::instance()->findStreamAlgObj(chn);
  if (!alg) {
    ALG_TRACE(2, "trigger alg chn err");
    return false;
  }
  const int trigger_type = JsonInt(JsonMember(body, "trigger_type"), -1);
  if (trigger_type == -1) {
    ALG_TRACE(2, "trigger type is unknow");
    return false;
  }
  alg->trigger(trigger_type);
  out["reply"]["trigger_type"] = trigger_type;
  guard.ok = true;
  return true;
}

bool Serialize::JsonToStruct(const Json::Value& v, std::string& out) {
  if (v.isNull()) return false;
  return JsonChangeStruct(v, out, std::string());
}

bool Serialize::JsonToStruct(const char* text, std::string& out) {
  Json::Value v;
  if (!text || !JsonParseText(text, strlen(text), v, nullptr)) return false;
  return JsonToStruct(v, out);
}

bool Serialize::JsonChangeStruct(const Json::Value& v, std::string& out, const std::string& styled) {
  switch (v.type()) {
    case Json::nullValue:
      return true;
    case Json::intValue:
      AppendBigEndian(static_cast<int32_t>(v.asLargestInt()), out);
      return true;
    case Json::uintValue:
      AppendBigEndian(static_cast<uint32_t>(v.asLargestUInt()), out);
      return true;
    case Json::realValue:
      AppendBigEndian(v.asDouble(), out);
      return true;
    case Json::stringValue: {
      std::string s = v.asString();
      if (s.size() > kPackedStringSize) s.resize(kPackedStringSize);
      s.resize(kPackedStringSize, '\0');
      out += s;
      return true;
    }
    case Json::booleanValue:
      out.push_back(v.asBool() ? 1 : 0);
      return true;
    case Json::arrayValue:
      for (Json::ArrayIndex i = 0; i < v.size(); ++i) JsonChangeStruct(v[i], out, styled);
      return true;
    case Json::objectValue:
      // getMemberNames is in the map's byte-wise name order.
      for (const std::string& name : v.getMemberNames()) JsonChangeStruct(v[name], out, styled);
      return true;
  }
  return true;
}

bool Serialize::JsonToJson(const Json::Value& src, Json::Value& dst, const std::string& name) {
  return JsonChangeJson(src, dst, name);
}

bool Serialize::JsonToJson(const char* text, Json::Value& dst, const std::string& name) {
  Json::Value v;
  if (!text || !JsonParseText(text, strlen(text), v, nullptr)) return false;
  return JsonToJson(v, dst, name);
}

bool Serialize::JsonChangeJson(const Json::Value& src, Json::Value& dst, const std::string& name) {
  if (src.isNull()) return false;
  if (src.isObject()) {
    if (!dst.isObject()) dst = Json::Value(Json::objectValue);
    for (const std::string& m : src.getMemberNames()) JsonChangeJson(src[m], dst[m], name);
    return true;
  }
  if (src.isArray()) {
    if (!dst.isArray() && !dst.isNull()) dst = Json::Value(Json::arrayValue);
    for (Json::ArrayIndex k = 0; k < src.size(); ++k) {
      const Json::Value& e = src[k];
      const Json::Value& id = JsonMember(e, "id");
      if (id.isNull()) continue;
      const int i = JsonInt(id, -1);
      if (i >= 0 && dst.isArray() && static_cast<Json::ArrayIndex>(i) < dst.size() &&
          JsonInt(JsonMember(dst[i], "id"), -2) == i) {
        JsonChangeJson(e, dst[i], name);
      } else {
        dst.append(e);
      }
    }
    return true;
  }
  dst = src;
  return true;
}

}  // namespace qvas
