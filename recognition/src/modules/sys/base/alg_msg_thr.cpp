#include "sys/base/alg_msg_thr.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdio>

#include "common/timing/debug_log_printer.h"
#include "sys/base/alg_interface.h"
#include "sys/common/alg_mod_log.h"

namespace qvas {

int bind_self_thread_cpu(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (cpu >= 0 && cpu < CPU_SETSIZE) CPU_SET(cpu, &set);
  int rc = pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
  if (rc != 0) fprintf(stderr, "pthread_setaffinity_np erro\n");
  return rc;
}

void Semaphore::Wait() {
  std::unique_lock<std::mutex> lock(mtx_);
  cv_.wait(lock, [this] { return count_ > 0; });
  --count_;
}

bool Semaphore::WaitFor(int ms) {
  std::unique_lock<std::mutex> lock(mtx_);
  if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

void Semaphore::Signal() {
  std::lock_guard<std::mutex> lock(mtx_);
  ++count_;
  cv_.notify_one();
}

MsgThrInterface::~MsgThrInterface() {
  waitExited();
  delete thread_;
  thread_ = nullptr;
  std::lock_guard<std::mutex> lock(mtx_);
  list_.clear();
  list_len_ = 0;
}

void MsgThrInterface::start() {
  if (running_.exchange(true)) return;
  exited_ = false;
  thread_ = new std::thread(&MsgThrInterface::run, this);
  thread_->detach();
}

void MsgThrInterface::run() {
  bind_self_thread_cpu(cpu_);
  prctl(PR_SET_NAME, name_.c_str(), 0, 0, 0);
  exec();
  std::lock_guard<std::mutex> lock(exit_mtx_);
  exited_ = true;
  exit_cv_.notify_all();
}

void MsgThrInterface::waitExited() {
  running_ = false;
  if (!thread_) return;
  std::unique_lock<std::mutex> lock(exit_mtx_);
  while (!exited_) exit_cv_.wait_for(lock, std::chrono::milliseconds(kStopCheckMs));
}

int MsgThrInterface::stop() {
  waitExited();
  return 0;
}

bool MsgThrInterface::pushMsg(const MsgDataInterface::Ptr& msg) {
  std::lock_guard<std::mutex> lock(mtx_);
  if (list_len_ >= kMsgListMax) {
    ALG_WARN("%s msg list full %d, msg dropped", name_.c_str(), list_len_);
    return false;
  }
  list_.push_back(msg);
  ++list_len_;
  return true;
}

int MsgThrInterface::getMsgListSize() {
  std::lock_guard<std::mutex> lock(mtx_);
  return list_len_;
}

MsgDataInterface::Ptr MsgThrInterface::popMsg() {
  std::lock_guard<std::mutex> lock(mtx_);
  if (list_.empty()) return MsgDataInterface::Ptr();
  MsgDataInterface::Ptr msg = list_.front();
  list_.pop_front();
  --list_len_;
  return msg;
}

AlgExecMsgThr::~AlgExecMsgThr() { waitExited(); }
AlgResultMsgThr::~AlgResultMsgThr() { waitExited(); }
AlgPicMsgThr::~AlgPicMsgThr() { waitExited(); }

void AlgExecMsgThr::exec() {
  while (running_) {
    MsgDataInterface::Ptr msg = popMsg();
    if (!msg) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kExecIdleMs));
      continue;
    }
    boost::shared_ptr<AlgExecMsgData> m = boost::dynamic_pointer_cast<AlgExecMsgData>(msg);
    if (!m || !m->frame || !m->alg) {
      ALG_WARN("alg exec msg is err");
      continue;
    }
    ALG_INFO("exec frame before cnt %d", static_cast<int>(m->frame.use_count()));
    m->alg->execAlgProc(m->frame, m->sync);
    ALG_INFO("exec frame after cnt %d", static_cast<int>(m->frame.use_count()));
    if (m->sync) m->sem.Signal();
  }
}

void AlgResultMsgThr::exec() {
  while (running_) {
    MsgDataInterface::Ptr msg = popMsg();
    if (!msg) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kExecIdleMs));
      continue;
    }
    boost::shared_ptr<AlgResultMsgData> m = boost::dynamic_pointer_cast<AlgResultMsgData>(msg);
    if (!m || !m->alg) {
      ALG_TRACE(2, "alg result msg is err");
      continue;
    }
    m->alg->dealAlgResult(msg);
    if (m->sync) m->sem.Signal();
  }
}

namespace {
// Signals a synchronous picture message however its handling ends.
class PicSignalGuard {
 public:
  explicit PicSignalGuard(AlgPicMsgData* m) : m_(m) {}
  ~PicSignalGuard() {
    ALG_TRACE(2, "alg msg signal");
    if (m_->sync) m_->sem.Signal();
  }

 private:
  AlgPicMsgData* m_;
};
}  // namespace

void AlgPicMsgThr::exec() {
  while (running_) {
    MsgDataInterface::Ptr msg = popMsg();
    if (!msg) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPicIdleMs));
      continue;
    }
    boost::shared_ptr<AlgPicMsgData> m = boost::dynamic_pointer_cast<AlgPicMsgData>(msg);
    if (!m) {
      ALG_TRACE(2, "alg result msg is err");
      continue;
    }
    try {
      PicSignalGuard guard(m.get());
      if (m->alg) m->alg->execAlgProc(msg);
    } catch (const std::exception& e) {
      ALG_ERROR("pic alg exception %s", e.what());
    } catch (...) {
      ALG_ERROR("pic alg exception");
    }
  }
}

}  // namespace qvas
