// Frames of the store protocol, shared by the server and the client. docs/kvdb-protocol.md is
// the reference; keep the two in step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cache {
namespace kvproto {

constexpr uint16_t kMagic = 0x4B56;  // "KV"
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 16;
// Bit set in the op of every answer.
constexpr uint8_t kAnswerBit = 0x80;
// A request body longer than this is not even read: the connection is closed.
constexpr uint32_t kMaxDiscard = 16u * 1024 * 1024;

enum Op : uint8_t {
  kOpGet = 1,
  kOpSet = 2,
  kOpDelete = 3,
  kOpList = 4,
  kOpBackup = 5,
  kOpReset = 6,
};

enum Status : uint8_t {
  kOk = 0,
  kNotFound = 1,
  kUnknownStore = 2,
  kBadKey = 3,
  kTooLarge = 4,
  kBadRequest = 5,
  kIoError = 6,
};

const char* StatusText(uint8_t status);
const char* OpName(uint8_t op);

// Request header, big-endian on the wire:
//   0 u16 magic | 2 u8 version | 3 u8 op | 4 u32 seq | 8 u8 store_len | 9 u8 reserved |
//   10 u16 key_len | 12 u32 value_len
// followed by store, key and value bytes.
struct RequestHeader {
  uint8_t op = 0;
  uint32_t seq = 0;
  uint8_t store_len = 0;
  uint16_t key_len = 0;
  uint32_t value_len = 0;
};

// Answer header:
//   0 u16 magic | 2 u8 version | 3 u8 op|0x80 | 4 u32 seq | 8 u8 status | 9 u8 reserved |
//   10 u16 reserved | 12 u32 value_len
// followed by the value (GET), the keys each ended by NUL (LIST) or an error text (status != 0).
struct AnswerHeader {
  uint8_t op = 0;  // without the answer bit
  uint32_t seq = 0;
  uint8_t status = 0;
  uint32_t value_len = 0;
};

void EncodeRequest(const RequestHeader& h, uint8_t out[kHeaderSize]);
// False when magic or version are wrong: the stream cannot be trusted any further.
bool DecodeRequest(const uint8_t in[kHeaderSize], RequestHeader* h);
void EncodeAnswer(const AnswerHeader& h, uint8_t out[kHeaderSize]);
// False when magic, version or the answer bit are wrong.
bool DecodeAnswer(const uint8_t in[kHeaderSize], AnswerHeader* h);

}  // namespace kvproto
}  // namespace cache
