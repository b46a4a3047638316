#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "shm_atomic.h"

namespace shmc {
namespace impl {

namespace {

constexpr uint32_t kWaiters = 0x80000000u;

void FutexWait(uint32_t* word, uint32_t expected, long timeout_ns) {
  struct timespec ts = {0, timeout_ns};
  // Not FUTEX_PRIVATE: the word is shared between processes.
  syscall(SYS_futex, word, FUTEX_WAIT, expected, &ts, nullptr, 0);
}

void FutexWakeAll(uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

bool OwnerGone(uint32_t owner) {
  pid_t pid = static_cast<pid_t>(owner & ~kWaiters);
  if (pid <= 0) return false;
  return kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

SegmentLock::SegmentLock(uint32_t* word) : word_(word) {
  const uint32_t me = static_cast<uint32_t>(getpid());
  uint32_t expected = 0;
  if (__atomic_compare_exchange_n(word_, &expected, me, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return;
  for (;;) {
    uint32_t cur = LoadRelaxed(word_);
    if (cur == 0) {
      // Keep the waiters bit: others may still sleep on the word.
      expected = 0;
      if (__atomic_compare_exchange_n(word_, &expected, me | kWaiters, false, __ATOMIC_ACQUIRE,
                                      __ATOMIC_RELAXED))
        return;
      continue;
    }
    if (OwnerGone(cur)) {
      expected = cur;
      if (__atomic_compare_exchange_n(word_, &expected, me | kWaiters, false, __ATOMIC_ACQUIRE,
                                      __ATOMIC_RELAXED))
        return;
      continue;
    }
    if (!(cur & kWaiters)) {
      expected = cur;
      if (!__atomic_compare_exchange_n(word_, &expected, cur | kWaiters, false, __ATOMIC_RELAXED,
                                       __ATOMIC_RELAXED))
        continue;
      cur |= kWaiters;
    }
    // Bounded sleep so that a dead owner is noticed.
    FutexWait(word_, cur, 20 * 1000 * 1000);
  }
}

SegmentLock::~SegmentLock() {
  uint32_t old = __atomic_exchange_n(word_, 0u, __ATOMIC_RELEASE);
  if (old & kWaiters) FutexWakeAll(word_);
}

}  // namespace impl
}  // namespace shmc
