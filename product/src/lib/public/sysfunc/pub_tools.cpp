#include "pub_tools.h"

#include <codecvt>
#include <cstdio>
#include <cstring>
#include <locale>

#include "QvDeviceSDK_Eth.h"
#include "qves/log.h"
#include "qves/text_encoding.h"

namespace qvr {
namespace {

// The integer member, or false.
bool IntMember(const Json::Value& v, const char* name, int* out) {
  if (!v.isObject() || name == nullptr || !v.isMember(name) || !v[name].isInt()) return false;
  *out = v[name].asInt();
  return true;
}

int RectField(const Json::Value& v, const char* name) {
  int n = 0;
  return IntMember(v, name, &n) ? n : 0;
}

template <class T>
T UnsignedField(const Json::Value& v, const char* name, T all_ones) {
  if (!v.isMember(name) || !v[name].isUInt()) return all_ones;
  return static_cast<T>(v[name].asUInt());
}

}  // namespace

CPubTools* CPubTools::instance() {
  static CPubTools tools;
  return &tools;
}

Json::Value CPubTools::toJson(const QV_RECT& rect) const {
  Json::Value v(Json::objectValue);
  v["left"] = rect.left;
  v["top"] = rect.top;
  v["right"] = rect.right;
  v["bottom"] = rect.bottom;
  return v;
}

Json::Value CPubTools::toJson(const CarBrand& brand) const {
  Json::Value v(Json::objectValue);
  v["brand"] = static_cast<int>(brand.brand);
  v["type"] = static_cast<int>(brand.type);
  v["model"] = static_cast<int>(brand.model);
  return v;
}

bool CPubTools::toObj(const Json::Value& v, QV_RECT& rect) const {
  if (!v.isObject()) return false;
  rect.bottom = RectField(v, "bottom");
  rect.left = RectField(v, "left");
  rect.right = RectField(v, "right");
  rect.top = RectField(v, "top");
  return false;
}

bool CPubTools::toObj(const Json::Value& v, CarBrand& brand) const {
  if (!v.isObject()) return false;
  brand.type = UnsignedField<uint8_t>(v, "type", 0xFF);
  brand.model = UnsignedField<uint16_t>(v, "model", 0xFFFF);
  brand.brand = UnsignedField<uint8_t>(v, "brand", 0xFF);
  return true;
}

int CPubTools::jvalGetCheckGE(const Json::Value& v, const char* name, int def, int bound) const {
  int n = 0;
  return IntMember(v, name, &n) && n >= bound ? n : def;
}
int CPubTools::jvalGetCheckGT(const Json::Value& v, const char* name, int def, int bound) const {
  int n = 0;
  return IntMember(v, name, &n) && n > bound ? n : def;
}
int CPubTools::jvalGetCheckLE(const Json::Value& v, const char* name, int def, int bound) const {
  int n = 0;
  return IntMember(v, name, &n) && n <= bound ? n : def;
}
int CPubTools::jvalGetCheckLT(const Json::Value& v, const char* name, int def, int bound) const {
  int n = 0;
  return IntMember(v, name, &n) && n < bound ? n : def;
}
int CPubTools::jvalGetCheckEQ(const Json::Value& v, const char* name, int def, int bound) const {
  int n = 0;
  return IntMember(v, name, &n) && n == bound ? n : def;
}
int CPubTools::jvalGetCheckRN(const Json::Value& v, const char* name, int def, int min,
                              int max) const {
  int n = 0;
  return IntMember(v, name, &n) && n >= min && n <= max ? n : def;
}

std::string CPubTools::GetOutLicense(const std::string& license, bool utf8) const {
  __sys_log("MOD_BUS", 7, __FILE__, __func__, __LINE__, "outUtf8=%d, license=%s, %s", utf8 ? 1 : 0,
            license.c_str(), toHexStr(license.data(), license.size(), 16).c_str());
  const bool is_utf8 = qves::IsUtf8String(license);
  std::string out;
  if (utf8) {
    if (is_utf8) return license;
    qves::Gb2312ToUtf8(out, license);
    return out;
  }
  if (!is_utf8) return license;
  qves::Utf8ToGb2312(out, license);
  return out;
}

std::string CPubTools::toHexStr(const void* bytes, size_t len, int per_line, const char* sep) const {
  std::string out;
  if (bytes == nullptr) return out;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  const char* s = sep != nullptr ? sep : " ";
  for (size_t i = 0; len == 0 || i < len; ++i) {
    if (p[i] == 0) break;
    char hex[3];
    std::snprintf(hex, sizeof(hex), "%02X", p[i]);
    out += hex;
    out += s;
    if (per_line > 0 && (i + 1) % static_cast<size_t>(per_line) == 0) out += '\n';
  }
  return out;
}

std::string CPubTools::GetDeviceIp() const {
  const char* eth = QV_DeviceSDK_Eth_Init();
  char ip[128], mask[128], gateway[128];
  std::memset(ip, 0, sizeof(ip));
  std::memset(mask, 0, sizeof(mask));
  std::memset(gateway, 0, sizeof(gateway));
  QV_DeviceSDK_Eth_GetIpconfig(eth, ip, mask, gateway);
  ip[sizeof(ip) - 1] = '\0';
  return ip;
}

// The standard converters are deprecated but remain the library's UTF-8 <-> wide conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::wstring CPubTools::Utf8ToUnicode(const char* text) const {
  if (text == nullptr) return std::wstring();
  std::wstring_convert<std::codecvt_utf8<wchar_t>> conv;
  return conv.from_bytes(text);
}

std::string CPubTools::UnicodeToUtf8(const wchar_t* text) const {
  if (text == nullptr) return std::string();
  std::wstring_convert<std::codecvt_utf8<wchar_t>> conv;
  return conv.to_bytes(text);
}

std::wstring CPubTools::Utf8ToUnicode(const std::string& text) const {
  std::wstring_convert<std::codecvt_utf8<wchar_t>> conv;
  return conv.from_bytes(text);
}

std::string CPubTools::UnicodeToUtf8(const std::wstring& text) const {
  std::wstring_convert<std::codecvt_utf8<wchar_t>> conv;
  return conv.to_bytes(text);
}
#pragma GCC diagnostic pop

}  // namespace qvr
