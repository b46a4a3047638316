// The device block comes off the board's flash and the product, OEM-serial and version files off
// the firmware tree: none of them may crash the decoder. The input is the 256-byte block (zero
// padded when shorter), then one file text that goes to each file reader.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chwinfo.h"
#include "qves/log.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Log_DbgAllSetLevel(0);
  qves::LogSetStderr(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char block[ChwInfo::kBlockSize] = {};
  const size_t n = size < sizeof block ? size : sizeof block;
  std::memcpy(block, data, n);

  // Fields either copied from their place in the block or fixed by the format.
  const hw_info info = ChwInfo::DecodeBlock(block);
  Check(info.board_version == Le32(block + 52));
  Check(info.write_status == (info.board_version != 0 ? ChwInfo::kHwInfoWritten : 0u));
  Check(std::memcmp(info.mac_addr, block + 8, 6) == 0 && info.mac_pad[0] == 0 && info.mac_pad[1] == 0);
  Check(info.device_type == ChwInfo::kDeviceType && info.hw_flag == ChwInfo::kDeviceType);
  Check(info.exdata_checker == '.' && info.hw_version[0] == 9);

  // Each of the four numbers is at most 1000: "x" + 4 groups of 3 or 4 digits.
  const std::string sys = ChwInfo::SysVersionOf(block);
  Check(sys.size() >= 19 && sys.size() <= 23 && sys[0] == 'x');

  const std::string text(reinterpret_cast<const char*>(data) + n, size - n);
  ChwInfo::OemSnOf(text);
  Json::Value root;
  if (ChwInfo::ParseProduct(text, root)) {
    Check(root.isObject());
  }
  const std::string ver = ChwInfo::VersionOfLine(text.substr(0, text.find('\n')));
  Check(ver.size() <= text.size());
  return 0;
}
