#include "shmc/shm_alloc.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace shmc {
namespace impl {

template <class T>
int Utils<T>::log_level = 0;
template <class T>
LogFunc Utils<T>::log_func = nullptr;
template <class T>
int Utils<T>::create_flags = kCreateIfMissing;
template <class T>
ShmAlloc* Utils<T>::segment_alloc = nullptr;

template <class T>
void Utils<T>::Log(int level, const char* fmt, ...) {
  LogFunc fn = log_func;
  if (level > log_level || fn == nullptr) return;
  char text[4096];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  fn(level, text);
}

template <class T>
const char* Utils<T>::Perror() {
  static thread_local char buf[128];
  int err = errno;
  // The GNU strerror_r may return a static text instead of filling buf.
  const char* text = strerror_r(err, buf, sizeof(buf));
  if (text != buf) snprintf(buf, sizeof(buf), "%s", text);
  return buf;
}

template <class T>
uint64_t Utils<T>::GenMagic(const char* text) {
  uint64_t magic = 0;
  for (int i = 0; i < 8 && text[i] != '\0'; ++i) {
    magic |= static_cast<uint64_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  }
  return magic;
}

template struct Utils<void>;

bool NameToKey(const std::string& name, int32_t* key) {
  if (name.empty()) return false;
  const char* s = name.c_str();
  char* end = nullptr;
  errno = 0;
  long long v = strtoll(s, &end, 0);
  if (errno != 0 || end == s || *end != '\0') return false;
  // Key 0 is IPC_PRIVATE, which would make a new anonymous segment each time.
  if (v <= 0 || v > 0xFFFFFFFFLL) return false;
  *key = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

namespace {

int CodeFromErrno(int err) {
  switch (err) {
    case 0: return kErrOk;
    case ENOENT: return kErrNotExist;
    case EEXIST: return kErrAlreadyExist;
    case EINVAL: return kErrInvalid;
    case EPERM:
    case EACCES: return kErrPermission;
    default: return kErrOther;
  }
}

}  // namespace

ShmAlloc::~ShmAlloc() = default;

void* ShmAlloc::Attach_ExclCreate(const std::string& name, size_t size, size_t* real_size) {
  return Attach(name, size, kAttachCreate | kAttachExclusive, real_size);
}

void* ShmAlloc::Attach_ForceCreate(const std::string& name, size_t size, size_t* real_size) {
  void* addr = Attach_ExclCreate(name, size, real_size);
  if (addr != nullptr || last_errno_ != kErrAlreadyExist) return addr;
  if (!Unlink(name)) return nullptr;
  return Attach_ExclCreate(name, size, real_size);
}

void* ShmAlloc::Attach_AutoCreate(const std::string& name, size_t size, int create_flags, size_t* real_size,
                                  bool* created) {
  bool made = false;
  void* addr = nullptr;
  if (create_flags & kCreateIfMissing) {
    addr = Attach(name, size, 0, real_size);
    if (addr == nullptr && last_errno_ == kErrNotExist) {
      addr = Attach_ExclCreate(name, size, real_size);
      if (addr != nullptr) {
        made = true;
      } else if (last_errno_ == kErrAlreadyExist) {
        // Another process created it between the two calls: use theirs.
        addr = Attach(name, size, 0, real_size);
      }
    }
  } else if (create_flags & kCreateForce) {
    addr = Attach_ForceCreate(name, size, real_size);
    made = addr != nullptr;
  } else {
    addr = Attach(name, size, 0, real_size);
  }
  if (addr == nullptr && (last_errno_ == kErrNotExist || last_errno_ == kErrSizeMismatch) &&
      (create_flags & kCreateIfAttachFailed)) {
    addr = Attach_ForceCreate(name, size, real_size);
    made = addr != nullptr;
  }
  if (created != nullptr) *created = made;
  return addr;
}

template <bool kHugePage>
void* SVIPCShmAlloc<kHugePage>::Attach(const std::string& name, size_t size, int flags, size_t* real_size) {
  int32_t key = 0;
  if (!NameToKey(name, &key)) {
    last_errno_ = kErrBadName;
    return nullptr;
  }
  int shmflg = kSegmentMode;
  if (flags & kAttachCreate) shmflg |= IPC_CREAT;
  if (flags & kAttachExclusive) shmflg |= IPC_EXCL;
  if (kHugePage) shmflg |= SHM_HUGETLB;
  int id = shmget(static_cast<key_t>(key), size, shmflg);
  if (id < 0) {
    if (errno == EINVAL && !(flags & kAttachCreate)) {
      last_errno_ = kErrSizeMismatch;
    } else {
      last_errno_ = CodeFromErrno(errno);
    }
    return nullptr;
  }
  void* addr = shmat(id, nullptr, (flags & kAttachReadOnly) ? SHM_RDONLY : 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    last_errno_ = CodeFromErrno(errno);
    return nullptr;
  }
  if (real_size != nullptr) {
    struct shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) != 0) {
      last_errno_ = CodeFromErrno(errno);
      int saved = errno;
      shmdt(addr);
      errno = saved;
      return nullptr;
    }
    *real_size = ds.shm_segsz;
  }
  last_errno_ = kErrOk;
  return addr;
}

template <bool kHugePage>
bool SVIPCShmAlloc<kHugePage>::Detach(void* addr, size_t /*size*/) {
  if (shmdt(addr) != 0) {
    last_errno_ = CodeFromErrno(errno);
    return false;
  }
  last_errno_ = kErrOk;
  return true;
}

template <bool kHugePage>
bool SVIPCShmAlloc<kHugePage>::Unlink(const std::string& name) {
  int32_t key = 0;
  if (!NameToKey(name, &key)) {
    last_errno_ = kErrBadName;
    return false;
  }
  int id = shmget(static_cast<key_t>(key), 0, 0);
  if (id < 0 || shmctl(id, IPC_RMID, nullptr) != 0) {
    last_errno_ = CodeFromErrno(errno);
    return false;
  }
  last_errno_ = kErrOk;
  return true;
}

template class SVIPCShmAlloc<false>;
template class SVIPCShmAlloc<true>;

bool ShmHandler::InitForWrite(const std::string& name, size_t size) {
  Reset();
  size_t real = 0;
  bool created = false;
  void* addr = alloc().Attach_AutoCreate(name, size, Utils<>::create_flags, &real, &created);
  if (addr == nullptr) {
    Utils<>::Log(kLogError, "ShmHandler::InitForWrite: %s", Utils<>::Perror());
    return false;
  }
  name_ = name;
  size_ = real;
  created_ = created;
  addr_ = addr;
  return true;
}

bool ShmHandler::InitForRead(const std::string& name, size_t min_size, bool read_only) {
  Reset();
  size_t real = 0;
  void* addr = alloc().Attach(name, min_size, read_only ? kAttachReadOnly : 0, &real);
  if (addr == nullptr) {
    Utils<>::Log(kLogError, "ShmHandler::InitForRead: %s", Utils<>::Perror());
    return false;
  }
  name_ = name;
  size_ = real;
  created_ = false;
  addr_ = addr;
  return true;
}

void ShmHandler::Reset() {
  if (addr_ != nullptr) alloc().Detach(addr_, size_);
  addr_ = nullptr;
  size_ = 0;
  created_ = false;
  name_.clear();
}

}  // namespace impl

bool RemoveSegment(const std::string& name) {
  if (impl::Utils<>::segment_alloc != nullptr) return impl::Utils<>::segment_alloc->Unlink(name);
  impl::SVIPCShmAlloc<false> alloc;
  return alloc.Unlink(name);
}

}  // namespace shmc
