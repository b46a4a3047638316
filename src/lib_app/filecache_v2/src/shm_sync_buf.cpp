#include "shmc/shm_sync_buf.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "shm_atomic.h"

namespace shmc {

using impl::FenceAcquire;
using impl::FenceRelease;
using impl::LoadAcquire;
using impl::LoadRelaxed;
using impl::StoreRelaxed;
using impl::StoreRelease;
using Log = impl::Utils<>;

namespace {

constexpr uint16_t kVersion = 1;
constexpr uint32_t kHeadSize = sizeof(SyncBufHead);
constexpr int kMaxDrops = 523;
// Largest data area accepted; keeps every size and offset well inside 32 bits.
constexpr uint64_t kMaxDataSize = 1ull << 30;
// Milliseconds a writer waits for another to finish setting up the writers'
// mutex before it takes the set-up over (the other one died meanwhile).
constexpr int kLockSetupWaitMs = 1000;

static_assert(sizeof(pthread_mutex_t) <= sizeof(SyncBufHead::writer_mutex) && alignof(pthread_mutex_t) <= 8,
              "the writers' mutex fits the reserved head bytes");

inline uint64_t Round8(uint64_t v) { return (v + 7) & ~uint64_t(7); }

// x modulo d for x below 2d, without the division that `%` costs on every
// push and read.
inline uint64_t Wrap(uint64_t x, uint64_t d) { return x >= d ? x - d : x; }

inline bool StampBefore(const SyncStamp& a, const SyncStamp& b) {
  int32_t as = static_cast<int32_t>(a.sec), bs = static_cast<int32_t>(b.sec);
  if (as != bs) return as < bs;
  return static_cast<int32_t>(a.usec) < static_cast<int32_t>(b.usec);
}

uint64_t SyncMagic() { return Log::GenMagic("SyncBuf"); }

}  // namespace

ShmSyncBuf::ShmSyncBuf() = default;
ShmSyncBuf::~ShmSyncBuf() = default;

size_t ShmSyncBuf::SegmentSizeFor(size_t data_size) {
  uint64_t d = Round8(data_size);
  uint64_t n = ((static_cast<uint64_t>(data_size) + 7) / 32 + 1) & ~uint64_t(1);
  return static_cast<size_t>(d + 4 * n + kHeadSize);
}

bool ShmSyncBuf::CheckHead(const char* who, size_t real_size, bool exact_size) const {
  uint64_t magic = LoadAcquire(&head_->magic);
  if (magic != SyncMagic()) {
    Log::Log(kLogError, "ShmSyncBuf::%s: bad magic(0x%llx)", who, static_cast<unsigned long long>(magic));
    return false;
  }
  if (head_->version != kVersion) {
    Log::Log(kLogError, "ShmSyncBuf::%s: bad ver(0x%x)", who, head_->version);
    return false;
  }
  if (head_->head_size != kHeadSize) {
    Log::Log(kLogError, "ShmSyncBuf::%s: bad head_size(%u)", who, head_->head_size);
    return false;
  }
  // The sizes in the head decide every offset that follows: they must describe
  // exactly the segment that is mapped.
  uint64_t d = head_->data_size, n = head_->index_num;
  bool sane = d >= 24 && d % 8 == 0 && d <= kMaxDataSize && n > 0 && n <= kMaxDataSize;
  if (!sane || (exact_size ? d + 4 * n + kHeadSize != real_size : d + 4 * n + kHeadSize > real_size)) {
    Log::Log(kLogError, "ShmSyncBuf::%s: bad shm size(%u)", who, static_cast<unsigned>(real_size));
    return false;
  }
  return true;
}

bool ShmSyncBuf::InitForWrite(const std::string& name, size_t size) {
  if (head_ != nullptr) {
    Log::Log(kLogError, "ShmSyncBuf::InitForWrite: already initialized");
    return false;
  }
  if (size == 0 || size > kMaxDataSize) {
    Log::Log(kLogError, "ShmSyncBuf::InitForWrite: bad size(%lu)", static_cast<unsigned long>(size));
    return false;
  }
  const uint64_t d = Round8(size);
  const uint64_t n = ((static_cast<uint64_t>(size) + 7) / 32 + 1) & ~uint64_t(1);
  const size_t seg = SegmentSizeFor(size);
  if (n == 0 || !shm_.InitForWrite(name, seg)) {
    Log::Log(kLogError, "ShmSyncBuf::InitForWrite: shm_.InitForWrite(%s, %lu) fail", name.c_str(),
             static_cast<unsigned long>(seg));
    shm_.Reset();
    return false;
  }
  auto* head = static_cast<SyncBufHead*>(shm_.addr());
  if (shm_.created()) {
    uint64_t now = static_cast<uint64_t>(time(nullptr));
    head->reserved0 = 0;
    head->version = kVersion;
    head->head_size = kHeadSize;
    head->next_seq = now << 32;
    head->read_pos = 0;
    head->write_pos = 0;
    head->create_time = now;
    head->index_num = n;
    head->data_size = d;
    if (impl::RobustLock::Init(head->writer_mutex)) head->writer_lock = kSyncLockReady;
    // The magic goes last: a process that attaches meanwhile waits for it.
    StoreRelease(&head->magic, SyncMagic());
  } else {
    // A writer that created the segment an instant ago may still be filling
    // in the head.
    for (int i = 0; i < 100 && LoadAcquire(&head->magic) == 0; ++i) usleep(2000);
  }
  if (!AdoptHead(head, "InitForWrite", !shm_.created(), false, true)) return false;
  if (!EnsureWriterMutex()) {
    Log::Log(kLogError, "ShmSyncBuf::InitForWrite: cannot set up the writers' lock");
    head_ = nullptr;
    shm_.Reset();
    return false;
  }
  return true;
}

bool ShmSyncBuf::EnsureWriterMutex() {
  for (int waited = 0;; ++waited) {
    uint32_t state = LoadAcquire(&head_->writer_lock);
    if (state == kSyncLockReady) return true;
    // 0 or a process id (a head made by a writer without the mutex), or a
    // set-up that never finished: set the mutex up here.
    if (state != kSyncLockSetup || waited >= kLockSetupWaitMs) {
      if (!__atomic_compare_exchange_n(&head_->writer_lock, &state, kSyncLockSetup, false, __ATOMIC_ACQUIRE,
                                       __ATOMIC_RELAXED))
        continue;
      if (!impl::RobustLock::Init(writer_mutex())) {
        StoreRelease(&head_->writer_lock, 0u);
        return false;
      }
      StoreRelease(&head_->writer_lock, kSyncLockReady);
      return true;
    }
    usleep(1000);
  }
}

bool ShmSyncBuf::AdoptHead(SyncBufHead* head, const char* who, bool check, bool exact_size,
                           bool writable) {
  head_ = head;
  if (check && !CheckHead(who, shm_.size(), exact_size)) {
    head_ = nullptr;
    shm_.Reset();
    return false;
  }
  data_size_ = head_->data_size;
  index_num_ = head_->index_num;
  index_ = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(head_) + kHeadSize);
  data_ = reinterpret_cast<char*>(index_) + 4 * index_num_;
  writable_ = writable;
  return true;
}

