#include "shmc/shm_hash_map.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qves/crypto.h"
#include "shm_atomic.h"

namespace shmc {

using impl::FenceAcquire;
using impl::LoadAcquire;
using impl::LoadRelaxed;
using impl::StoreRelaxed;
using impl::StoreRelease;
using Log = impl::Utils<>;

namespace {

constexpr uint16_t kVersion = 1;
constexpr uint32_t kHashHeadSize = sizeof(HashTableHead);
constexpr uint32_t kLinkHeadSize = sizeof(LinkTableHead);
constexpr uint32_t kMaxCapacity = 42949672;
// Largest link-table segment accepted; keeps offsets inside 32 bits.
constexpr uint64_t kMaxLinkSegment = 1ull << 31;
constexpr int kReadAttempts = 64;

uint64_t HashMagic() { return Log::GenMagic("HashTab2"); }
uint64_t LinkMagic() { return Log::GenMagic("LinkTab"); }

bool IsPrime(uint32_t v) {
  if (v < 2) return false;
  if (v % 2 == 0) return v == 2;
  for (uint32_t d = 3; static_cast<uint64_t>(d) * d <= v; d += 2) {
    if (v % d == 0) return false;
  }
  return true;
}

uint32_t LargestPrimeAtMost(uint32_t v) {
  while (v > 2 && !IsPrime(v)) --v;
  return v;
}

// The system's CRC-32, started from its value for empty input.
uint32_t Crc32(const void* data, size_t len) {
  static const uint32_t kEmpty = qves::MyCrc32::crc32_my(0, "", 0);
  return qves::MyCrc32::crc32_my(kEmpty, data, len);
}

inline link_buf_t Unpack(uint64_t v) {
  link_buf_t r;
  r.idx = static_cast<uint32_t>(v);
  r.id = static_cast<uint32_t>(v >> 32);
  return r;
}

inline uint64_t Pack(const link_buf_t& r) { return static_cast<uint64_t>(r.id) << 32 | r.idx; }

}  // namespace

// ---------------------------------------------------------------- hash table

ShmHashTable::ShmHashTable() = default;
ShmHashTable::~ShmHashTable() = default;

uint32_t ShmHashTable::BuildRows(uint32_t first_row, uint32_t ratio, uint32_t limit, uint32_t* primes,
                                 uint32_t* starts, uint32_t* node_sum, uint32_t* capacity) {
  uint64_t bound = first_row, sum = 0, cap = 0;
  uint32_t rows = 0;
  limit = std::min(limit, kMaxHashRows);
  while (bound > 1 && rows < limit) {
    primes[rows] = LargestPrimeAtMost(static_cast<uint32_t>(bound));
    starts[rows] = static_cast<uint32_t>(sum);
    sum += bound;
    cap += primes[rows];
    ++rows;
    bound = bound * ratio / 100;
    if (sum > 0xFFFFFFFFull) break;
  }
  *node_sum = static_cast<uint32_t>(std::min<uint64_t>(sum, 0xFFFFFFFFull));
  *capacity = static_cast<uint32_t>(std::min<uint64_t>(cap, 0xFFFFFFFFull));
  return rows;
}

bool ShmHashTable::PlanRows(uint32_t capacity, uint32_t* first_row, uint32_t* rows) {
  if (capacity == 0 || capacity > kMaxCapacity) return false;
  uint64_t widened;
  if (capacity < 50) {
    widened = 100;
  } else if (capacity < 1000) {
    widened = uint64_t(capacity) * 2;
  } else if (capacity < 10000) {
    widened = uint64_t(capacity) * 3 / 2;
  } else {
    widened = uint64_t(capacity) * 5 / 4;
  }
  *first_row = static_cast<uint32_t>(widened * 40 / 100);
  uint32_t primes[kMaxHashRows], starts[kMaxHashRows], sum, cap;
  uint32_t r = BuildRows(*first_row, kHashRowRatio, kMaxHashRows, primes, starts, &sum, &cap);
  uint32_t limit = static_cast<uint32_t>(std::sqrt(9.0 * r));
  *rows = limit < r ? limit : kMaxHashRows;
  return true;
}

bool ShmHashTable::InitForWrite(const std::string& name, uint32_t capacity) {
  if (head_ != nullptr) {
    Log::Log(kLogError, "ShmHashTable::InitForWrite: already initialized");
    return false;
  }
  uint32_t b0 = 0, limit = 0;
  if (!PlanRows(capacity, &b0, &limit)) {
    Log::Log(kLogError, "ShmHashTable::InitForWrite: bad capacity");
    return false;
  }
  uint32_t r = BuildRows(b0, kHashRowRatio, limit, rows_, starts_, &node_num_, &capacity_);
  row_num_ = r;
  Log::Log(kLogInfo, "ShmHashTable::InitForWrite: rows=%lu nodes=%lu cap=%lu", static_cast<unsigned long>(r),
           static_cast<unsigned long>(node_num_), static_cast<unsigned long>(capacity_));
  const size_t seg = kHashHeadSize + static_cast<size_t>(16) * node_num_;
  if (!shm_.InitForWrite(name, seg)) {
    Log::Log(kLogError, "ShmHashTable::InitForWrite: shm init(%s, %lu) fail", name.c_str(),
             static_cast<unsigned long>(seg));
    return false;
  }
  auto* h = static_cast<HashTableHead*>(shm_.addr());
  if (shm_.created()) {
    h->version = kVersion;
    h->head_size = kHashHeadSize;
    h->node_size = sizeof(HTNode);
    h->node_num = node_num_;
    h->first_row_size = b0;
    h->row_size_ratio = kHashRowRatio;
    h->row_num = r;
    h->max_row_used = 0;
    h->create_time = static_cast<uint64_t>(time(nullptr));
    StoreRelease(&h->magic, HashMagic());
  } else {
    for (int i = 0; i < 100 && LoadAcquire(&h->magic) == 0; ++i) usleep(2000);
    const char* bad = nullptr;
    unsigned val = 0;
    uint64_t magic = LoadAcquire(&h->magic);
    if (magic != HashMagic()) {
      Log::Log(kLogError, "ShmHashTable::InitForWrite: bad magic(0x%llx)", static_cast<unsigned long long>(magic));
      shm_.Reset();
      return false;
    }
    if (h->version != kVersion) bad = "ver(0x%x)", val = h->version;
    else if (h->head_size != kHashHeadSize) bad = "head_size(%u)", val = h->head_size;
    else if (h->node_size != sizeof(HTNode)) bad = "node_size(%u)", val = h->node_size;
    else if (h->node_num != node_num_ || seg > shm_.size()) bad = "node_num(%u)", val = h->node_num;
    else if (h->first_row_size != b0) bad = "first_row_size(%u)", val = h->first_row_size;
    else if (h->row_size_ratio != kHashRowRatio) bad = "row_size_ratio(%u)", val = h->row_size_ratio;
    else if (h->row_num != r) bad = "row_num(%u)", val = h->row_num;
    if (bad != nullptr) {
      char fmt[96];
      snprintf(fmt, sizeof(fmt), "ShmHashTable::InitForWrite: bad %s", bad);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      Log::Log(kLogError, fmt, val);
#pragma GCC diagnostic pop
      shm_.Reset();
      return false;
    }
  }
  head_ = h;
  nodes_ = reinterpret_cast<HTNode*>(reinterpret_cast<char*>(h) + kHashHeadSize);
  return true;
}

bool ShmHashTable::InitForRead(const std::string& name) {
  if (head_ != nullptr) {
    Log::Log(kLogError, "ShmHashTable::InitForRead: already initialized");
    return false;
  }
  if (!shm_.InitForRead(name, kHashHeadSize, true)) {
    Log::Log(kLogError, "ShmHashTable::InitForRead: shm init(%s, %lu) fail", name.c_str(),
             static_cast<unsigned long>(kHashHeadSize));
    return false;
  }
  auto* h = static_cast<HashTableHead*>(shm_.addr());
  uint64_t magic = LoadAcquire(&h->magic);
  bool ok = false;
  if (magic != HashMagic()) {
    Log::Log(kLogError, "ShmHashTable::InitForRead: bad magic(0x%llx)", static_cast<unsigned long long>(magic));
  } else if (h->version != kVersion) {
    Log::Log(kLogError, "ShmHashTable::InitForRead: bad ver(0x%x)", h->version);
  } else if (h->head_size != kHashHeadSize) {
    Log::Log(kLogError, "ShmHashTable::InitForRead: bad head_size(%u)", h->head_size);
  } else if (h->node_size != sizeof(HTNode)) {
    Log::Log(kLogError, "ShmHashTable::InitForRead: bad node_size(%u)", h->node_size);
  } else if (kHashHeadSize + uint64_t(16) * h->node_num != shm_.size()) {
    Log::Log(kLogError, "ShmHashTable::InitForRead: bad shm size(%u)", static_cast<unsigned>(shm_.size()));
  } else {
    uint32_t limit = h->row_num;
    uint32_t r = 0;
    if (limit <= kMaxHashRows && h->row_size_ratio < 100) {
      r = BuildRows(h->first_row_size, h->row_size_ratio, limit, rows_, starts_, &node_num_, &capacity_);
    }
    if (r != h->row_num || r == 0) {
      Log::Log(kLogError, "ShmHashTable::InitForRead: bad row_num(%u)", h->row_num);
    } else if (node_num_ != h->node_num) {
      Log::Log(kLogError, "ShmHashTable::InitForRead: bad node_num(%u)", h->node_num);
    } else {
      row_num_ = r;
      ok = true;
    }
  }
  if (!ok) {
    shm_.Reset();
    return false;
  }
  head_ = h;
  nodes_ = reinterpret_cast<HTNode*>(reinterpret_cast<char*>(h) + kHashHeadSize);
  return true;
}

void ShmHashTable::NoteRowUsed(uint32_t row) {
  if (head_ != nullptr && row > head_->max_row_used) head_->max_row_used = row;
}

// ---------------------------------------------------------------- link table

ShmLinkTable::ShmLinkTable() = default;
ShmLinkTable::~ShmLinkTable() = default;

uint32_t ShmLinkTable::free_blocks() const { return head_ ? LoadRelaxed(&head_->free_node_num) : 0; }
uint32_t ShmLinkTable::used_buffers() const { return head_ ? LoadRelaxed(&head_->used_buf_num) : 0; }
uint64_t ShmLinkTable::total_bytes() const { return head_ ? LoadRelaxed(&head_->total_bytes) : 0; }

uint64_t ShmLinkTable::BlocksFor(uint64_t len) const {
  if (block_size_ <= 8 || len > ~uint64_t(0) - block_size_) return ~uint64_t(0);
  return (len + block_size_ - 1) / (block_size_ - 8);
}

bool ShmLinkTable::HasRoomFor(size_t len) const {
  return head_ != nullptr && free_blocks() >= BlocksFor(len);
}

uint64_t ShmLinkTable::max_value_len() const {
  if (block_num_ < 2) return 0;
  return uint64_t(block_num_ - 1) * (block_size_ - 8) - 8;
}

bool ShmLinkTable::CountFree(uint32_t* count) const {
  uint32_t n = 0;
  uint32_t idx = head_->free_head;
  while (idx != 0) {
    if (idx >= block_num_ || n >= block_num_) return false;
    ++n;
    idx = reinterpret_cast<const LinkBlockHead*>(block(idx))->next;
  }
  *count = n;
  return true;
}

bool ShmLinkTable::InitForWrite(const std::string& name, uint32_t user_block_size, uint32_t user_block_count) {
  if (head_ != nullptr) {
    Log::Log(kLogError, "ShmLinkTable::InitForWrite: already initialized");
    return false;
  }
  const uint64_t k = uint64_t(user_block_size) + 8, m = uint64_t(user_block_count) + 1;
  if (user_block_size <= 7 || user_block_count == 0 || kLinkHeadSize + m * k > kMaxLinkSegment) {
    Log::Log(kLogError, "ShmLinkTable::InitForWrite: invalid user_node parma");
    return false;
  }
  const size_t seg = static_cast<size_t>(kLinkHeadSize + m * k);
  if (!shm_.InitForWrite(name, seg)) {
    Log::Log(kLogError, "ShmLinkTable::InitForWrite: shm init(%s, %lu) fail", name.c_str(),
             static_cast<unsigned long>(seg));
    return false;
  }
  auto* h = static_cast<LinkTableHead*>(shm_.addr());
  head_ = h;
  blocks_ = reinterpret_cast<char*>(h) + kLinkHeadSize;
  block_size_ = static_cast<uint32_t>(k);
  block_num_ = static_cast<uint32_t>(m);
  if (shm_.created()) {
    for (uint32_t i = 1; i < block_num_; ++i) {
      auto* b = reinterpret_cast<LinkBlockHead*>(block(i));
      b->next = (i + 1 < block_num_) ? i + 1 : 0;
      b->id = 0;
    }
    h->version = kVersion;
    h->head_size = kLinkHeadSize;
    h->node_size = block_size_;
    h->node_num = block_num_;
    h->free_head = 1;
    h->last_buf_id = 1;
    h->free_node_num = user_block_count;
    h->used_buf_num = 0;
    h->total_bytes = 0;
    h->create_time = static_cast<uint64_t>(time(nullptr));
    StoreRelease(&h->magic, LinkMagic());
    writable_ = true;
    return true;
  }
  for (int i = 0; i < 100 && LoadAcquire(&h->magic) == 0; ++i) usleep(2000);
  uint64_t magic = LoadAcquire(&h->magic);
  uint32_t free_count = 0;
  bool ok = false;
  if (magic != LinkMagic()) {
    Log::Log(kLogError, "ShmLinkTable::InitForWrite: bad magic(0x%llx)", static_cast<unsigned long long>(magic));
  } else if (h->version != kVersion) {
    Log::Log(kLogError, "ShmLinkTable::InitForWrite: bad ver(0x%x)", h->version);
  } else if (h->head_size != kLinkHeadSize) {
    Log::Log(kLogError, "ShmLinkTable::InitForWrite: bad head_size(%u)", h->head_size);
  } else if (h->node_size != block_size_) {
    Log::Log(kLogError, "ShmLinkTable::InitForWrite: bad node_size(%u)", h->node_size);
  } else if (h->node_num != block_num_ || seg > shm_.size()) {
    Log::Log(kLogError, "ShmLinkTable::InitForWrite: bad node_num(%u)", h->node_num);
  } else if (!CountFree(&free_count) || free_count != h->free_node_num) {
    Log::Log(kLogError, "ShmLinkTable::InitForWrite: bad free_node_num(%u)", h->free_node_num);
  } else {
    ok = true;
  }
  if (!ok) {
    head_ = nullptr;
    blocks_ = nullptr;
    block_size_ = block_num_ = 0;
    shm_.Reset();
  }
  writable_ = ok;
  return ok;
}

bool ShmLinkTable::InitForRead(const std::string& name) {
  if (head_ != nullptr) {
    Log::Log(kLogError, "ShmLinkTable::InitForRead: already initialized");
    return false;
  }
  if (!shm_.InitForRead(name, kLinkHeadSize, true)) {
    Log::Log(kLogError, "ShmLinkTable::InitForRead: shm init(%s, %lu) fail", name.c_str(),
             static_cast<unsigned long>(kLinkHeadSize));
    return false;
  }
  auto* h = static_cast<LinkTableHead*>(shm_.addr());
  uint64_t magic = LoadAcquire(&h->magic);
  bool ok = false;
  if (magic != LinkMagic()) {
    Log::Log(kLogError, "ShmLinkTable::InitForRead: bad magic(0x%llx)", static_cast<unsigned long long>(magic));
  } else if (h->version != kVersion) {
    Log::Log(kLogError, "ShmLinkTable::InitForRead: bad ver(0x%x)", h->version);
  } else if (h->head_size != kLinkHeadSize) {
    Log::Log(kLogError, "ShmLinkTable::InitForRead: bad head_size(%u)", h->head_size);
  } else if (h->node_size <= 15) {
    Log::Log(kLogError, "ShmLinkTable::InitForRead: bad node_size(%u)", h->node_size);
  } else if (h->node_num <= 1) {
    Log::Log(kLogError, "ShmLinkTable::InitForRead: bad node_num(%u)", h->node_num);
  } else if (kLinkHeadSize + uint64_t(h->node_num) * h->node_size != shm_.size()) {
    Log::Log(kLogError, "ShmLinkTable::InitForRead: bad shm size(%u)", static_cast<unsigned>(shm_.size()));
  } else {
    ok = true;
  }
  if (!ok) {
    shm_.Reset();
    return false;
  }
  head_ = h;
  blocks_ = reinterpret_cast<char*>(h) + kLinkHeadSize;
  block_size_ = h->node_size;
  block_num_ = h->node_num;
  return true;
}

link_buf_t ShmLinkTable::New(const void* data, size_t len) {
  link_buf_t none;
  if (head_ == nullptr || !writable_ || len == 0 || data == nullptr || len > max_value_len()) return none;
  const uint64_t need = BlocksFor(len);
  if (head_->free_node_num < need) return none;
  // Check the whole free-list stretch before touching any block.
  uint32_t idx = head_->free_head;
  for (uint64_t i = 0; i < need; ++i) {
    if (idx == 0 || idx >= block_num_) return none;
    idx = reinterpret_cast<const LinkBlockHead*>(block(idx))->next;
  }
  const uint32_t rest_of_free = idx;

  uint32_t v = head_->last_buf_id + 1;
  if ((v & ~kFirstBlockFlag) == 0) ++v;  // never hand out id 0: free blocks carry it
  head_->last_buf_id = v;
  const uint32_t id = v & ~kFirstBlockFlag;

  const size_t first_payload = std::min<size_t>(len, block_size_ - 16);
  const uint32_t crc = Crc32(data, first_payload);

  const char* src = static_cast<const char*>(data);
  size_t left = len;
  const uint32_t first = head_->free_head;
  uint32_t cur = first;
  for (uint64_t i = 0; i < need; ++i) {
    char* b = block(cur);
    uint32_t next_free = reinterpret_cast<LinkBlockHead*>(b)->next;
    uint32_t next = (i + 1 < need) ? next_free : 0;
    size_t n;
    if (i == 0) {
      LinkFirstBlockHead fh = {next, id | kFirstBlockFlag, static_cast<uint32_t>(len), crc};
      memcpy(b, &fh, sizeof(fh));
      n = first_payload;
      memcpy(b + 16, src, n);
    } else {
      LinkBlockHead bh = {next, id};
      memcpy(b, &bh, sizeof(bh));
      n = std::min<size_t>(left, block_size_ - 8);
      memcpy(b + 8, src, n);
    }
    src += n;
    left -= n;
    cur = next_free;
  }
  head_->free_head = rest_of_free;
  head_->free_node_num -= static_cast<uint32_t>(need);
  head_->used_buf_num += 1;
  head_->total_bytes += len;
  link_buf_t ref;
  ref.idx = first;
  ref.id = id;
  return ref;
}

bool ShmLinkTable::Read(const link_buf_t& ref, void* buf, size_t* len) const {
  if (head_ == nullptr || len == nullptr || ref.idx == 0 || ref.idx >= block_num_) return false;
  LinkFirstBlockHead fh;
  memcpy(&fh, block(ref.idx), sizeof(fh));
  if (fh.id != (ref.id | kFirstBlockFlag)) return false;
  const uint64_t total = fh.len;
  if (total == 0 || total > max_value_len()) return false;
  const size_t want = *len;
  if (want > 0 && buf == nullptr) return false;
  const size_t first_payload = static_cast<size_t>(std::min<uint64_t>(total, block_size_ - 16));
  char* dst = static_cast<char*>(buf);
  uint32_t crc;
  if (want >= first_payload) {
    memcpy(dst, block(ref.idx) + 16, first_payload);
    crc = Crc32(dst, first_payload);
  } else {
    if (want > 0) memcpy(dst, block(ref.idx) + 16, want);
    crc = Crc32(block(ref.idx) + 16, first_payload);
  }
  if (crc != fh.crc) {
    Log::Log(kLogWarning, "crc check failed, crc(0x%x) != buf_head->crc(0x%x), node may be overwritten", crc,
             fh.crc);
    return false;
  }
  size_t copied = std::min(want, first_payload);
  uint64_t left = total - first_payload;
  uint32_t idx = fh.next;
  while (copied < want && left > 0) {
    if (idx == 0 || idx >= block_num_) return false;
    LinkBlockHead bh;
    memcpy(&bh, block(idx), sizeof(bh));
    if (bh.id != ref.id) return false;
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, block_size_ - 8));
    size_t take = std::min(n, want - copied);
    memcpy(dst + copied, block(idx) + 8, take);
    copied += take;
    left -= n;
    idx = bh.next;
  }
  *len = static_cast<size_t>(total);
  return true;
}

