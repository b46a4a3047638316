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

// The writers' lock of a segment: a process-shared robust mutex kept in the
// segment itself.  When its holder dies (killed inside a push, say) the kernel
// marks the mutex, and the next writer learns it from Lock and can repair what
// the lock guards before it goes on.  Nothing depends on process ids, so a
// reused id never looks like a live holder.
class RobustLock {
 public:
  enum Result {
    kLocked = 0,     // held, the guarded state is as its last holder left it
    kOwnerDied = 1,  // held, but the last holder died holding it: repair, then MarkConsistent
    kFailed = 2,     // not held (the mutex is unusable)
  };
  // Sets up a free mutex in `mem` (at least sizeof(pthread_mutex_t) bytes,
  // suitably aligned).  False when the system refuses the attributes.
  static bool Init(void* mem);
  static Result Lock(void* mem);
  static void MarkConsistent(void* mem);
  static void Unlock(void* mem);
};

}  // namespace impl
}  // namespace shmc
