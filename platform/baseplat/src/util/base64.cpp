#include "qves/base64.h"

#include <cctype>

namespace qves {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Sextet of an alphabet character, -1 otherwise.
int Sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool Skippable(unsigned char c, int parse) {
  if (parse == Base64::DO_PARSE_ANY) return c != '=';
  if (parse == Base64::DO_PARSE_WHITE) return std::isspace(c) != 0;
  return false;
}

template <class Out>
bool DecodeInto(const char* data, size_t len, int flags, Out* out, size_t* data_used) {
  const int parse = flags & Base64::DO_PARSE_MASK;
  const int pad = flags & Base64::DO_PAD_MASK;
  const int term = flags & Base64::DO_TERM_MASK;
  out->clear();
  if (data == nullptr) len = 0;

  uint32_t acc = 0;
  int n = 0;  // sextets in the current group
  size_t i = 0;
  bool ok = true;
  while (i < len) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    const int v = Sextet(c);
    if (v >= 0) {
      acc = (acc << 6) | static_cast<uint32_t>(v);
      ++i;
      if (++n == 4) {
        out->push_back(static_cast<char>((acc >> 16) & 0xFF));
        out->push_back(static_cast<char>((acc >> 8) & 0xFF));
        out->push_back(static_cast<char>(acc & 0xFF));
        acc = 0;
        n = 0;
      }
      continue;
    }
    if (c == '=') {
      // Padding closes the data: it must complete a group of at least two sextets.
      if (n < 2 || pad == Base64::DO_PAD_NO) {
        ok = false;
        break;
      }
      const int expected = 4 - n;
      int got = 0;
      size_t j = i;
      while (j < len && got < expected) {
        const unsigned char p = static_cast<unsigned char>(data[j]);
        if (p == '=') {
          ++got;
          ++j;
        } else if (Skippable(p, parse)) {
          ++j;
        } else {
          break;
        }
      }
      if (got != expected) {
        ok = false;
        break;
      }
      i = j;
      acc <<= 6 * expected;
      out->push_back(static_cast<char>((acc >> 16) & 0xFF));
      if (n == 3) out->push_back(static_cast<char>((acc >> 8) & 0xFF));
      n = 0;
      // Skippable characters after the padding still belong to the text.
      while (i < len && Skippable(static_cast<unsigned char>(data[i]), parse)) ++i;
      break;
    }
    if (Skippable(c, parse)) {
      ++i;
      continue;
    }
    break;  // a character that cannot continue the data
  }

  if (ok && n != 0) {
    // A group without padding.
    if (n == 1 || pad == Base64::DO_PAD_YES) {
      ok = false;
    } else {
      acc <<= 6 * (4 - n);
      out->push_back(static_cast<char>((acc >> 16) & 0xFF));
      if (n == 3) out->push_back(static_cast<char>((acc >> 8) & 0xFF));
    }
  }
  if (ok && i < len && !(term & Base64::DO_TERM_CHAR)) ok = false;
  if (data_used) *data_used = i;
  if (!ok) out->clear();
  return ok;
}

}  // namespace

void Base64::EncodeFromArray(const void* data, size_t len, std::string* result) {
  result->clear();
  if (data == nullptr) return;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  result->reserve((len + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= len; i += 3) {
    const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    result->push_back(kAlphabet[(v >> 18) & 63]);
    result->push_back(kAlphabet[(v >> 12) & 63]);
    result->push_back(kAlphabet[(v >> 6) & 63]);
    result->push_back(kAlphabet[v & 63]);
  }
  const size_t rest = len - i;
  if (rest > 0) {
    uint32_t v = uint32_t(p[i]) << 16;
    if (rest == 2) v |= uint32_t(p[i + 1]) << 8;
    result->push_back(kAlphabet[(v >> 18) & 63]);
    result->push_back(kAlphabet[(v >> 12) & 63]);
    result->push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    result->push_back('=');
  }
}

bool Base64::DecodeFromArray(const char* data, size_t len, int flags, std::string* result,
                             size_t* data_used) {
  return DecodeInto(data, len, flags, result, data_used);
}

bool Base64::DecodeFromArray(const char* data, size_t len, int flags,
                             std::vector<uint8_t>* result, size_t* data_used) {
  std::string tmp;
  const bool ok = DecodeInto(data, len, flags, &tmp, data_used);
  result->assign(tmp.begin(), tmp.end());
  return ok;
}

bool Base64::DecodeFromArray(const char* data, size_t len, int flags, std::vector<char>* result,
                             size_t* data_used) {
  std::string tmp;
  const bool ok = DecodeInto(data, len, flags, &tmp, data_used);
  result->assign(tmp.begin(), tmp.end());
  return ok;
}

std::string Base64::Encode(const std::string& data) {
  std::string out;
  EncodeFromArray(data.data(), data.size(), &out);
  return out;
}

std::string Base64::Decode(const std::string& text, int flags) {
  std::string out;
  DecodeFromArray(text.data(), text.size(), flags, &out, nullptr);
  return out;
}

}  // namespace qves
