// The "trigger" request (queues a trigger type on every rule channel of one algorithm channel)
// and the JSON-to-packed-record and JSON-merge helpers.
#pragma once

#include <string>

#include <json/value.h>

#include "sys/base/dyn_object_factory.h"

namespace qvas {

// Reply states of a trigger request.
constexpr int kTriggerOk = 200;
constexpr int kTriggerFail = 202;
// Bytes of a packed string.
constexpr size_t kPackedStringSize = 256;

class TriggerReq : public ReqInterface {
 public:
  std::string type() override { return "trigger"; }
  bool request(const Json::Value& body, Json::Value& out) override;
};

class Serialize {
 public:
  // Appends the packed record of `v` (numbers most significant byte first, strings 256 bytes,
  // object members in name order); false and nothing appended for null.
  static bool JsonToStruct(const Json::Value& v, std::string& out);
  static bool JsonToStruct(const char* text, std::string& out);
  static bool JsonChangeStruct(const Json::Value& v, std::string& out, const std::string& styled);
  // Merges `src` into `dst` (array elements matched by "id" at the same index); false for null.
  static bool JsonToJson(const Json::Value& src, Json::Value& dst, const std::string& name);
  static bool JsonToJson(const char* text, Json::Value& dst, const std::string& name);
  static bool JsonChangeJson(const Json::Value& src, Json::Value& dst, const std::string& name);
};

}  // namespace qvas
