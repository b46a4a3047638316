// A one-writer, one-reader queue of variable-length records in one shared
// segment.  The writer alone moves the tail, the reader alone moves the head;
// nothing is locked.
//
// Segment: a 128-byte head, then the data area (a multiple of 64 bytes).  A
// record is an 8-byte node header and its payload, taking (len + 71) & ~63
// bytes; a wrap node (type 2) tells the reader that the writer went on at
// offset 0.  At least one 64-byte unit always stays free between tail and head,
// so a full queue never looks empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shmc/shm_alloc.h"

namespace shmc {

struct QueueHead {
  uint64_t magic;        // "Queue\0\0\0"
  uint16_t reserved0;    // 0
  uint16_t version;      // 1
  uint32_t head_size;    // 128
  uint32_t align_size;   // 64
  uint32_t reserved1;    // 0
  uint64_t head_pos;     // next record to read; the reader's
  uint64_t tail_pos;     // where the next record goes; the writer's
  uint64_t create_time;  // seconds since the epoch
  uint64_t data_size;    // a multiple of 64
  uint8_t reserved[72];
};

struct QueueNodeHead {
  uint16_t start_tag;    // 0x9CEC
  uint8_t type;          // 1 record, 2 wrap
  uint8_t reserved;      // 0
  uint32_t len;          // payload length; for a wrap node the bytes to the end of the area
};

static_assert(sizeof(QueueHead) == 128, "queue head is 128 bytes");
static_assert(offsetof(QueueHead, align_size) == 16, "layout");
static_assert(offsetof(QueueHead, head_pos) == 24, "layout");
static_assert(offsetof(QueueHead, tail_pos) == 32, "layout");
static_assert(offsetof(QueueHead, create_time) == 40, "layout");
static_assert(offsetof(QueueHead, data_size) == 48, "layout");
static_assert(sizeof(QueueNodeHead) == 8, "node header is 8 bytes");

constexpr uint16_t kQueueStartTag = 0x9CEC;
constexpr uint8_t kQueueNodeRecord = 1;
constexpr uint8_t kQueueNodeWrap = 2;
constexpr uint32_t kQueueAlign = 64;

// Results of ShmQueue::Pop besides a length.
enum ShmQueueResult {
  kQueueEmpty = -1,     // nothing to read
  kQueueBadNode = -2,   // the node at the head cannot be read
  kQueueTooSmall = -3,  // the buffer is shorter than the record; it stays in place
};

class ShmQueue {
 public:
  ShmQueue();
  ~ShmQueue();
  ShmQueue(const ShmQueue&) = delete;
  ShmQueue& operator=(const ShmQueue&) = delete;

  // Attaches or creates the queue with a data area of at least size bytes
  // (size >= 1024).  A segment that exists is checked and kept as it is.
  bool InitForWrite(const std::string& key, size_t size);
  // Attaches an existing queue.  The reader writes its head position, so the
  // segment is mapped read-write.
  bool InitForRead(const std::string& key);

  // Appends a record; false when it does not fit now.
  bool Push(const void* data, size_t len);

  // The next record, without copying it: its payload inside the segment and its
  // length.  A result other than 0 is one of ShmQueueResult.
  struct Peek {
    const void* data = nullptr;
    uint32_t len = 0;
    uint64_t next_head = 0;
  };
  int ZeroCopyPopPrepare(Peek* peek) const;
  // Consumes the record that ZeroCopyPopPrepare returned.
  void ZeroCopyPopFinish(const Peek& peek);

  // Copies the next record into buf (null: consume it without copying) and
  // consumes it.  Returns its length or one of ShmQueueResult.
  int Pop(void* buf, size_t size);

  bool is_initialized() const { return head_ != nullptr; }
  bool created() const { return shm_.created(); }
  uint64_t data_size() const { return data_size_; }
  const std::string& name() const { return shm_.name(); }

 private:
  bool CheckHead(const char* who) const;

  impl::ShmHandler shm_;
  QueueHead* head_ = nullptr;
  char* data_ = nullptr;
  uint64_t data_size_ = 0;
};

}  // namespace shmc
