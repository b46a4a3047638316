// A ring of time-stamped records in one shared segment: one writer appends,
// any number of readers in other processes follow by sequence number or by
// time stamp without locks.
//
// Segment: 128-byte head, n u32 index words, D bytes of data (a multiple of 8).
// Index word (seq % n) holds the data offset / 8 of the record with that
// sequence number.  A record is a 24-byte head, the payload padded to 8 bytes
// and an 8-byte tail; payload and tail may wrap from the end of the data area
// to its start, a head never does.  The writer keeps 16384 bytes free after
// each push, so a reader that copies a record it just found is rarely raced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shmc/shm_alloc.h"

namespace shmc {

struct SyncBufHead {
  uint64_t magic;          // "SyncBuf\0"
  uint16_t reserved0;      // 0
  uint16_t version;        // 1
  uint32_t head_size;      // 128
  uint64_t next_seq;       // sequence number of the next record
  uint64_t read_pos;       // data offset of the oldest record
  uint64_t write_pos;      // data offset of the next record
  uint64_t create_time;    // seconds since the epoch
  uint64_t index_num;      // n
  uint64_t data_size;      // D
  uint32_t writer_lock;    // kSyncLockReady once writer_mutex is set up, else 0
  uint32_t reserved1;      // 0
  uint64_t writer_mutex[6];  // the writers' process-shared robust mutex
  uint8_t reserved[8];     // 0
};

struct SyncNodeHead {
  uint16_t mark;           // 0x57C0
  uint16_t reserved;
  uint32_t len;            // payload length L
  uint64_t seq;
  uint32_t sec;            // time stamp
  uint32_t usec;
};

struct SyncNodeTail {
  uint16_t mark;           // 0x57C1
  uint16_t reserved;
  uint32_t len;            // L again
};

static_assert(sizeof(SyncBufHead) == 128, "ring head is 128 bytes");
static_assert(offsetof(SyncBufHead, version) == 10, "layout");
static_assert(offsetof(SyncBufHead, head_size) == 12, "layout");
static_assert(offsetof(SyncBufHead, next_seq) == 16, "layout");
static_assert(offsetof(SyncBufHead, read_pos) == 24, "layout");
static_assert(offsetof(SyncBufHead, write_pos) == 32, "layout");
static_assert(offsetof(SyncBufHead, create_time) == 40, "layout");
static_assert(offsetof(SyncBufHead, index_num) == 48, "layout");
static_assert(offsetof(SyncBufHead, data_size) == 56, "layout");
static_assert(offsetof(SyncBufHead, writer_lock) == 64, "layout");
static_assert(offsetof(SyncBufHead, writer_mutex) == 72, "layout");
static_assert(sizeof(SyncNodeHead) == 24, "record head is 24 bytes");
static_assert(offsetof(SyncNodeHead, len) == 4 && offsetof(SyncNodeHead, seq) == 8, "layout");
static_assert(offsetof(SyncNodeHead, sec) == 16 && offsetof(SyncNodeHead, usec) == 20, "layout");
static_assert(sizeof(SyncNodeTail) == 8, "record tail is 8 bytes");

constexpr uint16_t kSyncHeadMark = 0x57C0;
constexpr uint16_t kSyncTailMark = 0x57C1;
// Bytes a record must leave free in the ring (16384 plus a record's overhead).
constexpr uint64_t kSyncReserveBytes = 16416;
// Bytes the writer keeps free after every push.
constexpr uint64_t kSyncMinFree = 16384;
// Bytes before the read position that stay readable while kSyncMinFree are free.
constexpr uint64_t kSyncStaleWindow = 4096;

// States of SyncBufHead::writer_lock ("LOCK" and "INIT" in ASCII; never a
// process id, which an older writer kept there).
constexpr uint32_t kSyncLockReady = 0x4B434F4C;
constexpr uint32_t kSyncLockSetup = 0x54494E49;

// Position of a record: its offset in the data area.
struct SyncIter {
  uint64_t pos = 0;
};

// Time stamp of a record.  Both fields are compared as signed numbers.
struct SyncStamp {
  uint32_t sec = 0;
  uint32_t usec = 0;
};

// What a read tells about the record.
struct SyncMeta {
  uint64_t seq = 0;
  uint32_t sec = 0;
  uint32_t usec = 0;
};

class ShmSyncBuf {
 public:
  ShmSyncBuf();
  ~ShmSyncBuf();
  ShmSyncBuf(const ShmSyncBuf&) = delete;
  ShmSyncBuf& operator=(const ShmSyncBuf&) = delete;

  // Attaches (or creates) the ring with a data area of data_size bytes.
  bool InitForWrite(const std::string& name, size_t data_size);
  // Attaches an existing ring read-only.
  bool InitForRead(const std::string& name);

  // Appends a record, dropping the oldest ones as needed.  Writers of one ring
  // in different processes are serialised by a robust mutex in the head; a
  // writer that dies inside a push stops nobody, and what it left half done
  // is completed or dropped by the next push.
  bool Push(const void* data, size_t len, const SyncStamp& ts);

  bool FindBySeq(uint64_t seq, SyncIter* it) const;
  // The oldest record stamped at or after ts.
  bool FindByTime(const SyncStamp& ts, SyncIter* it) const;
  // 1: a record was read (with *len = 0 only its length is returned), 0: it is
  // the write position, -1: no valid record there, or it was overwritten while
  // it was being copied.
  int Read(const SyncIter& it, SyncMeta* meta, void* buf, size_t* len) const;

  bool IsValidPos(uint64_t pos) const;
  // A copy of the record head at pos; false when pos holds no valid head.
  bool GetSyncNodeHead(uint64_t pos, SyncNodeHead* head) const;

  bool is_initialized() const { return head_ != nullptr; }
  bool created() const { return shm_.created(); }
  const std::string& name() const { return shm_.name(); }
  size_t segment_size() const { return shm_.size(); }
  uint64_t data_size() const { return data_size_; }
  uint64_t index_num() const { return index_num_; }
  uint64_t next_seq() const;
  SyncIter read_iter() const;
  SyncIter write_iter() const;

  // Segment size for a data area of data_size bytes.
  static size_t SegmentSizeFor(size_t data_size);

 private:
  bool CheckHead(const char* who, size_t real_size, bool exact_size) const;
  // Takes the mapped head as this ring's, after checking it when `check` is set.
  bool AdoptHead(SyncBufHead* head, const char* who, bool check, bool exact_size, bool writable);
  bool ValidPos(uint64_t pos, uint64_t rd, uint64_t wr) const;
  bool HeadAt(uint64_t pos, uint64_t rd, uint64_t wr, SyncNodeHead* head) const;
  bool TailAt(uint64_t pos, uint64_t rd, uint64_t wr, uint32_t len) const;
  bool StampAt(uint64_t seq, SyncStamp* ts) const;
  void CopyOut(uint64_t off, void* dst, size_t len) const;
  void CopyIn(uint64_t off, const void* src, size_t len);
  bool PushLocked(const void* data, size_t len, const SyncStamp& ts);
  // Sets up the writers' mutex of a head made without one.
  bool EnsureWriterMutex();
  // Completes or drops the push of a writer that died holding the lock.
  void RepairAfterDeadWriter();
  void* writer_mutex() const { return head_->writer_mutex; }

  impl::ShmHandler shm_;
  SyncBufHead* head_ = nullptr;
  uint32_t* index_ = nullptr;
  char* data_ = nullptr;
  uint64_t data_size_ = 0;
  uint64_t index_num_ = 0;
  bool writable_ = false;
};

}  // namespace shmc
