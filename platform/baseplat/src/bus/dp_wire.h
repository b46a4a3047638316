// Frames of the local message bus (see docs/bus-protocol.md). Shared by the hub and the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct iovec;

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

// Writes the 32 header bytes of a frame with these lengths.
void EncodeHeader(const Header& h, size_t method_len, size_t body_len, uint8_t out[kHeaderSize]);

// Appends one frame.
void AppendFrame(std::string* out, const Header& h, const char* method, size_t method_len,
                 const void* body, size_t body_len);

// Emptied blocks of byte queues, kept for reuse up to a bound. Used by one thread, or under the
// lock of the queues that share it.
class BlockPool {
 public:
  explicit BlockPool(size_t max_blocks) : max_(max_blocks) {}
  std::unique_ptr<char[]> Get();
  void Put(std::unique_ptr<char[]> block);
  // Gives every kept block back.
  void Trim() { free_.clear(); }
  size_t kept() const { return free_.size(); }

 private:
  size_t max_;
  std::vector<std::unique_ptr<char[]>> free_;
};

// Bytes waiting to be sent, in fixed blocks: appending never moves what is queued (a writer may
// send the front while more is appended behind it, under the owner's lock), and emptied blocks
// go back to the pool instead of the system, so a steady flow allocates and faults in nothing.
class ByteQueue {
 public:
  static constexpr size_t kBlock = 64 * 1024;

  explicit ByteQueue(BlockPool* pool) : pool_(pool) {}
  ByteQueue(const ByteQueue&) = delete;
  ByteQueue& operator=(const ByteQueue&) = delete;

  void Append(const void* p, size_t n);
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Describes up to `max` pieces of the front bytes; returns how many (each a pointer and size).
  size_t Front(struct iovec* out, size_t max) const;
  // Drops n bytes from the front.
  void Consume(size_t n);
  // Drops everything; the blocks go back to the pool.
  void Clear();
  // Bytes of memory held.
  size_t capacity() const { return blocks_.size() * kBlock; }

 private:
  BlockPool* pool_;
  std::deque<std::unique_ptr<char[]>> blocks_;
  size_t head_ = 0;  // read offset in the first block
  size_t tail_ = 0;  // bytes used in the last block
  size_t size_ = 0;
};

void AppendFrame(ByteQueue* out, const Header& h, const char* method, size_t method_len,
                 const void* body, size_t body_len);

// One decoded frame; the pointers stay valid until the reader's next Prepare() or Next().
struct Frame {
  Header h;
  const char* method = nullptr;
  const char* body = nullptr;
};

// Gathers a byte stream and cuts frames from it.
//
// Reads go into a scratch buffer that the owner lends (one per thread can serve many readers)
// while the reader holds nothing. Only the unfinished tail of a read is kept by the reader
// itself, in storage that grows with the bytes that actually arrived (at most doubling per
// read), never by what a header announces. A reader with nothing held owns no memory.
class FrameReader {
 public:
  // `scratch` of `size` bytes (at least kHeaderSize) must outlive the reader; a reader used by
  // one thread only may share it with others of that thread.
  FrameReader(char* scratch, size_t size) : scratch_(scratch), scratch_size_(size) {}
  ~FrameReader() { Release(); }
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Room to read into: the scratch when nothing is held, else the reader's own storage, sized
  // up to the end of the frame being gathered.
  char* Prepare(size_t* room);
  void Commit(size_t n);
  // kFrame with `f` filled, kNeedMore, or an error (the stream is then unusable). After
  // kNeedMore, header() tells what the frame being gathered announced, once its header is in.
  Parse Next(Frame* f);
  // The checked header of the frame being gathered, or null while fewer than 32 bytes are in.
  const Header* header() const { return have_header_ ? &pending_ : nullptr; }
  // Bytes received and not yet cut into frames.
  size_t buffered() const { return wpos_ - rpos_; }
  // Bytes of memory the reader holds (not counting the scratch).
  size_t capacity() const { return cap_; }
  // Forgets everything held (a new connection).
  void Reset();

 private:
  void Release();
  // Keeps the unread tail of the scratch in own storage.
  void KeepTail();
  const char* data() const { return in_scratch_ ? scratch_ : own_; }

  char* scratch_;
  size_t scratch_size_;
  char* own_ = nullptr;
  size_t cap_ = 0;
  bool in_scratch_ = false;  // the bytes in [rpos_, wpos_) lie in the scratch
  size_t rpos_ = 0;
  size_t wpos_ = 0;
  Header pending_;
  bool have_header_ = false;
};

}  // namespace dpwire
}  // namespace qves
