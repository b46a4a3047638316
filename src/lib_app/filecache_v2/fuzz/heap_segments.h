// Support of the shared-memory fuzz targets: segments kept in ordinary heap memory (each exactly
// as large as asked, so AddressSanitizer sees any byte read past its end), and the reading of a
// fuzz input as a few parameters followed by patches that overwrite bytes of the segments.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "shmc/shm_alloc.h"

namespace fuzzshm {

class HeapShmAlloc : public shmc::impl::ShmAlloc {
 public:
  struct Segment {
    char* addr = nullptr;
    size_t size = 0;
  };

  // Installs a process-wide instance in place of System V segments.
  static HeapShmAlloc* Install() {
    static HeapShmAlloc* alloc = [] {
      auto* a = new HeapShmAlloc;
      shmc::impl::Utils<>::segment_alloc = a;
      return a;
    }();
    return alloc;
  }

  void* Attach(const std::string& name, size_t size, int flags, size_t* real_size) override {
    int32_t key;
    if (!shmc::impl::NameToKey(name, &key)) {
      last_errno_ = shmc::kErrBadName;
      return nullptr;
    }
    auto it = segments_.find(key);
    if (it != segments_.end()) {
      if (flags & shmc::kAttachExclusive) {
        last_errno_ = shmc::kErrAlreadyExist;
        return nullptr;
      }
      if (size > it->second.size) {
        last_errno_ = shmc::kErrSizeMismatch;
        return nullptr;
      }
    } else {
      if (!(flags & shmc::kAttachCreate) || size == 0) {
        last_errno_ = (flags & shmc::kAttachCreate) ? shmc::kErrInvalid : shmc::kErrNotExist;
        return nullptr;
      }
      void* p = nullptr;
      if (posix_memalign(&p, 64, size) != 0) {
        last_errno_ = shmc::kErrOther;
        return nullptr;
      }
      memset(p, 0, size);
      it = segments_.emplace(key, Segment{static_cast<char*>(p), size}).first;
    }
    last_errno_ = shmc::kErrOk;
    if (real_size != nullptr) *real_size = it->second.size;
    return it->second.addr;
  }
  bool Detach(void*, size_t) override { return true; }
  bool Unlink(const std::string& name) override {
    int32_t key;
    if (!shmc::impl::NameToKey(name, &key)) return false;
    auto it = segments_.find(key);
    if (it == segments_.end()) return false;
    free(it->second.addr);
    segments_.erase(it);
    return true;
  }
  size_t AlignSize() override { return 1; }

  Segment Find(const std::string& name) const {
    int32_t key;
    if (!shmc::impl::NameToKey(name, &key)) return Segment();
    auto it = segments_.find(key);
    return it == segments_.end() ? Segment() : it->second;
  }

 private:
  std::map<int32_t, Segment> segments_;
};

// The fuzz input, consumed from the front; reads past its end give zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  bool empty() const { return n_ == 0; }
  uint8_t u8() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return static_cast<uint32_t>(u16() | static_cast<uint32_t>(u16()) << 16); }
  std::string rest() {
    std::string s(reinterpret_cast<const char*>(p_), n_);
    p_ += n_;
    n_ = 0;
    return s;
  }
  // Overwrites bytes of the segments: up to `max` patches of [segment u8][offset u16]
  // [length u8][bytes], offsets taken modulo the segment's size.
  void Patch(const std::vector<HeapShmAlloc::Segment>& segs, int max) {
    for (int i = 0; i < max && !empty(); ++i) {
      const HeapShmAlloc::Segment& s = segs[u8() % segs.size()];
      size_t off = u16() % s.size;
      size_t len = u8();
      for (size_t k = 0; k < len && off + k < s.size; ++k) s.addr[off + k] = static_cast<char>(u8());
    }
  }

 private:
  const uint8_t* p_;
  size_t n_;
};

}  // namespace fuzzshm
