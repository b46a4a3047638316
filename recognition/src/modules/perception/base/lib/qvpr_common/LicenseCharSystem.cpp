#include "perception/base/lib/qvpr_common/LicenseCharSystem.h"

#include <cstring>
#include <unordered_map>

#include "common/timing/debug_log_printer.h"

namespace {

const char* const kCharTexts[kCharCodeMax - kCharCodeMin + 1] = {
    "危", "险", "品", "厂", "内", "厂内", "场内", "渣", "电", "民航", "场", "机", "急", "应", "航",
    "民", "领", "空", "武", "警", "挂", "澳", "港", "使", "学",
    "新", "宁", "青", "甘", "陕", "藏", "云", "贵", "川", "渝", "琼", "桂", "粤", "湘", "鄂", "豫",
    "鲁", "赣", "闽", "皖", "浙", "苏", "沪", "黑", "吉", "辽", "蒙", "晋", "冀", "津", "京",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "A", "B", "C", "D", "E", "F", "G", "H", "J", "K", "L", "M", "N", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z", "O", "Ü", "-", "I"};

const char* const kLookAlike[][2] = {{"8", "B"}, {"0", "D"}, {"0", "U"}, {"0", "Q"}, {"1", "T"},
                                     {"E", "F"}, {"4", "A"}, {"6", "G"}, {"S", "5"}, {"2", "Z"}};
constexpr float kLookAlikeScore = 0.625f;
constexpr uint8_t kStartConfidence = 127;

std::unordered_map<std::string, int> encode_s2i_mp;
std::unordered_map<int, std::string> decode_i2s_mp;
float chardis_table[kCharDisSize];
bool char_system_inited = false;

void SetText(_CharacterCode& c, const std::string& text) {
  std::memset(c.text, 0, sizeof c.text);
  std::memcpy(c.text, text.data(), std::min(text.size(), sizeof c.text - 1));
}

// Appends a character's text to the plate text while it fits whole.
void AppendText(PlateLicense& p, size_t& used, const char* text) {
  const size_t n = std::strlen(text);
  if (used + n >= sizeof p.text) return;
  std::memcpy(p.text + used, text, n);
  used += n;
  p.text[used] = 0;
}

// The next character of a plate text: a digit or capital letter is one byte, anything else
// one UTF-8 character (a malformed byte alone), never past the end.
size_t PlateCharLength(const std::string& s, size_t i) {
  const unsigned char a = static_cast<unsigned char>(s[i]);
  if ((a >= '0' && a <= '9') || (a >= 'A' && a <= 'Z')) return 1;
  return Utf8CharLength(s, i);
}

uint8_t ByteConfidence(const std::vector<float>& confidences, size_t pos) {
  if (pos >= confidences.size()) return kConfidenceNone;
  return static_cast<uint8_t>(static_cast<unsigned>(confidences[pos] * 100));
}

}  // namespace

size_t Utf8CharLength(const std::string& s, size_t i) {
  const unsigned char a = static_cast<unsigned char>(s[i]);
  size_t n = a < 0x80 ? 1 : (a >= 0xC2 && a <= 0xDF) ? 2 : (a >= 0xE0 && a <= 0xEF) ? 3
                                                    : (a >= 0xF0 && a <= 0xF4) ? 4 : 1;
  if (n > s.size() - i) return 1;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

int InitCharacterSystemDefault() {
  if (char_system_inited) return 1;
  for (int code = kCharCodeMin; code <= kCharCodeMax; ++code) {
    const char* text = kCharTexts[code - kCharCodeMin];
    encode_s2i_mp[text] = code;
    decode_i2s_mp[code] = text;
  }
  char_system_inited = true;
  for (float& v : chardis_table) v = 0;
  for (int i = 0; i <= kCharCodeMax; ++i) chardis_table[i * (kCharDisStride + 1)] = 1.0f;
  for (const auto& pair : kLookAlike) SetCharDis(chardis_table, pair[0], pair[1], kLookAlikeScore);
  return 1;
}

void UInitCharacterSystemDefault() {
  if (!char_system_inited) return;
  std::unordered_map<std::string, int>().swap(encode_s2i_mp);
  std::unordered_map<int, std::string>().swap(decode_i2s_mp);
  char_system_inited = false;
}

float GetCharDis(int a, int b) {
  if (a == b) return 1.0f;
  if (static_cast<unsigned>(a) > kCharCodeMax || static_cast<unsigned>(b) > kCharCodeMax) return 0;
  return chardis_table[a * kCharDisStride + b];
}

void SetCharDis(float* table, const char* a, const char* b, float value) {
  if (table == nullptr) return;
  const auto ia = encode_s2i_mp.find(a), ib = encode_s2i_mp.find(b);
  if (ia == encode_s2i_mp.end() || ib == encode_s2i_mp.end()) return;
  table[ia->second * kCharDisStride + ib->second] = value;
  table[ib->second * kCharDisStride + ia->second] = value;
}

_CharacterCode qvCharType(int code) {
  _CharacterCode c;
  c.code = 0;
  c.confidence = 0;  // this form answers a record cleared to zero
  const auto it = decode_i2s_mp.find(code);
  if (it == decode_i2s_mp.end()) {
    ALG_ERROR("qvCharType find idx %d failed", code);
    c.code = kCharCodeUnknown;
    return c;
  }
  c.code = code;
  SetText(c, it->second);
  return c;
}

_CharacterCode qvCharType(int code, char confidence) {
  _CharacterCode c;
  const auto it = decode_i2s_mp.find(code);
  if (it == decode_i2s_mp.end()) {
    ALG_ERROR("qvCharType find idx %d failed", code);
    c.code = kCharCodeUnknown;
    return c;
  }
  c.code = code;
  SetText(c, it->second);
  c.confidence = static_cast<uint8_t>(confidence);
  return c;
}

_CharacterCode qvCharType(const std::string& text) {
  _CharacterCode c;
  if (text.size() > static_cast<size_t>(kCharTextSize)) {
    ALG_ERROR("qvCharType find  char *  len error :%d, \"%s\"", static_cast<int>(text.size()),
              text.c_str());
    c.code = kCharCodeUnknown;
    return c;
  }
  const auto it = encode_s2i_mp.find(text);
  if (it == encode_s2i_mp.end()) {
    ALG_ERROR("qvCharType find char* \"%s\", failed", text.c_str());
    c.code = kCharCodeUnknown;
    return c;
  }
  c.code = it->second;
  SetText(c, text);
  return c;
}

_CharacterCode qvCharType(const std::string& text, char confidence) {
  _CharacterCode c = qvCharType(text);
  if (c.code != kCharCodeUnknown) c.confidence = static_cast<uint8_t>(confidence);
  return c;
}

PlateLicense qvPlateLicense(_CharacterCode* codes, int count) {
  PlateLicense p;
  const int n = std::min(count, kPlateMaxChars);
  uint8_t conf = kStartConfidence;
  size_t used = 0;
  int i = 0;
  for (; codes != nullptr && i < n; ++i) {
    if (codes[i].code == kCharCodeUnknown) break;
    const _CharacterCode c = qvCharType(codes[i].code, static_cast<char>(codes[i].confidence));
    codes[i] = c;
    if (c.code == kCharCodeUnknown) break;
    if (c.confidence < conf) conf = c.confidence;
    p.chars[i] = c;
    AppendText(p, used, c.text);
  }
  p.length = i;
  p.confidence = conf;
  return p;
}

PlateLicense qvPlateLicense(const std::string& text) {
  PlateLicense p;
  size_t used = 0;
  for (size_t pos = 0; pos < text.size() && p.length < kPlateMaxChars;) {
    const size_t n = PlateCharLength(text, pos);
    const _CharacterCode c = qvCharType(text.substr(pos, n));
    p.chars[p.length++] = c;
    if (c.code != kCharCodeUnknown) AppendText(p, used, c.text);
    pos += n;
  }
  return p;
}

PlateLicense qvPlateLicense(const std::string& text, const std::vector<float>& confidences) {
  PlateLicense p;
  uint8_t conf = kStartConfidence;
  size_t used = 0;
  for (size_t pos = 0; pos < text.size() && p.length < kPlateMaxChars;) {
    const size_t n = PlateCharLength(text, pos);
    const uint8_t cc = ByteConfidence(confidences, pos);
    const _CharacterCode c = qvCharType(text.substr(pos, n), static_cast<char>(cc));
    p.chars[p.length++] = c;
    if (c.code != kCharCodeUnknown) AppendText(p, used, c.text);
    if (cc < conf) conf = cc;
    pos += n;
  }
  p.confidence = conf;
  return p;
}

void qvCharSetEmpty(_CharacterCode& c) {
  c.code = kCharCodeEmptyMarker;
  SetText(c, "空");
  c.confidence = kConfidenceNone;
}

bool qvIsCharEmpty(const _CharacterCode& c) { return c.code == kCharCodeEmptyMarker; }
bool IsProvinceHanzi(const _CharacterCode& c) { return c.code >= -31 && c.code <= -1; }
bool IsNum(const _CharacterCode& c) { return c.code >= 0 && c.code <= 9; }
bool IsAlpha(const _CharacterCode& c) { return c.code >= 10 && c.code <= kCharCodeMax; }
bool IsAlphaAndNum(const _CharacterCode& c) { return c.code >= 0 && c.code <= kCharCodeMax; }

bool IsEqual(const _CharacterCode& c, const std::string& text) {
  const auto it = encode_s2i_mp.find(text);
  return it != encode_s2i_mp.end() && it->second == c.code;
}
