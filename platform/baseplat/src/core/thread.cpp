#include "qves/thread.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>

namespace qves {

namespace {
thread_local Thread* tls_thread = nullptr;
}

Thread::Thread() = default;
Thread::Thread(const std::string& name) : name_(name) {}

Thread::~Thread() { Join(); }

bool Thread::Start(Runnable* runnable) {
  if (thread_.joinable()) return false;
  runnable_ = runnable;
  running_ = true;
  thread_ = std::thread(&Thread::Main, this);
  return true;
}

bool Thread::Start(std::function<void()> fn) {
  if (thread_.joinable()) return false;
  fn_ = std::move(fn);
  running_ = true;
  thread_ = std::thread(&Thread::Main, this);
  return true;
}

void Thread::Join() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // a thread cannot wait for itself
    return;
  }
  thread_.join();
}

bool Thread::IsCurrent() const { return tls_thread == this; }

void Thread::SetName(const std::string& name) {
  name_ = name;
  if (thread_.joinable() && !name_.empty())
    pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
}

bool Thread::SetAffinity(int cpu) {
  if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
  affinity_ = cpu;
  if (!thread_.joinable()) return true;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<size_t>(cpu), &set);
  return pthread_setaffinity_np(thread_.native_handle(), sizeof(set), &set) == 0;
}

Thread* Thread::Current() { return tls_thread; }

void Thread::SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void Thread::Run() {}

void Thread::ApplyAttributes() {
  if (!name_.empty()) pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  if (affinity_ >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<size_t>(affinity_), &set);
    // A processor that this machine lacks is not fatal: the thread runs unbound.
    pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
  }
}

void Thread::Main() {
  tls_thread = this;
  ApplyAttributes();
  if (runnable_) {
    runnable_->Run(this);
  } else if (fn_) {
    fn_();
  } else {
    Run();
  }
  running_ = false;
}

SignalEvent::Ptr SignalEvent::CreateSignalEvent(bool manual_reset, bool initially_set) {
  return Ptr(new SignalEvent(manual_reset, initially_set));
}

void SignalEvent::Set() {
  std::lock_guard<std::mutex> lock(mu_);
  set_ = true;
  cv_.notify_all();
}

void SignalEvent::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  set_ = false;
}

int SignalEvent::Wait(int ms) {
  std::unique_lock<std::mutex> lock(mu_);
  if (ms < 0) {
    cv_.wait(lock, [this] { return set_; });
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; })) {
    return 1;
  }
  if (!manual_) set_ = false;
  return 0;
}

}  // namespace qves
