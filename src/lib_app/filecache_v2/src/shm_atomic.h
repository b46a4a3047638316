// Loads and stores of fields that other processes read or write at the same
// time, and the writers' lock kept inside a segment.
#pragma once

#include <cstdint>

namespace shmc {
namespace impl {

template <class T>
inline T LoadAcquire(const T* p) {
  return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <class T>
inline T LoadRelaxed(const T* p) {
  return __atomic_load_n(p, __ATOMIC_RELAXED);
}
template <class T>
inline void StoreRelease(T* p, T v) {
  __atomic_store_n(p, v, __ATOMIC_RELEASE);
}
template <class T>
inline void StoreRelaxed(T* p, T v) {
  __atomic_store_n(p, v, __ATOMIC_RELAXED);
}
inline void FenceAcquire() { __atomic_thread_fence(__ATOMIC_ACQUIRE); }
inline void FenceRelease() { __atomic_thread_fence(__ATOMIC_RELEASE); }

// A lock in one 32-bit word of a shared segment, for processes that write the
// same container.  The word holds 0 when free, else the owner's process id
// (bit 31 set while someone waits).  A waiter that finds the owner process gone
// takes the lock over, so a writer that dies inside its critical section does
// not stop the others for ever.
class SegmentLock {
 public:
  explicit SegmentLock(uint32_t* word);
  ~SegmentLock();
  SegmentLock(const SegmentLock&) = delete;
  SegmentLock& operator=(const SegmentLock&) = delete;

 private:
  uint32_t* word_;
};

}  // namespace impl
}  // namespace shmc
