// Media memory: blocks in POSIX shared memory, one object per block named by its synthetic
// physical address, and one address table per domain that every process of the domain maps.
// The table's layout is written down in docs/mma-table.md.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "mi_internal.h"

namespace mi_internal {
namespace {

constexpr uint32_t kTableMagic = 0x4D4D4154;  // "TAMM"
constexpr uint32_t kTableVersion = 1;
// Blocks one domain can hold at once.
constexpr uint32_t kMaxBlocks = 4096;
// Synthetic physical addresses lie in [kPhyBase, kPhyLimit): inside 32 bits, as on the chip.
constexpr uint64_t kPhyBase = 0x20000000ULL;
constexpr uint64_t kPhyLimit = 0xF0000000ULL;
// How long a process waits for another one to finish setting the table up.
constexpr int kTableInitWaitMs = 2000;

enum SlotState : uint32_t { kSlotEmpty = 0, kSlotAllocated = 1, kSlotFreed = 2 };

struct Slot {
  uint64_t phy;
  uint64_t size;
  uint32_t state;
  uint32_t gen;  // changes whenever the slot gets a new block
  int32_t owner_pid;
  uint32_t reserved;
};
static_assert(sizeof(Slot) == 32, "table layout");

struct Table {
  std::atomic<uint32_t> magic;  // set last, when the rest is ready
  uint32_t version;
  uint32_t capacity;
  uint32_t gen_counter;
  uint64_t next_phy;  // lowest address never handed out
  pthread_mutex_t mu;  // process-shared, robust; guards everything below and above
  Slot slots[kMaxBlocks];
};

struct Mapping {
  uint8_t* base;  // what mmap returned
  size_t len;
  MI_PHY phy;     // address the caller asked for
  uint64_t size;  // size the caller asked for
  bool cached;
};

struct BlockView {
  uint32_t gen;
  uint8_t* base;
  uint64_t size;
};

struct Process {
  std::mutex mu;  // guards everything below
  std::string domain;
  Table* table = nullptr;
  std::map<uintptr_t, Mapping> mappings;   // by the address handed to the caller
  std::map<MI_PHY, BlockView> views;       // whole-block views for the engines
};

Process& Proc() {
  static Process* p = new Process;
  return *p;
}

std::string DefaultDomain() {
  const char* env = getenv("MI_SHM_DOMAIN");
  if (env && *env) return env;
  struct stat st;
  unsigned long long ns = 0;
  if (stat("/proc/self/ns/ipc", &st) == 0) ns = static_cast<unsigned long long>(st.st_ino);
  return Format("mi%u_%llu", static_cast<unsigned>(getuid()), ns);
}

std::string BlockName(const std::string& domain, MI_PHY phy) {
  return "/" + domain + Format(".%llx", static_cast<unsigned long long>(phy));
}

class TableLock {
 public:
  explicit TableLock(Table* t) : t_(t) {
    if (pthread_mutex_lock(&t_->mu) == EOWNERDEAD) pthread_mutex_consistent(&t_->mu);
  }
  ~TableLock() { pthread_mutex_unlock(&t_->mu); }