bool ShmLinkTable::Free(const link_buf_t& ref) {
  if (head_ == nullptr || !writable_ || ref.idx == 0 || ref.idx >= block_num_) return false;
  auto* fh = reinterpret_cast<LinkFirstBlockHead*>(block(ref.idx));
  if (fh->id != (ref.id | kFirstBlockFlag)) return false;
  // The caller has just unlinked the value from its node.  A reader that
  // copies any byte written from here on (the marks below, or a later value
  // that reuses these blocks) must then also see the node changed, or it would
  // take a torn copy for good: order the unlink before every such write.
  impl::FenceRelease();
  const uint32_t len = fh->len;
  bool ok = false;
  uint32_t cur = ref.idx;
  for (uint32_t steps = 0; steps < block_num_; ++steps) {
    auto* b = reinterpret_cast<LinkBlockHead*>(block(cur));
    if (steps > 0 && b->id != ref.id) break;
    uint32_t next = b->next;
    StoreRelaxed(&b->id, 0u);
    b->next = head_->free_head;
    head_->free_head = cur;
    head_->free_node_num += 1;
    if (next == 0) {
      ok = true;
      break;
    }
    if (next >= block_num_) break;
    cur = next;
  }
  if (head_->used_buf_num > 0) head_->used_buf_num -= 1;
  head_->total_bytes -= std::min<uint64_t>(len, head_->total_bytes);
  return ok;
}