bool ShmSyncBuf::InitForRead(const std::string& name) {
  if (head_ != nullptr) {
    Log::Log(kLogError, "ShmSyncBuf::InitForRead: already initialized");
    return false;
  }
  if (!shm_.InitForRead(name, kHeadSize, true)) {
    Log::Log(kLogError, "ShmSyncBuf::InitForRead: shm_.InitForRead(%s, %lu) fail", name.c_str(),
             static_cast<unsigned long>(kHeadSize));
    return false;
  }
  return AdoptHead(static_cast<SyncBufHead*>(shm_.addr()), "InitForRead", true, true, false);
}

uint64_t ShmSyncBuf::next_seq() const { return head_ ? LoadAcquire(&head_->next_seq) : 0; }

SyncIter ShmSyncBuf::read_iter() const {
  SyncIter it;
  if (head_) it.pos = LoadAcquire(&head_->read_pos);
  return it;
}

SyncIter ShmSyncBuf::write_iter() const {
  SyncIter it;
  if (head_) it.pos = LoadAcquire(&head_->write_pos);
  return it;
}

void ShmSyncBuf::CopyOut(uint64_t off, void* dst, size_t len) const {
  size_t first = static_cast<size_t>(std::min<uint64_t>(len, data_size_ - off));
  memcpy(dst, data_ + off, first);
  if (first < len) memcpy(static_cast<char*>(dst) + first, data_, len - first);
}