 private:
  Table* t_;
};

// The domain's table, made on first use. Caller holds Proc().mu.
Table* GetTable(Process& p) {
  if (p.table) return p.table;
  if (p.domain.empty()) p.domain = DefaultDomain();
  std::string name = "/" + p.domain + ".tbl";
  bool creator = true;
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && errno == EEXIST) {
    creator = false;
    fd = shm_open(name.c_str(), O_RDWR, 0600);
  }
  if (fd < 0) return nullptr;
  if (creator && ftruncate(fd, sizeof(Table)) != 0) {
    close(fd);
    shm_unlink(name.c_str());
    return nullptr;
  }
  if (!creator) {
    // The creator may still be sizing the object.
    for (int waited = 0;; ++waited) {
      struct stat st;
      if (fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= sizeof(Table)) break;
      if (waited >= kTableInitWaitMs) {
        close(fd);
        return nullptr;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void* mem = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (mem == MAP_FAILED) return nullptr;
  Table* t = static_cast<Table*>(mem);
  if (creator) {
    t->version = kTableVersion;
    t->capacity = kMaxBlocks;
    t->gen_counter = 0;
    t->next_phy = kPhyBase;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&t->mu, &attr);
    pthread_mutexattr_destroy(&attr);
    t->magic.store(kTableMagic, std::memory_order_release);
  } else {
    for (int waited = 0; t->magic.load(std::memory_order_acquire) != kTableMagic; ++waited) {
      if (waited >= kTableInitWaitMs) {
        munmap(mem, sizeof(Table));
        return nullptr;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (t->version != kTableVersion || t->capacity != kMaxBlocks) {
      munmap(mem, sizeof(Table));
      return nullptr;
    }
  }
  p.table = t;
  return t;
}

// The live block holding [addr, addr + len). Caller holds the table lock.
const Slot* FindBlock(const Table* t, uint64_t addr, uint64_t len) {
  for (uint32_t i = 0; i < kMaxBlocks; ++i) {
    const Slot& s = t->slots[i];
    if (s.state != kSlotAllocated) continue;
    if (addr >= s.phy && addr - s.phy < s.size) {
      if (len > s.size - (addr - s.phy)) return nullptr;
      return &s;
    }
  }
  return nullptr;
}

Slot* FindEmptySlot(Table* t) {
  for (uint32_t i = 0; i < kMaxBlocks; ++i)
    if (t->slots[i].state == kSlotEmpty) return &t->slots[i];
  return nullptr;
}

// Hands freed ranges at the top of the address space back to the bump pointer.
void TrimTop(Table* t) {
  bool again = true;
  while (again) {
    again = false;
    for (uint32_t i = 0; i < kMaxBlocks; ++i) {
      Slot& s = t->slots[i];
      if (s.state == kSlotFreed && s.phy + s.size == t->next_phy) {
        t->next_phy = s.phy;
        s = Slot{};
        again = true;
      }
    }
  }
}

bool CreateObject(const std::string& name, uint64_t size) {
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0) return false;
  // A leftover object of a crashed process is emptied first, so a block always starts zeroed.
  bool ok = ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
  close(fd);
  if (!ok) shm_unlink(name.c_str());
  return ok;
}

}  // namespace

MI_S32 MmaAlloc(uint64_t size, MI_PHY* phy) {
  if (!phy || size == 0) return MI_ERR_ILLEGAL_PARAM;
  size = (size + kPageSize - 1) / kPageSize * kPageSize;
  Process& p = Proc();
  std::lock_guard<std::mutex> plock(p.mu);
  Table* t = GetTable(p);
  if (!t) return MI_ERR_SYS;
  TableLock lock(t);
  Slot* slot = nullptr;
  // First fit among freed ranges, splitting off what is left.
  for (uint32_t i = 0; i < kMaxBlocks && !slot; ++i) {
    Slot& s = t->slots[i];
    if (s.state != kSlotFreed || s.size < size) continue;
    if (s.size > size) {
      Slot* rest = FindEmptySlot(t);
      if (!rest) continue;
      *rest = Slot{s.phy + size, s.size - size, kSlotFreed, 0, 0, 0};
      s.size = size;
    }
    slot = &s;
  }
  if (!slot) {
    if (kPhyLimit - t->next_phy < size) return MI_ERR_NO_MEM;
    slot = FindEmptySlot(t);
    if (!slot) return MI_ERR_NO_MEM;
    *slot = Slot{t->next_phy, size, kSlotFreed, 0, 0, 0};
    t->next_phy += size;
  }
  if (!CreateObject(BlockName(p.domain, slot->phy), size)) {
    TrimTop(t);
    return MI_ERR_NO_MEM;
  }
  slot->state = kSlotAllocated;
  slot->gen = ++t->gen_counter;
  slot->owner_pid = getpid();
  *phy = slot->phy;
  return MI_SUCCESS;
}

MI_S32 MmaFree(MI_PHY phy) {
  Process& p = Proc();
  std::lock_guard<std::mutex> plock(p.mu);
  Table* t = GetTable(p);
  if (!t) return MI_ERR_SYS;
  TableLock lock(t);
  for (uint32_t i = 0; i < kMaxBlocks; ++i) {
    Slot& s = t->slots[i];
    if (s.state == kSlotAllocated && s.phy == phy) {
      shm_unlink(BlockName(p.domain, phy).c_str());
      s.state = kSlotFreed;
      s.owner_pid = 0;
      auto v = p.views.find(phy);
      if (v != p.views.end()) {
        munmap(v->second.base, v->second.size);
        p.views.erase(v);
      }
      TrimTop(t);
      return MI_SUCCESS;
    }
  }
  return MI_ERR_NOT_FOUND;
}

MI_S32 MmaMap(MI_PHY phy, uint64_t size, bool cached, void** vir) {
  if (!vir || size == 0) return MI_ERR_ILLEGAL_PARAM;
  Process& p = Proc();
  std::lock_guard<std::mutex> plock(p.mu);
  Table* t = GetTable(p);
  if (!t) return MI_ERR_SYS;
  uint64_t block_phy;
  {
    TableLock lock(t);
    const Slot* s = FindBlock(t, phy, size);
    if (!s) return MI_ERR_NOT_FOUND;
    block_phy = s->phy;
  }
  int fd = shm_open(BlockName(p.domain, block_phy).c_str(), O_RDWR, 0600);
  if (fd < 0) return MI_ERR_NOT_FOUND;
  uint64_t offset = phy - block_phy;
  uint64_t page_off = offset / kPageSize * kPageSize;
  size_t len = static_cast<size_t>(offset - page_off + size);
  void* mem = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(page_off));
  close(fd);
  if (mem == MAP_FAILED) return MI_ERR_SYS;
  uint8_t* user = static_cast<uint8_t*>(mem) + (offset - page_off);
  p.mappings[reinterpret_cast<uintptr_t>(user)] = Mapping{static_cast<uint8_t*>(mem), len, phy, size, cached};
  *vir = user;
  return MI_SUCCESS;
}

MI_S32 MmaUnmap(void* vir, uint64_t size) {
  Process& p = Proc();
  std::lock_guard<std::mutex> plock(p.mu);
  auto it = p.mappings.find(reinterpret_cast<uintptr_t>(vir));
  if (it == p.mappings.end()) return MI_ERR_NOT_FOUND;
  if (it->second.size != size) return MI_ERR_ILLEGAL_PARAM;
  munmap(it->second.base, it->second.len);
  p.mappings.erase(it);
  return MI_SUCCESS;
}

bool IsMapped(const void* vir, uint64_t len) {
  Process& p = Proc();
  std::lock_guard<std::mutex> plock(p.mu);
  uintptr_t a = reinterpret_cast<uintptr_t>(vir);
  auto it = p.mappings.upper_bound(a);
  if (it == p.mappings.begin()) return false;
  --it;
  uintptr_t start = it->first;
  return a >= start && a - start <= it->second.size && len <= it->second.size - (a - start);
}

uint8_t* PhyToPtr(MI_PHY phy, uint64_t len) {
  Process& p = Proc();
  std::lock_guard<std::mutex> plock(p.mu);
  Table* t = GetTable(p);
  if (!t) return nullptr;
  uint64_t block_phy, block_size;
  uint32_t gen;
  {
    TableLock lock(t);
    const Slot* s = FindBlock(t, phy, len);
    if (!s) return nullptr;
    block_phy = s->phy;
    block_size = s->size;
    gen = s->gen;
  }
  auto it = p.views.find(block_phy);
  if (it != p.views.end() && (it->second.gen != gen || it->second.size != block_size)) {
    // Freed and allocated again by another process since this view was made.
    munmap(it->second.base, it->second.size);
    p.views.erase(it);
    it = p.views.end();
  }
  if (it == p.views.end()) {
    int fd = shm_open(BlockName(p.domain, block_phy).c_str(), O_RDWR, 0600);
    if (fd < 0) return nullptr;
    void* mem = mmap(nullptr, block_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mem == MAP_FAILED) return nullptr;
    it = p.views.emplace(block_phy, BlockView{gen, static_cast<uint8_t*>(mem), block_size}).first;
  }
  return it->second.base + (phy - block_phy);
}

int LiveBlocks() {
  Process& p = Proc();
  std::lock_guard<std::mutex> plock(p.mu);
  Table* t = GetTable(p);
  if (!t) return 0;
  TableLock lock(t);
  int n = 0;
  for (uint32_t i = 0; i < kMaxBlocks; ++i) n += t->slots[i].state == kSlotAllocated;
  return n;
}

unsigned long long LiveBytes() {
  Process& p = Proc();
  std::lock_guard<std::mutex> plock(p.mu);
  Table* t = GetTable(p);
  if (!t) return 0;
  TableLock lock(t);
  unsigned long long n = 0;
  for (uint32_t i = 0; i < kMaxBlocks; ++i)
    if (t->slots[i].state == kSlotAllocated) n += t->slots[i].size;
  return n;
}

std::string Domain() {
  Process& p = Proc();
  std::lock_guard<std::mutex> plock(p.mu);
  if (p.domain.empty()) p.domain = DefaultDomain();
  return p.domain;
}

void DestroyDomain() {
  Process& p = Proc();
  std::lock_guard<std::mutex> plock(p.mu);
  Table* t = GetTable(p);
  if (!t) return;
  {
    TableLock lock(t);
    for (uint32_t i = 0; i < kMaxBlocks; ++i)
      if (t->slots[i].state == kSlotAllocated) shm_unlink(BlockName(p.domain, t->slots[i].phy).c_str());
  }
  for (auto& v : p.views) munmap(v.second.base, v.second.size);
  p.views.clear();
  shm_unlink(("/" + p.domain + ".tbl").c_str());
  munmap(t, sizeof(Table));
  p.table = nullptr;
}

}  // namespace mi_internal
