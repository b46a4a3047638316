#include "sys/base/alg_json.h"

#include <limits>
#include <memory>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

namespace qvas {

const Json::Value& JsonMember(const Json::Value& v, const char* name) {
  static const Json::Value kNull;
  if (!v.isObject()) return kNull;
  const Json::Value* m = v.find(name, name + std::char_traits<char>::length(name));
  return m ? *m : kNull;
}

bool JsonIsInt(const Json::Value& v) {
  if (v.isBool() || v.isInt()) return true;
  if (v.isDouble()) {
    const double d = v.asDouble();
    // The comparison also refuses NaN.
    return d > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
           d < static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
  }
  return false;
}

int JsonInt(const Json::Value& v, int def) {
  if (!JsonIsInt(v)) return def;
  if (v.isBool()) return v.asBool() ? 1 : 0;
  if (v.isInt()) return v.asInt();
  return static_cast<int>(v.asDouble());
}

bool JsonBool(const Json::Value& v, bool def) {
  if (v.isBool()) return v.asBool();
  if (v.isNumeric()) return v.asDouble() != 0.0;
  return def;
}

std::string JsonString(const Json::Value& v, const std::string& def) {
  return v.isString() ? v.asString() : def;
}

std::string JsonToCompactText(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v) + "\n";
}

std::string JsonToStyledText(const Json::Value& v) { return v.toStyledString(); }

bool JsonParseText(const char* text, size_t len, Json::Value& out, std::string* error) {
  out = Json::Value();
  if (!text) {
    if (error) *error = "no text";
    return false;
  }
  Json::CharReaderBuilder b;
  b["collectComments"] = true;
  b["allowComments"] = true;
  b["stackLimit"] = kAlgJsonMaxDepth;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  std::string errs;
  bool ok = false;
  try {
    ok = reader->parse(text, text + len, &out, &errs);
  } catch (const std::exception& e) {
    // The reader reports exceeding its nesting limit by throwing.
    ok = false;
    errs = e.what();
  }
  if (!ok) {
    out = Json::Value();
    if (error) *error = errs;
  }
  return ok;
}

}  // namespace qvas