// ---------------------------------------------------------------- hash map

ShmHashMap::ShmHashMap() = default;
ShmHashMap::~ShmHashMap() = default;

bool ShmHashMap::InitForWrite(const std::string& base, uint32_t key_num, uint32_t val_node_size,
                              uint32_t val_node_num) {
  if (!table_.InitForWrite(base + "0", key_num)) return false;
  if (!links_.InitForWrite(base + "1", val_node_size, val_node_num)) return false;
  writable_ = true;
  return true;
}

bool ShmHashMap::InitForRead(const std::string& base) {
  return table_.InitForRead(base + "0") && links_.InitForRead(base + "1");
}

HTNode* ShmHashMap::FindNode(uint64_t key) const {
  for (uint32_t r = 0; r < table_.row_num(); ++r) {
    HTNode* n = table_.candidate(key, r);
    if (LoadAcquire(&n->val) != 0 && LoadRelaxed(&n->key) == key) return n;
  }
  return nullptr;
}

bool ShmHashMap::DoInsert(uint64_t key, const void* data, size_t len, bool replace) {
  if (!is_initialized() || !writable_) return false;
  HTNode* found = nullptr;
  HTNode* empty = nullptr;
  uint32_t empty_row = 0;
  for (uint32_t r = 0; r < table_.row_num(); ++r) {
    HTNode* n = table_.candidate(key, r);
    if (LoadRelaxed(&n->val) == 0) {
      if (empty == nullptr) {
        empty = n;
        empty_row = r;
      }
    } else if (n->key == key) {
      found = n;
      break;
    }
  }
  if (found != nullptr && !replace) {
    Log::Log(kLogError, "ShmHashMap::DoInsert: is_found && !replace");
    return false;
  }
  if (found == nullptr && empty == nullptr) {
    Log::Log(kLogError, "ShmHashMap::DoInsert: key_node is nullptr");
    return false;
  }
  link_buf_t ref = links_.New(data, len);
  if (ref.null()) {
    Log::Log(kLogError, "ShmHashMap::DoInsert: New link_buf fail");
    return false;
  }
  if (found != nullptr) {
    link_buf_t old = Unpack(LoadRelaxed(&found->val));
    StoreRelease(&found->val, Pack(ref));
    links_.Free(old);
  } else {
    StoreRelaxed(&empty->key, key);
    StoreRelease(&empty->val, Pack(ref));
    table_.NoteRowUsed(empty_row);
  }
  return true;
}

