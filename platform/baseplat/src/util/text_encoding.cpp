#include "qves/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace qves {

namespace {

const char kGb[] = "GBK";
const char kUtf8[] = "UTF-8";

// One conversion descriptor per direction and thread, opened on first use.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  enum Result { kDone, kFull, kBad, kIncomplete };

  // Converts as much of [in, in+len) into [out, out+cap) as fits. `consumed` and `produced`
  // receive the byte counts.
  Result Run(const char* in, size_t len, char* out, size_t cap, size_t* consumed,
             size_t* produced) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(in);
    size_t il = len;
    char* op = out;
    size_t ol = cap;
    Result r = kDone;
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
      if (errno == E2BIG) r = kFull;
      else if (errno == EINVAL) r = kIncomplete;
      else r = kBad;
    }
    *consumed = len - il;
    *produced = cap - ol;
    return r;
  }

 private:
  iconv_t cd_;
};

Converter& GbToUtf8() {
  thread_local Converter c(kUtf8, kGb);
  return c;
}
Converter& Utf8ToGb() {
  thread_local Converter c(kGb, kUtf8);
  return c;
}

bool ConvertString(Converter& cv, std::string& out, const std::string& in) {
  out.clear();
  if (!cv.ok()) return false;
  if (in.empty()) return true;
  std::string buf(in.size() * 2 + 8, '\0');
  size_t done_in = 0, done_out = 0;
  for (;;) {
    size_t consumed = 0, produced = 0;
    Converter::Result r = cv.Run(in.data() + done_in, in.size() - done_in, &buf[done_out],
                                 buf.size() - done_out, &consumed, &produced);
    done_in += consumed;
    done_out += produced;
    if (r == Converter::kDone) break;
    if (r != Converter::kFull) return false;
    buf.resize(buf.size() * 2);
  }
  buf.resize(done_out);
  out.swap(buf);
  return true;
}

int ConvertBuffer(Converter& cv, char* dst, int dst_size, const char* src, int src_len) {
  if (dst == nullptr || dst_size <= 0) return -1;
  dst[0] = '\0';
  if (src_len < 0 || (src == nullptr && src_len > 0) || !cv.ok()) return -1;
  if (src_len == 0) return 0;
  size_t consumed = 0, produced = 0;
  Converter::Result r = cv.Run(src, static_cast<size_t>(src_len), dst,
                               static_cast<size_t>(dst_size - 1), &consumed, &produced);
  if (r == Converter::kBad) {
    dst[0] = '\0';
    return -1;
  }
  dst[produced] = '\0';
  return static_cast<int>(produced);
}

}  // namespace

bool Gb2312ToUtf8(std::string& out, const std::string& in) {
  return ConvertString(GbToUtf8(), out, in);
}

bool Utf8ToGb2312(std::string& out, const std::string& in) {
  return ConvertString(Utf8ToGb(), out, in);
}

bool IsUtf8String(const std::string& s) { return IsUtf8String(s.data(), s.size()); }

bool IsUtf8String(const char* str, size_t len) {
  if (str == nullptr) return len == 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(str);
  size_t i = 0;
  while (i < len) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;  // continuation byte, overlong lead (C0, C1) or F5..FF
    }
    if (i + static_cast<size_t>(extra) >= len) return false;  // cut short
    for (size_t k = 1; k <= static_cast<size_t>(extra); ++k) {
      const unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

int RGN_Gb2312_To_UTF8(char* dst, int dst_size, const char* src, int src_len) {
  return ConvertBuffer(GbToUtf8(), dst, dst_size, src, src_len);
}

int RGN_UTF8_To_Gb2312(char* dst, int dst_size, const char* src, int src_len) {
  return ConvertBuffer(Utf8ToGb(), dst, dst_size, src, src_len);
}

int GBcode_Unicode(unsigned char* unicode, const unsigned char* gb) {
  if (unicode == nullptr || gb == nullptr || gb[0] < 0x80) return -1;
  thread_local Converter cv("UCS-2BE", kGb);
  if (!cv.ok()) return -1;
  char out[2];
  size_t consumed = 0, produced = 0;
  Converter::Result r =
      cv.Run(reinterpret_cast<const char*>(gb), 2, out, sizeof(out), &consumed, &produced);
  if (r != Converter::kDone || consumed != 2 || produced != 2) return -1;
  unicode[0] = static_cast<unsigned char>(out[0]);
  unicode[1] = static_cast<unsigned char>(out[1]);
  return 0;
}

}  // namespace qves
