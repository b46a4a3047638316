#include "qves/xstr.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace qves {

namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int XStrUtil::url_encode(char* out, size_t out_size, const char* in, size_t in_len) {
  if (out == nullptr || out_size == 0) return -1;
  std::memset(out, 0, out_size);
  if (in == nullptr) in_len = 0;
  static const char kHex[] = "0123456789ABCDEF";
  size_t o = 0;
  for (size_t i = 0; i < in_len; ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    const size_t need = Unreserved(c) ? 1 : 3;
    if (o + need > out_size - 1) return -1;
    if (need == 1) {
      out[o++] = static_cast<char>(c);
    } else {
      out[o++] = '%';
      out[o++] = kHex[c >> 4];
      out[o++] = kHex[c & 15];
    }
  }
  return static_cast<int>(o);
}

std::string XStrUtil::url_encode(const std::string& in) {
  std::string out(in.size() * 3 + 1, '\0');
  const int n = url_encode(&out[0], out.size(), in.data(), in.size());
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

int XStrUtil::url_decode(char* out, size_t out_size, const char* in, size_t in_len) {
  if (out == nullptr || out_size == 0) return -1;
  std::memset(out, 0, out_size);
  if (in == nullptr) in_len = 0;
  size_t o = 0;
  for (size_t i = 0; i < in_len; ++i) {
    if (o + 1 > out_size - 1) return -1;
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '+') {
      out[o++] = ' ';
    } else if (c == '%' && i + 2 < in_len && HexValue(in[i + 1]) >= 0 &&
               HexValue(in[i + 2]) >= 0) {
      out[o++] = static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
      i += 2;
    } else {
      out[o++] = static_cast<char>(c);
    }
  }
  return static_cast<int>(o);
}

std::string XStrUtil::url_decode(const std::string& in) {
  std::string out(in.size() + 1, '\0');
  const int n = url_decode(&out[0], out.size(), in.data(), in.size());
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

size_t XStrUtil::safe_memcpy(char* dst, const char* src, size_t size) {
  if (dst == nullptr || size == 0) return 0;
  size_t n = 0;
  if (src != nullptr) {
    while (n < size - 1 && src[n] != '\0') ++n;
    std::memcpy(dst, src, n);
  }
  dst[n] = '\0';
  return n;
}

std::string XStrUtil::random_string(size_t len) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const unsigned kCount = sizeof(kChars) - 1;  // 62
  std::string out;
  out.reserve(len);
  unsigned char buf[64];
  while (out.size() < len) {
    ssize_t n = getrandom(buf, sizeof(buf), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (ssize_t i = 0; i < n && out.size() < len; ++i) {
      // Reject the top values so that every character is equally likely.
      if (buf[i] >= 248) continue;
      out.push_back(kChars[buf[i] % kCount]);
    }
  }
  return out;
}

}  // namespace qves