void ShmSyncBuf::CopyIn(uint64_t off, const void* src, size_t len) {
  size_t first = static_cast<size_t>(std::min<uint64_t>(len, data_size_ - off));
  memcpy(data_ + off, src, first);
  if (first < len) memcpy(data_, static_cast<const char*>(src) + first, len - first);
}

bool ShmSyncBuf::ValidPos(uint64_t pos, uint64_t rd, uint64_t wr) const {
  const uint64_t d = data_size_;
  if (rd >= d || wr >= d || pos >= d) {
    Log::Log(kLogDebug, "IsValidPos 1");
    return false;
  }
  uint64_t start = rd;
  uint64_t free_bytes = Wrap(d + rd - wr - 1, d);
  if (free_bytes >= kSyncMinFree) start = Wrap(rd + d - kSyncStaleWindow, d);
  if (wr < start) {
    if (pos >= start || pos < wr) return true;
    Log::Log(kLogDebug, "IsValidPos 2");
    return false;
  }
  if (start <= pos && pos < wr) return true;
  Log::Log(kLogDebug, "IsValidPos 3");
  return false;
}

bool ShmSyncBuf::IsValidPos(uint64_t pos) const {
  if (head_ == nullptr) return false;
  return ValidPos(pos, LoadAcquire(&head_->read_pos), LoadAcquire(&head_->write_pos));
}

bool ShmSyncBuf::HeadAt(uint64_t pos, uint64_t rd, uint64_t wr, SyncNodeHead* head) const {
  if (!ValidPos(pos, rd, wr)) return false;
  if (pos % 8 != 0 || data_size_ - pos < sizeof(SyncNodeHead)) {
    Log::Log(kLogDebug, "GetSyncNodeHead 1");
    return false;
  }
  memcpy(head, data_ + pos, sizeof(*head));
  if (head->mark != kSyncHeadMark) {
    Log::Log(kLogDebug, "GetSyncNodeHead 2");
    return false;
  }
  return true;
}

bool ShmSyncBuf::GetSyncNodeHead(uint64_t pos, SyncNodeHead* head) const {
  if (head_ == nullptr) return false;
  return HeadAt(pos, LoadAcquire(&head_->read_pos), LoadAcquire(&head_->write_pos), head);
}

bool ShmSyncBuf::TailAt(uint64_t pos, uint64_t rd, uint64_t wr, uint32_t len) const {
  if (!ValidPos(pos, rd, wr) || pos % 8 != 0 || data_size_ - pos < sizeof(SyncNodeTail)) return false;
  SyncNodeTail tail;
  memcpy(&tail, data_ + pos, sizeof(tail));
  return tail.mark == kSyncTailMark && tail.len == len;
}

bool ShmSyncBuf::Push(const void* data, size_t len, const SyncStamp& ts) {
  if (head_ == nullptr || !writable_ || (data == nullptr && len != 0)) return false;
  switch (impl::RobustLock::Lock(writer_mutex())) {
    case impl::RobustLock::kLocked:
      break;
    case impl::RobustLock::kOwnerDied:
      Log::Log(kLogWarning, "ShmSyncBuf::Push: a writer died inside a push, ring repaired");
      RepairAfterDeadWriter();
      impl::RobustLock::MarkConsistent(writer_mutex());
      break;
    default:
      Log::Log(kLogError, "ShmSyncBuf::Push: writer lock unusable");
      return false;
  }
  bool ok = PushLocked(data, len, ts);
  impl::RobustLock::Unlock(writer_mutex());
  return ok;
}

