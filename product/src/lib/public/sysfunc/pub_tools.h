// Small helpers shared by the daemons: JSON forms of rectangles and car brands, range-checked
// integer reads from JSON objects, plate-text encodings, hex dumps and the device's address.
#pragma once

#include <cstddef>
#include <string>

#include <json/value.h>

#include "ivs_result_info.h"

namespace qvr {

class CPubTools {
 public:
  static CPubTools* instance();

  // {"left", "top", "right", "bottom"}.
  Json::Value toJson(const QV_RECT& rect) const;
  // {"brand", "type", "model"}.
  Json::Value toJson(const CarBrand& brand) const;
  // Reads "left", "top", "right", "bottom" (0 when missing or not an integer); leaves `rect`
  // unchanged for a non-object. Always returns false.
  bool toObj(const Json::Value& v, QV_RECT& rect) const;
  // Reads "brand", "type", "model" (all ones when missing or not unsigned). False, `brand`
  // unchanged, for a non-object.
  bool toObj(const Json::Value& v, CarBrand& brand) const;

  Json::Value buildEmptyJsonArray() const { return Json::Value(Json::arrayValue); }
  Json::Value buildEmptyJsonObj() const { return Json::Value(Json::objectValue); }

  // The integer member `name` of the object `v` when it is >=, >, <=, <, == `bound` (or within
  // [min, max]); `def` otherwise (not an object, missing, not an integer, out of range).
  int jvalGetCheckGE(const Json::Value& v, const char* name, int def, int bound) const;
  int jvalGetCheckGT(const Json::Value& v, const char* name, int def, int bound) const;
  int jvalGetCheckLE(const Json::Value& v, const char* name, int def, int bound) const;
  int jvalGetCheckLT(const Json::Value& v, const char* name, int def, int bound) const;
  int jvalGetCheckEQ(const Json::Value& v, const char* name, int def, int bound) const;
  int jvalGetCheckRN(const Json::Value& v, const char* name, int def, int min, int max) const;
  int jvalGetCheckGE(const Json::Value& v, const std::string& name, int def, int bound) const {
    return jvalGetCheckGE(v, name.c_str(), def, bound);
  }
  int jvalGetCheckGT(const Json::Value& v, const std::string& name, int def, int bound) const {
    return jvalGetCheckGT(v, name.c_str(), def, bound);
  }
  int jvalGetCheckLE(const Json::Value& v, const std::string& name, int def, int bound) const {
    return jvalGetCheckLE(v, name.c_str(), def, bound);
  }
  int jvalGetCheckLT(const Json::Value& v, const std::string& name, int def, int bound) const {
    return jvalGetCheckLT(v, name.c_str(), def, bound);
  }
  int jvalGetCheckEQ(const Json::Value& v, const std::string& name, int def, int bound) const {
    return jvalGetCheckEQ(v, name.c_str(), def, bound);
  }
  int jvalGetCheckRN(const Json::Value& v, const std::string& name, int def, int min, int max) const {
    return jvalGetCheckRN(v, name.c_str(), def, min, max);
  }

  // The plate text in UTF-8 (`utf8` true) or GB2312, converted only when it is in the other one.
  std::string GetOutLicense(const std::string& license, bool utf8) const;

  // Two upper-case hex digits and `sep` (one blank when null) per byte, a line feed after every
  // `per_line` bytes when positive. Stops at a NUL byte, and after `len` bytes when len > 0.
  std::string toHexStr(const void* bytes, size_t len = 0, int per_line = 0,
                       const char* sep = nullptr) const;

  // The IPv4 address of the device's wired interface; empty when it has none.
  std::string GetDeviceIp() const;

  // UTF-8 <-> wide text (code points up to 0x10FFFF). A null text gives an empty result; invalid
  // input throws std::range_error.
  std::wstring Utf8ToUnicode(const char* text) const;
  std::wstring Utf8ToUnicode(const std::string& text) const;
  std::string UnicodeToUtf8(const wchar_t* text) const;
  std::string UnicodeToUtf8(const std::wstring& text) const;

 private:
  CPubTools() = default;
};

}  // namespace qvr