bool ShmHashMap::DoRead(uint64_t key, const HTNode* node, std::string* out) const {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const uint64_t v = LoadAcquire(&node->val);
    const link_buf_t ref = Unpack(v);
    size_t len = 0;
    bool ok = links_.Read(ref, nullptr, &len);
    if (ok) {
      std::string tmp(len, '\0');
      size_t got = len;
      ok = links_.Read(ref, &tmp[0], &got) && got == len;
      if (ok) out->swap(tmp);
    }
    FenceAcquire();
    if (ok && LoadRelaxed(&node->key) != key) {
      Log::Log(kLogInfo, "ShmHashMap::DoRead fail as key has changed");
      return false;
    }
    if (LoadAcquire(&node->val) == v) return ok;
  }
  Log::Log(kLogWarning, "ShmHashMap::DoRead fail after trying %lu times", static_cast<unsigned long>(kReadAttempts));
  return false;
}

bool ShmHashMap::Find(uint64_t key, std::string* out) const {
  if (!is_initialized() || out == nullptr) return false;
  const HTNode* n = FindNode(key);
  if (n == nullptr) {
    Log::Log(kLogDebug, "ShmHashMap::Find: key not found");
    return false;
  }
  return DoRead(key, n, out);
}

bool ShmHashMap::Erase(uint64_t key) {
  if (!is_initialized() || !writable_) return false;
  HTNode* n = FindNode(key);
  if (n == nullptr) return false;
  link_buf_t old = Unpack(LoadRelaxed(&n->val));
  StoreRelease(&n->val, uint64_t(0));
  links_.Free(old);
  return true;
}

