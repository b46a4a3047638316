// Threads, locks and events.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <boost/shared_ptr.hpp>

namespace qves {

// Recursive mutex, as the daemons expect of a critical section.
class CriticalSection {
 public:
  void Enter() { mu_.lock(); }
  bool TryEnter() { return mu_.try_lock(); }
  void Leave() { mu_.unlock(); }
  std::recursive_mutex& native() { return mu_; }

 private:
  std::recursive_mutex mu_;
};

class CritScope {
 public:
  explicit CritScope(CriticalSection* cs) : cs_(cs) { cs_->Enter(); }
  ~CritScope() { cs_->Leave(); }
  CritScope(const CritScope&) = delete;
  CritScope& operator=(const CritScope&) = delete;

 private:
  CriticalSection* cs_;
};

class Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void Run(class Thread* thread) = 0;
};

// A named OS thread. Start() runs the runnable given, or the virtual Run() when none is.
class Thread {
 public:
  Thread();
  explicit Thread(const std::string& name);
  virtual ~Thread();  // joins

  bool Start(Runnable* runnable = nullptr);
  bool Start(std::function<void()> fn);
  void Join();
  bool IsRunning() const { return running_.load(); }
  bool IsCurrent() const;

  void SetName(const std::string& name);
  const std::string& name() const { return name_; }
  // Binds the thread to one processor (0-based). Works before or after Start(); false on error.
  bool SetAffinity(int cpu);

  // The Thread object of the calling thread, or null for threads not started by this class.
  static Thread* Current();
  static void SleepMs(int ms);

 protected:
  virtual void Run();

 private:
  void Main();
  void ApplyAttributes();

  std::string name_;
  std::thread thread_;
  std::function<void()> fn_;
  Runnable* runnable_ = nullptr;
  std::atomic<bool> running_{false};
  int affinity_ = -1;
};

// An event with wait. Wait returns 0 when the event is set, 1 on time-out (ms < 0 waits for ever).
class SignalEvent {
 public:
  typedef boost::shared_ptr<SignalEvent> Ptr;
  static Ptr CreateSignalEvent(bool manual_reset = false, bool initially_set = false);

  SignalEvent(bool manual_reset, bool initially_set) : manual_(manual_reset), set_(initially_set) {}
  void Set();
  void Reset();
  int Wait(int ms);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool manual_;
  bool set_;
};

}  // namespace qves
