#include "shmc/shm_queue.h"

#include <time.h>

#include <cstring>

#include "shm_atomic.h"

namespace shmc {

using impl::LoadAcquire;
using impl::StoreRelease;
using Log = impl::Utils<>;

namespace {

constexpr uint16_t kVersion = 1;
constexpr uint32_t kHeadSize = sizeof(QueueHead);
constexpr uint64_t kMaxDataSize = 1ull << 30;

inline uint64_t NodeSize(uint64_t len) { return (len + 71) & ~uint64_t(63); }

uint64_t QueueMagic() { return Log::GenMagic("Queue"); }

}  // namespace

ShmQueue::ShmQueue() = default;
ShmQueue::~ShmQueue() = default;

bool ShmQueue::CheckHead(const char* who) const {
  const QueueHead* h = head_;
  uint64_t magic = LoadAcquire(&h->magic);
  if (magic != QueueMagic()) {
    Log::Log(kLogError, "ShmQueue::%s: bad magic(0x%llx)\n", who, static_cast<unsigned long long>(magic));
    return false;
  }
  if (h->version != kVersion) {
    Log::Log(kLogError, "ShmQueue::%s: bad ver(0x%x)\n", who, h->version);
    return false;
  }
  if (h->head_size != kHeadSize) {
    Log::Log(kLogError, "ShmQueue::%s: bad head_size(%u)\n", who, h->head_size);
    return false;
  }
  if (h->align_size != kQueueAlign) {
    Log::Log(kLogError, "ShmQueue::%s: bad align_size(%u)\n", who, h->align_size);
    return false;
  }
  uint64_t hp = LoadAcquire(&h->head_pos), tp = LoadAcquire(&h->tail_pos), ds = h->data_size;
  if (hp % kQueueAlign || tp % kQueueAlign || ds % kQueueAlign || ds == 0 || ds > kMaxDataSize) {
    Log::Log(kLogError, "ShmQueue::%s: bad alignment(%u,%u,%lu)\n", who, static_cast<unsigned>(hp),
             static_cast<unsigned>(tp), static_cast<unsigned long>(ds));
    return false;
  }
  if (hp >= ds || tp >= ds) {
    Log::Log(kLogError, "ShmQueue::%s: bad head/tail_pos(%u,%u,%lu)\n", who, static_cast<unsigned>(hp),
             static_cast<unsigned>(tp), static_cast<unsigned long>(ds));
    return false;
  }
  // Never trust a data size the mapping cannot hold.
  if (ds + kHeadSize > shm_.size()) {
    Log::Log(kLogError, "ShmQueue::%s: bad shm size(%u)\n", who, static_cast<unsigned>(shm_.size()));
    return false;
  }
  return true;
}

bool ShmQueue::InitForWrite(const std::string& key, size_t size) {
  if (head_ != nullptr) {
    Log::Log(kLogError, "ShmQueue::InitForWrite: already initialized\n");
    return false;
  }
  if (size < 1024 || size > kMaxDataSize) {
    Log::Log(kLogError, "ShmQueue::InitForWrite: invalid buf_size_bytes\n");
    return false;
  }
  const uint64_t ds = (static_cast<uint64_t>(size) + 63) & ~uint64_t(63);
  const size_t seg = static_cast<size_t>(ds + kHeadSize);
  if (!shm_.InitForWrite(key, seg)) {
    Log::Log(kLogError, "ShmQueue::InitForWrite: shm_.InitForWrite(%s, %lu) fail\n", key.c_str(),
             static_cast<unsigned long>(seg));
    return false;
  }
  head_ = static_cast<QueueHead*>(shm_.addr());
  if (shm_.created()) {
    head_->version = kVersion;
    head_->head_size = kHeadSize;
    head_->align_size = kQueueAlign;
    head_->head_pos = 0;
    head_->tail_pos = 0;
    head_->create_time = static_cast<uint64_t>(time(nullptr));
    head_->data_size = ds;
    StoreRelease(&head_->magic, QueueMagic());
  } else if (!CheckHead("InitForWrite")) {
    head_ = nullptr;
    shm_.Reset();
    return false;
  }
  data_size_ = head_->data_size;
  data_ = reinterpret_cast<char*>(head_) + kHeadSize;
  return true;
}

bool ShmQueue::InitForRead(const std::string& key) {
  if (head_ != nullptr) {
    Log::Log(kLogError, "ShmQueue::InitForRead: already initialized\n");
    return false;
  }
  if (!shm_.InitForRead(key, kHeadSize, false)) {
    Log::Log(kLogError, "ShmQueue::InitForRead: shm_.InitForRead(%s, %lu) fail\n", key.c_str(),
             static_cast<unsigned long>(kHeadSize));
    return false;
  }
  head_ = static_cast<QueueHead*>(shm_.addr());
  if (!CheckHead("InitForRead")) {
    head_ = nullptr;
    shm_.Reset();
    return false;
  }
  if (head_->data_size + kHeadSize != shm_.size()) {
    Log::Log(kLogError, "ShmQueue::InitForRead: bad shm size(%u)\n", static_cast<unsigned>(shm_.size()));
    head_ = nullptr;
    shm_.Reset();
    return false;
  }
  data_size_ = head_->data_size;
  data_ = reinterpret_cast<char*>(head_) + kHeadSize;
  return true;
}

bool ShmQueue::Push(const void* data, size_t len) {
  if (head_ == nullptr || (data == nullptr && len != 0)) return false;
  const uint64_t s = data_size_;
  // Compare before rounding so that a huge length cannot wrap around.
  if (len >= s) return false;
  const uint64_t n = NodeSize(len);
  const uint64_t h = LoadAcquire(&head_->head_pos);
  const uint64_t t = head_->tail_pos;
  if (h >= s || t >= s || h % kQueueAlign || t % kQueueAlign) return false;
  uint64_t pos = t;
  if (t < h) {
    if (t + n >= h) return false;
  } else if (t + n >= s) {
    if (n >= h) return false;
    QueueNodeHead wrap = {kQueueStartTag, kQueueNodeWrap, 0, static_cast<uint32_t>(s - t - sizeof(QueueNodeHead))};
    memcpy(data_ + t, &wrap, sizeof(wrap));
    pos = 0;
  }
  QueueNodeHead node = {kQueueStartTag, kQueueNodeRecord, 0, static_cast<uint32_t>(len)};
  memcpy(data_ + pos, &node, sizeof(node));
  if (len > 0) memcpy(data_ + pos + sizeof(node), data, len);
  StoreRelease(&head_->tail_pos, pos + n);
  return true;
}

int ShmQueue::ZeroCopyPopPrepare(Peek* peek) const {
  if (head_ == nullptr) return kQueueBadNode;
  const uint64_t s = data_size_;
  const uint64_t h = head_->head_pos;
  const uint64_t t = LoadAcquire(&head_->tail_pos);
  if (h == t) return kQueueEmpty;
  if (h >= s || t >= s || h % kQueueAlign || t % kQueueAlign) return kQueueBadNode;
  uint64_t pos = h;
  QueueNodeHead node;
  memcpy(&node, data_ + pos, sizeof(node));
  if (node.start_tag != kQueueStartTag) {
    Log::Log(kLogError, "ShmQueue::ZeroCopyPopPrepare: bad start-tag(%hu) at %lu\n", node.start_tag,
             static_cast<unsigned long>(pos));
    return kQueueBadNode;
  }
  if (node.type == kQueueNodeWrap) {
    if (t == 0) {
      Log::Log(kLogError, "ShmQueue::ZeroCopyPopPrepare: tail_pos at 0 again\n");
      return kQueueBadNode;
    }
    pos = 0;
    memcpy(&node, data_, sizeof(node));
    if (node.start_tag != kQueueStartTag) {
      Log::Log(kLogError, "ShmQueue::ZeroCopyPopPrepare: bad start-tag(%hu) @%lu\n", node.start_tag,
               static_cast<unsigned long>(pos));
      return kQueueBadNode;
    }
  }
  if (node.type != kQueueNodeRecord) {
    Log::Log(kLogError, "ShmQueue::ZeroCopyPopPrepare: bad node type(%hhu) @%lu\n", node.type,
             static_cast<unsigned long>(pos));
    return kQueueBadNode;
  }
  const uint64_t end = pos + NodeSize(node.len);  // 64-bit: no wrap for any u32 length
  const uint64_t limit = (t >= pos) ? t : s - kQueueAlign;
  if (end > limit) {
    Log::Log(kLogError, "ShmQueue::ZeroCopyPopPrepare: bad node len(%u) pos(%lu,%lu,%lu)\n", node.len,
             static_cast<unsigned long>(pos), static_cast<unsigned long>(h), static_cast<unsigned long>(t));
    return kQueueBadNode;
  }
  peek->data = data_ + pos + sizeof(QueueNodeHead);
  peek->len = node.len;
  peek->next_head = end;
  return 0;
}

void ShmQueue::ZeroCopyPopFinish(const Peek& peek) {
  if (head_ == nullptr) return;
  StoreRelease(&head_->head_pos, peek.next_head >= data_size_ ? 0 : peek.next_head);
}

int ShmQueue::Pop(void* buf, size_t size) {
  Peek peek;
  int rc = ZeroCopyPopPrepare(&peek);
  if (rc != 0) return rc;
  if (buf != nullptr && size < peek.len) return kQueueTooSmall;
  if (buf != nullptr && peek.len > 0) memcpy(buf, peek.data, peek.len);
  ZeroCopyPopFinish(peek);
  return static_cast<int>(peek.len);
}

}  // namespace shmc
