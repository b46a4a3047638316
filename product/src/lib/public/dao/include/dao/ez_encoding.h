// Choice between UTF-8 and GBK (GB2312) for plate texts that leave the device.
#pragma once

#include <string>

namespace qvr {

class EzEncoding {
 public:
  // True when the stored plate encoding setting is UTF-8 (read from the store on every call;
  // false whenever it cannot be read).
  static bool isEncoding2Utf8();
  // A text already valid UTF-8 as it is, anything else converted from GB2312.
  static std::string getUtf8Str(const std::string& text);
  // A valid UTF-8 text converted to GB2312, anything else as it is.
  static std::string getGbkStr(const std::string& text);
  // getUtf8Str when `utf8` is non-zero, else getGbkStr.
  static std::string getEncodingStr(const std::string& text, int utf8);
};

}  // namespace qvr