void ShmSyncBuf::RepairAfterDeadWriter() {
  // A push writes its record into free space that no reader takes for valid,
  // then publishes it with three stores: index word, next sequence number,
  // write position.  Only a death between the last two leaves something to
  // mend: readers would wait for a sequence number that never shows.  Finish
  // that push when its record is whole, else take the number back.
  const uint64_t d = data_size_;
  const uint64_t seq = LoadRelaxed(&head_->next_seq);
  const uint64_t wr = LoadRelaxed(&head_->write_pos);
  if (wr >= d || wr % 8 != 0 || d - wr < sizeof(SyncNodeHead)) return;
  SyncNodeHead h;
  memcpy(&h, data_ + wr, sizeof(h));
  if (h.mark != kSyncHeadMark || h.seq != seq - 1) return;  // nothing published past the write position
  const uint64_t a = Round8(h.len);
  bool whole = h.len <= d && a + kSyncReserveBytes <= d;
  if (whole) {
    SyncNodeTail t;
    memcpy(&t, data_ + (wr + sizeof(h) + a) % d, sizeof(t));
    whole = t.mark == kSyncTailMark && t.len == h.len &&
            LoadRelaxed(&index_[h.seq % index_num_]) == static_cast<uint32_t>(wr / 8);
  }
  if (!whole) {
    StoreRelease(&head_->next_seq, seq - 1);
    return;
  }
  uint64_t nwr = (wr + a + 32) % d;
  if (d - nwr < sizeof(SyncNodeHead)) nwr = 0;
  StoreRelease(&head_->write_pos, nwr);
}

bool ShmSyncBuf::PushLocked(const void* data, size_t len, const SyncStamp& ts) {
  const uint64_t d = data_size_;
  // Compare before rounding so that a huge length cannot wrap around.
  if (len > d) return false;
  const uint64_t a = Round8(len);
  if (d < a + kSyncReserveBytes) return false;

  uint64_t rd = LoadRelaxed(&head_->read_pos);
  const uint64_t wr = LoadRelaxed(&head_->write_pos);
  if (rd >= d || wr >= d) return false;
  bool room = false;
  for (int i = 0; i < kMaxDrops; ++i) {
    uint64_t free_bytes = Wrap(d + rd - wr - 1, d);
    if (free_bytes >= a + kSyncReserveBytes) {
      room = true;
      break;
    }
    if (rd == wr) return false;
    SyncNodeHead old;
    if (!HeadAt(rd, rd, wr, &old)) return false;
    uint64_t size = Round8(old.len) + 32;
    if (Wrap(wr + d - rd, d) < size) return false;
    rd = Wrap(rd + size, d);
    if (d - rd < sizeof(SyncNodeHead)) rd = 0;
    StoreRelaxed(&head_->read_pos, rd);
  }
  if (!room) return false;
  // The next push of a full ring starts by reading the oldest record's head,
  // written a whole ring ago and long out of the cache: fetch it while this
  // push copies its payload.
  __builtin_prefetch(data_ + rd);
  // Readers that see any byte written below also see the read position moved
  // past the records it overwrites.
  FenceRelease();

  if (wr % 8 != 0 || wr >= d || d - wr < sizeof(SyncNodeHead)) return false;
  const uint64_t seq = LoadRelaxed(&head_->next_seq);
  SyncNodeHead h;
  h.mark = kSyncHeadMark;
  h.reserved = 0;
  h.len = static_cast<uint32_t>(len);
  h.seq = seq;
  h.sec = ts.sec;
  h.usec = ts.usec;
  memcpy(data_ + wr, &h, sizeof(h));
  uint64_t off = Wrap(wr + sizeof(h), d);
  if (len > 0) CopyIn(off, data, len);
  if (a > len) {
    static const char kZero[8] = {0};
    CopyIn(Wrap(off + len, d), kZero, static_cast<size_t>(a - len));
  }
  uint64_t tail_pos = Wrap(wr + sizeof(h) + a, d);
  if (tail_pos % 8 != 0) return false;
  SyncNodeTail t;
  t.mark = kSyncTailMark;
  t.reserved = 0;
  t.len = static_cast<uint32_t>(len);
  memcpy(data_ + tail_pos, &t, sizeof(t));

  // Publish: the record is complete before any of these changes.
  StoreRelease(&index_[seq % index_num_], static_cast<uint32_t>(wr / 8));
  StoreRelease(&head_->next_seq, seq + 1);
  uint64_t nwr = Wrap(wr + a + 32, d);
  if (d - nwr < sizeof(SyncNodeHead)) nwr = 0;
  StoreRelease(&head_->write_pos, nwr);
  return true;
}

