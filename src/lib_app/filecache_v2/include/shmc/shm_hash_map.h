// A hash map from u64 keys to byte strings, in two shared segments: a hash
// table of 16-byte nodes (ShmHashTable) and a table of fixed-size blocks that
// hold the values (ShmLinkTable).  One process writes, any number read without
// locks.
//
// Hash table: a 112-byte head, then N nodes.  The nodes form up to 100 rows of
// shrinking size; a key has one candidate node per row (its low 32 bits modulo
// the row's prime), so a lookup visits at most one node per row.
//
// Link table: a 120-byte head, then M blocks of K bytes (block 0 unused).  A
// value is a chain of blocks; its first block carries the length and a CRC-32
// of the first block's payload, every block the value's buffer id, so a reader
// notices blocks that were reused while it copied them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "shmc/shm_alloc.h"

namespace shmc {

struct HashTableHead {
  uint64_t magic;            // "HashTab2"
  uint16_t reserved0;        // 0
  uint16_t version;          // 1
  uint32_t head_size;        // 112
  uint32_t node_size;        // 16
  uint32_t node_num;         // N, the sum of all row bounds
  uint32_t first_row_size;   // bound of row 0
  uint32_t row_size_ratio;   // 60 (percent)
  uint32_t row_num;          // R
  uint32_t max_row_used;     // highest row in which an empty node was ever taken
  uint64_t create_time;
  uint8_t reserved[64];
};

struct LinkTableHead {
  uint64_t magic;            // "LinkTab\0"
  uint16_t reserved0;        // 0
  uint16_t version;          // 1
  uint32_t head_size;        // 120
  uint32_t node_size;        // K = user block size + 8
  uint32_t node_num;         // M = user block count + 1
  uint32_t free_head;        // first free block, 0 when none
  uint32_t last_buf_id;      // last buffer id handed out
  uint32_t free_node_num;
  uint32_t used_buf_num;
  uint64_t total_bytes;
  uint64_t create_time;
  uint8_t reserved[64];
};

// Reference to a value: first block and buffer id; {0, 0} is none.
struct link_buf_t {
  uint32_t idx = 0;
  uint32_t id = 0;
  bool null() const { return idx == 0 && id == 0; }
  bool operator==(const link_buf_t& o) const { return idx == o.idx && id == o.id; }
  bool operator!=(const link_buf_t& o) const { return !(*this == o); }
};

// A node of the hash table.  The reference is read and written as one u64
// (first block in the low word).
struct HTNode {
  uint64_t key;
  uint64_t val;
};

struct LinkBlockHead {
  uint32_t next;             // next block, 0 for the last one
  uint32_t id;               // buffer id, bit 31 on the first block, 0 when free
};

struct LinkFirstBlockHead {
  uint32_t next;
  uint32_t id;
  uint32_t len;              // total length of the value
  uint32_t crc;              // CRC-32 of the first block's payload
};

static_assert(sizeof(HashTableHead) == 112, "hash table head is 112 bytes");
static_assert(offsetof(HashTableHead, node_size) == 16 && offsetof(HashTableHead, node_num) == 20, "layout");
static_assert(offsetof(HashTableHead, first_row_size) == 24 && offsetof(HashTableHead, row_num) == 32, "layout");
static_assert(offsetof(HashTableHead, max_row_used) == 36 && offsetof(HashTableHead, create_time) == 40, "layout");
static_assert(sizeof(LinkTableHead) == 120, "link table head is 120 bytes");
static_assert(offsetof(LinkTableHead, node_size) == 16 && offsetof(LinkTableHead, free_head) == 24, "layout");
static_assert(offsetof(LinkTableHead, last_buf_id) == 28 && offsetof(LinkTableHead, free_node_num) == 32, "layout");
static_assert(offsetof(LinkTableHead, used_buf_num) == 36 && offsetof(LinkTableHead, total_bytes) == 40, "layout");
static_assert(offsetof(LinkTableHead, create_time) == 48, "layout");
static_assert(sizeof(HTNode) == 16 && offsetof(HTNode, val) == 8, "hash node is 16 bytes");
static_assert(sizeof(LinkFirstBlockHead) == 16, "first block head is 16 bytes");

constexpr uint32_t kMaxHashRows = 100;
constexpr uint32_t kHashRowRatio = 60;
constexpr uint32_t kFirstBlockFlag = 0x80000000u;

class ShmHashTable {
 public:
  ShmHashTable();
  ~ShmHashTable();
  ShmHashTable(const ShmHashTable&) = delete;
  ShmHashTable& operator=(const ShmHashTable&) = delete;

  bool InitForWrite(const std::string& name, uint32_t capacity);
  bool InitForRead(const std::string& name);

