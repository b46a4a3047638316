// The bus frame reader on arbitrary bytes cut into arbitrary reads: it never crashes, cuts the
// same frames however the stream is cut, and holds memory in proportion to the bytes received.
//
// Input: byte 0 picks the scratch size, bytes 1..8 the sizes of successive reads, the rest is
// the stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../src/bus/dp_wire.h"

namespace {

using qves::dpwire::Frame;
using qves::dpwire::FrameReader;
using qves::dpwire::Parse;

struct Result {
  std::vector<std::string> frames;
  Parse end = Parse::kNeedMore;
};

Result Run(const uint8_t* data, size_t size, size_t scratch_size, const uint8_t* cuts) {
  std::vector<char> scratch(scratch_size);
  FrameReader r(scratch.data(), scratch.size());
  Result out;
  size_t at = 0, i = 0, received = 0;
  while (at < size && out.end == Parse::kNeedMore) {
    size_t room = 0;
    char* p = r.Prepare(&room);
    if (room == 0) std::abort();
    size_t n = std::min({room, size - at, cuts ? size_t(cuts[i++ % 8]) + 1 : size});
    std::memcpy(p, data + at, n);
    r.Commit(n);
    at += n;
    received += n;
    for (;;) {
      Frame f;
      Parse res = r.Next(&f);
      if (res == Parse::kFrame) {
        std::string one(reinterpret_cast<const char*>(&f.h.type), 1);
        one.append(f.method, f.h.method_len);
        one.push_back('|');
        one.append(f.body, f.h.body_len);
        out.frames.push_back(one);
        continue;
      }
      if (res != Parse::kNeedMore) out.end = res;
      break;
    }
    if (r.capacity() > 2 * received + scratch_size) std::abort();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  size_t scratch_size = qves::dpwire::kHeaderSize + data[0] * 16;
  const uint8_t* cuts = data + 1;
  data += 9;
  size -= 9;
  Result whole = Run(data, size, 64 * 1024, nullptr);
  Result cut = Run(data, size, scratch_size, cuts);
  if (whole.frames != cut.frames || whole.end != cut.end) std::abort();
  return 0;
}
