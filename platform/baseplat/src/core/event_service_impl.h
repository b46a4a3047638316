// Inside of an event service; only the framework's own sources include this.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <vector>
#include <mutex>
#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>

#include "qves/event_service.h"

namespace qves {

class EventServiceImpl {
 public:
  typedef std::chrono::steady_clock Clock;

  EventServiceImpl(EventService* owner, const std::string& name);
  ~EventServiceImpl();

  boost::asio::io_context& io() { return io_; }
  EventService* owner() const { return owner_; }
  const std::string& name() const { return name_; }

  // Queue management.
  void Enqueue(Message msg);
  void EnqueueDelayed(int delay_ms, Message msg);
  void EnqueueTask(std::function<void()> fn);
  void EnqueueDelayedTask(int delay_ms, std::function<void()> fn);
  size_t Clear(MessageHandler* handler, uint32_t id);
  size_t Pending() const;
  void SendSync(MessageHandler* handler, uint32_t id, const MessageDataPtr& data);

  void Run();
  size_t ProcessMessages(int ms);
  void Stop();
  void StartOwnThread(Thread* thread);
  void JoinOwnThread();
  bool IsCurrent() const;
  void BindCurrentThread();

  // Waits until no dispatch to `handler` runs on this service (unless called from it).
  void WaitNotDispatching(MessageHandler* handler);

 private:
  struct Item {
    Message msg;
    std::function<void()> task;  // set for framework closures
  };
  struct SyncCall;

  void RunOne();  // one queued item
  void Dispatch(Item& item);
  void ArmTimerLocked();
  void OnTimer();
  void RunPendingSends();

  EventService* owner_;
  std::string name_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::steady_timer timer_;

  mutable std::mutex mu_;
  std::condition_variable dispatch_cv_;
  std::deque<Item> queue_;
  std::multimap<Clock::time_point, Item> delayed_;
  Clock::time_point armed_for_ = Clock::time_point::max();
  std::deque<SyncCall*> sends_;
  // Handlers being dispatched on this thread, innermost last: a handler waiting in Send may
  // run other handlers (Sends made to this service) before it returns.
  std::vector<MessageHandler*> dispatching_;

  std::atomic<std::thread::id> thread_id_{};
  Thread* own_thread_ = nullptr;
  bool owns_thread_ = false;
  bool stopped_ = false;

  friend class EventService;
};

// Registry of live services, so that a handler being destroyed can be removed from all of them.
void RegisterService(EventServiceImpl* s);
void UnregisterService(EventServiceImpl* s);

}  // namespace qves
