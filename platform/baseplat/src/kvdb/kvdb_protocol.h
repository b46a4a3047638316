// Frames of the store protocol, shared by the server and the client. docs/kvdb-protocol.md is
// the reference; keep the two in step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cache {
namespace kvproto {

constexpr uint16_t kMagic = 0x4B56;  // "KV"
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 16;
// Bit set in the op of every answer.
constexpr uint8_t kAnswerBit = 0x80;
// A request body longer than this is not even read: the connection is closed.
constexpr uint32_t kMaxDiscard = 16u * 1024 * 1024;
// A reader's buffer grows by at most this much beyond the bytes that have arrived, whatever
// length a header announces: a peer that announces a large body and stalls costs this much.
constexpr size_t kReadStep = 16 * 1024;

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

// Longest part of a name that Printable shows.
constexpr size_t kMaxPrintable = 64;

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

// A store name or key as it may appear in a log line: printable ASCII as is; other bytes,
// '\\' and '"' as \\xHH; cut after kMaxPrintable bytes with "...".
std::string Printable(const std::string& s);

void EncodeRequest(const RequestHeader& h, uint8_t out[kHeaderSize]);
// False when magic or version are wrong: the stream cannot be trusted any further.
bool DecodeRequest(const uint8_t in[kHeaderSize], RequestHeader* h);
void EncodeAnswer(const AnswerHeader& h, uint8_t out[kHeaderSize]);
// False when magic, version or the answer bit are wrong.
bool DecodeAnswer(const uint8_t in[kHeaderSize], AnswerHeader* h);

enum class Parse {
  kFrame,      // a whole frame, see Frame
  kNeedMore,   // the frame is not complete yet: Prepare, read, Commit, then Next again
  kOversized,  // request whose value is over the limit: its body was skipped, answer TOO_LARGE
               // to Frame::req, the stream stays in step
  kTooLarge,   // body over what may be read or skipped (header in Frame): the stream ends here
  kBadMagic,   // wrong magic: the stream cannot be trusted any further
  kBadVersion, // unsupported version: likewise
  kNotAnswer,  // an answer reader met a frame without the answer bit: likewise
};
const char* ParseText(Parse p);

// One frame cut from a stream; `body` stays valid until the reader's next Prepare().
struct Frame {
  RequestHeader req;  // of a request reader
  AnswerHeader ans;   // of an answer reader
  const char* body = nullptr;
  size_t body_size = 0;  // requests: store_len + key_len + value_len; answers: value_len
  // Parts of a request body.
  std::string Store() const { return std::string(body, req.store_len); }
  std::string Key() const { return std::string(body + req.store_len, req.key_len); }
  std::string Value() const {
    return std::string(body + req.store_len + req.key_len, req.value_len);
  }
};

// Gathers a byte stream of requests (server side) or answers (client side) and cuts frames
// from it. Memory follows the bytes that arrived, never the lengths announced.
class FrameReader {
 public:
  enum Kind { kRequests, kAnswers };
  // `max_value`: largest value in a request (a larger one is skipped and reported as
  // kOversized), or largest answer payload (a larger one is kTooLarge).
  FrameReader(Kind kind, uint32_t max_value) : kind_(kind), max_value_(max_value) {}

  // Room to read into: at most kReadStep bytes.
  char* Prepare(size_t* room);
  void Commit(size_t n) { wpos_ += n; }
  // Call after every Commit, until kNeedMore. After an error every call returns that error.
  Parse Next(Frame* f);

  size_t buffered() const { return wpos_ - rpos_; }
  // The unread bytes (the header of a frame that failed to parse).
  const char* head() const { return buf_.data() + rpos_; }
  // Bytes of memory held for the stream.
  size_t capacity() const { return buf_.capacity(); }
  // True while the bytes of a frame (or of a skipped body) have begun to arrive.
  bool mid_frame() const { return buffered() > 0 || skipping_; }

 private:
  Kind kind_;
  uint32_t max_value_;
  std::vector<char> buf_;
  size_t rpos_ = 0;
  size_t wpos_ = 0;
  bool skipping_ = false;
  uint64_t skip_left_ = 0;
  RequestHeader skipped_;
  Parse broken_ = Parse::kNeedMore;  // the error that ended the stream, else kNeedMore
};

}  // namespace kvproto
}  // namespace cache