bool ShmSyncBuf::FindBySeq(uint64_t seq, SyncIter* it) const {
  if (head_ == nullptr) return false;
  uint64_t pos = static_cast<uint64_t>(LoadAcquire(&index_[seq % index_num_])) * 8;
  SyncNodeHead h;
  if (!GetSyncNodeHead(pos, &h)) {
    Log::Log(kLogWarning, "ShmSyncBuf::FindBySeq: GetSyncNodeHead for seq(0x%llx) fail",
             static_cast<unsigned long long>(seq));
    return false;
  }
  if (h.seq != seq) {
    Log::Log(kLogWarning, "ShmSyncBuf::FindBySeq: bad seq(0x%llx) fail", static_cast<unsigned long long>(seq));
    return false;
  }
  it->pos = pos;
  return true;
}

bool ShmSyncBuf::StampAt(uint64_t seq, SyncStamp* ts) const {
  SyncIter it;
  SyncNodeHead h;
  if (!FindBySeq(seq, &it) || !GetSyncNodeHead(it.pos, &h) || h.seq != seq) return false;
  ts->sec = h.sec;
  ts->usec = h.usec;
  return true;
}

bool ShmSyncBuf::FindByTime(const SyncStamp& ts, SyncIter* it) const {
  if (head_ == nullptr) return false;
  SyncNodeHead oldest;
  if (!GetSyncNodeHead(LoadAcquire(&head_->read_pos), &oldest)) return false;
  uint64_t lo = oldest.seq;
  uint64_t hi = LoadAcquire(&head_->next_seq) - 1;
  if (hi < lo) return false;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    SyncStamp s;
    if (StampAt(mid, &s) && !StampBefore(s, ts)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  SyncStamp s;
  if (!StampAt(hi, &s) || StampBefore(s, ts)) return false;
  return FindBySeq(hi, it);
}

int ShmSyncBuf::Read(const SyncIter& it, SyncMeta* meta, void* buf, size_t* len) const {
  if (head_ == nullptr || len == nullptr) return -1;
  const uint64_t rd = LoadAcquire(&head_->read_pos);
  const uint64_t wr = LoadAcquire(&head_->write_pos);
  const uint64_t pos = it.pos;
  if (pos == wr) {
    if (meta != nullptr) {
      meta->seq = LoadAcquire(&head_->next_seq);
      meta->sec = 0;
      meta->usec = 0;
    }
    return 0;
  }
  SyncNodeHead h;
  if (!HeadAt(pos, rd, wr, &h)) {
    Log::Log(kLogWarning, "ShmSyncBuf::Read: GetSyncNodeHead(%llu) fail", static_cast<unsigned long long>(pos));
    return -1;
  }
  const uint64_t d = data_size_;
  const uint64_t a = Round8(h.len);
  if (Wrap(wr + d - pos, d) < a + 32) {
    Log::Log(kLogWarning, "ShmSyncBuf::Read: bad node size");
    return -1;
  }
  const uint64_t tail_pos = Wrap(pos + sizeof(SyncNodeHead) + a, d);
  if (*len != 0 && !TailAt(tail_pos, rd, wr, h.len)) {
    Log::Log(kLogWarning, "ShmSyncBuf::Read: GetSyncNodeTail(%llu) fail", static_cast<unsigned long long>(tail_pos));
    return -1;
  }
  size_t n = static_cast<size_t>(std::min<uint64_t>(*len, h.len));
  if (n > 0) {
    if (buf == nullptr) return -1;
    CopyOut(Wrap(pos + sizeof(SyncNodeHead), d), buf, n);
  }
  // The writer may have dropped and overwritten the record meanwhile: check
  // again that it is still in the readable part and still the same record.
  FenceAcquire();
  const uint64_t rd2 = LoadAcquire(&head_->read_pos);
  const uint64_t wr2 = LoadAcquire(&head_->write_pos);
  SyncNodeHead h2;
  if (!HeadAt(pos, rd2, wr2, &h2) || h2.seq != h.seq || h2.len != h.len || h2.sec != h.sec ||
      h2.usec != h.usec || (n > 0 && !TailAt(tail_pos, rd2, wr2, h.len))) {
    Log::Log(kLogWarning, "ShmSyncBuf::Read: node(%llu) overwritten while reading",
             static_cast<unsigned long long>(pos));
    return -1;
  }
  if (meta != nullptr) {
    meta->seq = h.seq;
    meta->sec = h.sec;
    meta->usec = h.usec;
  }
  *len = (*len == 0) ? h.len : n;
  return 1;
}

}  // namespace shmc
