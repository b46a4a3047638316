// Plate and colour texts come from hosts in GB2312 or UTF-8: the converters and the plate-text
// splitter must stay inside their buffers for any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "perception/base/lib/qvpr_common/LicenseCharSystem.h"
#include "perception/base/lib/qvpr_common/gb2312_utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int inited = InitCharacterSystemDefault();
  (void)inited;
  const int len = static_cast<int>(size);
  for (int dst_size : {1, 3, 7, 2 * len + 3}) {
    std::vector<unsigned char> dst(static_cast<size_t>(dst_size));
    const int a = RGN_Gb2312_To_UTF8(dst.data(), dst_size, data, len);
    if (a < 0 || a >= dst_size || dst[static_cast<size_t>(a)] != 0) __builtin_trap();
    const int b = RGN_UTF8_To_Gb2312(dst.data(), dst_size, data, len);
    if (b < 0 || b >= dst_size || dst[static_cast<size_t>(b)] != 0) __builtin_trap();
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string out;
  Utf8ToGb2312(out, text);
  // A NUL may only come from the input itself, never from a character it could not convert.
  if (text.find('\0') == std::string::npos && out.find('\0') != std::string::npos) __builtin_trap();
  Gb2312ToUtf8(out, text);
  IsUtf8String(text);
  const PlateLicense p = qvPlateLicense(text, std::vector<float>(size / 2, 0.5f));
  if (p.length > kPlateMaxChars || p.text[kPlateTextSize - 1] != 0) __builtin_trap();
  return 0;
}
