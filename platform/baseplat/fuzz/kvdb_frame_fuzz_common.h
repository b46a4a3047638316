// Shared by the store's frame fuzz targets: feeds one stream to a reader in pieces and writes
// down every result, so that two chunkings of one stream can be compared.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "../src/kvdb/kvdb_protocol.h"

namespace kvdbfuzz {

namespace kp = cache::kvproto;

// Piece sizes from a small generator: 1 byte up to a whole read step, and `fixed` when not 0.
class Chunker {
 public:
  Chunker(uint32_t seed, size_t fixed) : state_(seed | 1), fixed_(fixed) {}
  size_t Next() {
    if (fixed_) return fixed_;
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    switch (state_ % 4) {
      case 0: return 1;
      case 1: return 1 + state_ % 17;
      case 2: return 1 + state_ % 300;
      default: return 1 + state_ % kp::kReadStep;
    }
  }

 private:
  uint32_t state_;
  size_t fixed_;
};

inline std::string Cut(kp::FrameReader::Kind kind, uint32_t max_value, const uint8_t* data,
                       size_t size, Chunker chunker) {
  kp::FrameReader r(kind, max_value);
  std::string log;
  size_t off = 0;
  for (;;) {
    kp::Frame f;
    const kp::Parse p = r.Next(&f);
    if (p == kp::Parse::kNeedMore) {
      if (off == size) break;
      size_t room = 0;
      char* dst = r.Prepare(&room);
      if (room == 0 || room > kp::kReadStep) std::abort();
      size_t n = chunker.Next();
      if (n > room) n = room;
      if (n > size - off) n = size - off;
      std::copy(data + off, data + off + n, dst);
      r.Commit(n);
      off += n;
      // Memory follows what arrived.
      if (r.capacity() > 2 * (r.buffered() + kp::kReadStep)) std::abort();
      continue;
    }
    log += kp::ParseText(p);
    log += ' ';
    if (p == kp::Parse::kFrame) {
      if (kind == kp::FrameReader::kRequests) {
        const size_t parts = size_t(f.req.store_len) + f.req.key_len + f.req.value_len;
        if (parts != f.body_size || f.req.value_len > max_value) std::abort();
        log += std::to_string(f.req.op) + ' ' + std::to_string(f.req.seq) + ' ' + f.Store() + '|' +
               f.Key() + '|' + f.Value();
      } else {
        if (f.ans.value_len != f.body_size || f.ans.value_len > max_value) std::abort();
        log += std::to_string(f.ans.op) + ' ' + std::to_string(f.ans.status) + ' ' +
               std::string(f.body, f.body_size);
      }
    }
    log += '\n';
    if (p != kp::Parse::kFrame && p != kp::Parse::kOversized) {
      if (r.Next(&f) != p) std::abort();  // an ended stream stays ended
      break;
    }
  }
  return log;
}

// Input: one byte of settings (bit 7: the largest value, else 100 bytes; bits 0-6 seed the
// chunking), then the stream. Whatever the chunking, the results are those of one big piece.
inline void Run(kp::FrameReader::Kind kind, uint32_t large, const uint8_t* data, size_t size) {
  if (size < 1) return;
  const uint32_t max_value = (data[0] & 0x80) ? large : 100;
  const uint32_t seed = (data[0] & 0x7f) * 2654435761u + static_cast<uint32_t>(size);
  const std::string whole = Cut(kind, max_value, data + 1, size - 1, Chunker(seed, size));
  const std::string pieces = Cut(kind, max_value, data + 1, size - 1, Chunker(seed, 0));
  const std::string bytes = Cut(kind, max_value, data + 1, size - 1, Chunker(seed, 1));
  if (whole != pieces || whole != bytes) std::abort();
}

}  // namespace kvdbfuzz
