#include <pthread.h>

#include <cerrno>

#include "shm_atomic.h"

namespace shmc {
namespace impl {

bool RobustLock::Init(void* mem) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutex_init(static_cast<pthread_mutex_t*>(mem), &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

RobustLock::Result RobustLock::Lock(void* mem) {
  int rc = pthread_mutex_lock(static_cast<pthread_mutex_t*>(mem));
  if (rc == 0) return kLocked;
  if (rc == EOWNERDEAD) return kOwnerDied;
  return kFailed;
}

void RobustLock::MarkConsistent(void* mem) { pthread_mutex_consistent(static_cast<pthread_mutex_t*>(mem)); }

void RobustLock::Unlock(void* mem) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mem)); }

}  // namespace impl
}  // namespace shmc
