// Run-finish reports arrive on the launcher FIFO from every started program, in reads of up to
// 64 bytes that may cut a report anywhere. Whatever the bytes, the reader must not crash, must
// keep what it holds back bounded, and must give names without blanks or slashes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "supervisor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets the read size (1..64), as the FIFO would cut the stream.
  const size_t step = data[0] % 64 + 1;
  std::string pending;
  for (size_t at = 1; at < size; at += step) {
    const size_t n = size - at < step ? size - at : step;
    for (const std::string& name : supervisor::TakeReports(&pending, reinterpret_cast<const char*>(data) + at, n)) {
      if (name.find_first_of(" \t\r\n/") != std::string::npos) abort();
    }
    if (pending.size() > 4096) abort();
  }
  return 0;
}