size_t ShmHashMap::TravelEraseIf(const Predicate& pred, size_t limit) {
  if (!is_initialized() || !writable_) return 0;
  const uint64_t cap = table_.capacity();
  if (cap == 0) return 0;
  uint64_t pos = (limit == 0) ? 0 : travel_pos_ % cap;
  const uint64_t count = (limit == 0) ? cap : std::min<uint64_t>(limit, cap);
  size_t erased = 0;
  std::string value;
  for (uint64_t i = 0; i < count; ++i, pos = (pos + 1) % cap) {
    // Flat position -> row and column over the used part of each row.
    uint64_t p = pos;
    uint32_t r = 0;
    while (r < table_.row_num() && p >= table_.row_len(r)) p -= table_.row_len(r++);
    if (r >= table_.row_num()) break;
    HTNode* n = table_.node(table_.row_start(r) + static_cast<uint32_t>(p));
    uint64_t v = LoadRelaxed(&n->val);
    if (v == 0) continue;
    uint64_t key = n->key;
    if (DoRead(key, n, &value) && !pred(key, value)) continue;
    StoreRelease(&n->val, uint64_t(0));
    links_.Free(Unpack(v));
    ++erased;
  }
  if (limit != 0) travel_pos_ = pos;
  return erased;
}

bool ShmHashMap::has_enough_capacity(size_t len) const { return links_.HasRoomFor(len); }

}  // namespace shmc
