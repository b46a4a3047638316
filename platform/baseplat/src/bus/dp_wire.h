// Frames of the local message bus (see docs/bus-protocol.md). Shared by the hub and the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qves {
namespace dpwire {

constexpr uint32_t kMagic = 0x44504231u;  // "DPB1"
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 32;
constexpr size_t kMaxMethod = 255;
constexpr uint32_t kMaxBody = 32u << 20;

enum FrameType : uint8_t {
  kHello = 1,     // client -> hub: name in the method field
  kWelcome = 2,   // hub -> client: session id
  kListen = 3,    // client -> hub: subscribe; flags kFlagAnswer
  kUnlisten = 4,  // client -> hub
  kAck = 5,       // hub -> client: status of a listen / unlisten, by seq
  kNotify = 6,    // client -> hub
  kRequest = 7,   // client -> hub: seq chosen by the client
  kDeliver = 8,   // hub -> client: a notification or a request
  kResponse = 9,  // client -> hub: the answer to a delivered request, seq = the hub's key
  kReply = 10,    // hub -> client: the end of a request, seq = the client's seq, status
};

// kListen
constexpr uint8_t kFlagAnswer = 0x01;
// kDeliver
constexpr uint8_t kFlagRequest = 0x01;   // type 1: the sender waits for an answer
constexpr uint8_t kFlagAnswerer = 0x02;  // this receiver is the one that answers

struct Header {
  uint8_t type = 0;
  uint8_t flags = 0;
  uint16_t method_len = 0;
  int16_t status = 0;
  uint32_t seq = 0;
  uint32_t msg_id = 0;
  uint32_t session = 0;
  uint32_t timeout_ms = 0;
  uint32_t body_len = 0;
};

enum class Parse {
  kFrame,
  kNeedMore,
  kBadMagic,
  kBadVersion,
  kBadHeaderLength,
  kBadType,
  kBadMethod,
  kBadBody,
  kTooBig,
};
const char* ParseText(Parse p);

// Checks the 32 header bytes at `p`, and the lengths that belong to the frame type.
Parse DecodeHeader(const uint8_t* p, Header* h);

// True when `method` can name a bus method: 1..255 bytes, printable ASCII without blanks.
bool ValidMethod(const char* method, size_t len);

// Appends one frame.
void AppendFrame(std::string* out, const Header& h, const char* method, size_t method_len,
                 const void* body, size_t body_len);

// One decoded frame; the pointers stay valid until the reader's next Prepare().
struct Frame {
  Header h;
  const char* method = nullptr;
  const char* body = nullptr;
};

// Gathers a byte stream and cuts frames from it.
class FrameReader {
 public:
  explicit FrameReader(size_t chunk = 64 * 1024) : chunk_(chunk) {}

  // Room to read into; at least what the frame being gathered still lacks, when known.
  char* Prepare(size_t* room);
  void Commit(size_t n) { wpos_ += n; }
  // kFrame with `f` filled, kNeedMore, or an error (the stream is then unusable).
  Parse Next(Frame* f);
  size_t buffered() const { return wpos_ - rpos_; }

 private:
  size_t chunk_;
  std::vector<char> buf_;
  size_t rpos_ = 0;
  size_t wpos_ = 0;
  size_t need_ = 0;  // size of the frame being gathered, 0 when unknown
};

}  // namespace dpwire
}  // namespace qves