  bool is_initialized() const { return head_ != nullptr; }
  bool created() const { return shm_.created(); }
  uint32_t row_num() const { return row_num_; }
  uint32_t row_len(uint32_t row) const { return rows_[row]; }
  uint32_t row_start(uint32_t row) const { return starts_[row]; }
  uint32_t capacity() const { return capacity_; }
  uint32_t node_num() const { return node_num_; }
  size_t segment_size() const { return shm_.size(); }
  HTNode* node(uint32_t index) const { return nodes_ + index; }
  // Candidate node of key in row.
  HTNode* candidate(uint64_t key, uint32_t row) const {
    return nodes_ + starts_[row] + static_cast<uint32_t>(key) % rows_[row];
  }
  void NoteRowUsed(uint32_t row);

  // Row layout for a first-row bound: primes, starts, bound sum and capacity.
  // Returns the number of rows built (at most limit).
  static uint32_t BuildRows(uint32_t first_row, uint32_t ratio, uint32_t limit, uint32_t* primes,
                            uint32_t* starts, uint32_t* node_sum, uint32_t* capacity);
  // First-row bound and row limit used by InitForWrite for a capacity.
  static bool PlanRows(uint32_t capacity, uint32_t* first_row, uint32_t* rows);

 private:
  impl::ShmHandler shm_;
  HashTableHead* head_ = nullptr;
  HTNode* nodes_ = nullptr;
  uint32_t rows_[kMaxHashRows] = {};
  uint32_t starts_[kMaxHashRows] = {};
  uint32_t row_num_ = 0;
  uint32_t capacity_ = 0;
  uint32_t node_num_ = 0;
};

class ShmLinkTable {
 public:
  ShmLinkTable();
  ~ShmLinkTable();
  ShmLinkTable(const ShmLinkTable&) = delete;
  ShmLinkTable& operator=(const ShmLinkTable&) = delete;

  bool InitForWrite(const std::string& name, uint32_t user_block_size, uint32_t user_block_count);
  bool InitForRead(const std::string& name);

  link_buf_t New(const void* data, size_t len);
  // Copies up to *len bytes of the value and sets *len to its whole length.
  // With *len = 0 only the length and the CRC are checked.
  bool Read(const link_buf_t& ref, void* buf, size_t* len) const;
  bool Free(const link_buf_t& ref);

  // Blocks a value of len bytes takes.
  uint64_t BlocksFor(uint64_t len) const;
  bool HasRoomFor(size_t len) const;

  bool is_initialized() const { return head_ != nullptr; }
  bool created() const { return shm_.created(); }
  uint32_t block_size() const { return block_size_; }
  uint32_t block_num() const { return block_num_; }
  uint32_t free_blocks() const;
  uint32_t used_buffers() const;
  uint64_t total_bytes() const;
  size_t segment_size() const { return shm_.size(); }
  // Largest value the table can hold at all.
  uint64_t max_value_len() const;

 private:
  char* block(uint32_t index) const { return blocks_ + static_cast<uint64_t>(index) * block_size_; }
  bool CountFree(uint32_t* count) const;

  impl::ShmHandler shm_;
  LinkTableHead* head_ = nullptr;
  char* blocks_ = nullptr;
  uint32_t block_size_ = 0;
  uint32_t block_num_ = 0;
  bool writable_ = false;
};

class ShmHashMap {
 public:
  using Predicate = std::function<bool(uint64_t key, const std::string& value)>;

  ShmHashMap();
  ~ShmHashMap();

  // Segments base + "0" (hash table) and base + "1" (link table).
  bool InitForWrite(const std::string& base, uint32_t key_num, uint32_t val_node_size, uint32_t val_node_num);
  bool InitForRead(const std::string& base);

  bool DoInsert(uint64_t key, const void* data, size_t len, bool replace);
  bool Insert(uint64_t key, const void* data, size_t len) { return DoInsert(key, data, len, false); }
  bool Replace(uint64_t key, const void* data, size_t len) { return DoInsert(key, data, len, true); }
  bool Find(uint64_t key, std::string* out) const;
  bool Erase(uint64_t key);
  // Visits the nodes in order and erases those for which pred returns true
  // (and those whose value cannot be read).  limit 0 visits all; otherwise the
  // walk stops after limit nodes and the next call goes on from there.
  size_t TravelEraseIf(const Predicate& pred, size_t limit = 0);
  bool has_enough_capacity(size_t len) const;

  bool is_initialized() const { return table_.is_initialized() && links_.is_initialized(); }
  const ShmHashTable& table() const { return table_; }
  const ShmLinkTable& links() const { return links_; }

 private:
  HTNode* FindNode(uint64_t key) const;
  bool DoRead(uint64_t key, const HTNode* node, std::string* out) const;

  ShmHashTable table_;
  ShmLinkTable links_;
  uint64_t travel_pos_ = 0;
  bool writable_ = false;
};

}  // namespace shmc
