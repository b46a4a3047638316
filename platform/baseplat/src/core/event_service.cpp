#include "event_service_impl.h"

#include <algorithm>
#include <set>
#include <vector>
#include <boost/asio/post.hpp>

namespace qves {

namespace {

thread_local EventService* tls_service = nullptr;

// Live services, so that a dying handler can be taken out of all of them. `pins` counts
// destructors of handlers that wait on a service outside the registry lock.
std::mutex& RegistryMutex() {
  static std::mutex mu;
  return mu;
}
std::condition_variable& RegistryCv() {
  static std::condition_variable cv;
  return cv;
}
std::map<EventServiceImpl*, int>& Registry() {
  static std::map<EventServiceImpl*, int> services;
  return services;
}

}  // namespace

void RegisterService(EventServiceImpl* s) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry()[s] = 0;
}

void UnregisterService(EventServiceImpl* s) {
  std::unique_lock<std::mutex> lock(RegistryMutex());
  RegistryCv().wait(lock, [s] { return Registry()[s] == 0; });
  Registry().erase(s);
}

MessageHandler::~MessageHandler() {
  std::vector<EventServiceImpl*> busy;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (auto& entry : Registry()) {
      entry.first->Clear(this, MQID_ANY);
      ++entry.second;
      busy.push_back(entry.first);
    }
  }
  for (EventServiceImpl* s : busy) s->WaitNotDispatching(this);
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (EventServiceImpl* s : busy) --Registry()[s];
  }
  RegistryCv().notify_all();
}

struct EventServiceImpl::SyncCall {
  MessageHandler* handler;
  uint32_t id;
  MessageDataPtr data;
  bool done = false;
};

EventServiceImpl::EventServiceImpl(EventService* owner, const std::string& name)
    : owner_(owner), name_(name), work_(boost::asio::make_work_guard(io_)), timer_(io_) {
  RegisterService(this);
}

EventServiceImpl::~EventServiceImpl() {
  UnregisterService(this);
  Stop();
  JoinOwnThread();
}

void EventServiceImpl::Enqueue(Message msg) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(Item{std::move(msg), nullptr});
  }
  boost::asio::post(io_, [this] { RunOne(); });
}

void EventServiceImpl::EnqueueTask(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(Item{Message(), std::move(fn)});
  }
  boost::asio::post(io_, [this] { RunOne(); });
}

void EventServiceImpl::EnqueueDelayed(int delay_ms, Message msg) {
  if (delay_ms <= 0) return Enqueue(std::move(msg));
  {
    std::lock_guard<std::mutex> lock(mu_);
    delayed_.emplace(Clock::now() + std::chrono::milliseconds(delay_ms), Item{std::move(msg), nullptr});
  }
  boost::asio::post(io_, [this] {
    std::lock_guard<std::mutex> lock(mu_);
    ArmTimerLocked();
  });
}

void EventServiceImpl::EnqueueDelayedTask(int delay_ms, std::function<void()> fn) {
  if (delay_ms <= 0) return EnqueueTask(std::move(fn));
  {
    std::lock_guard<std::mutex> lock(mu_);
    delayed_.emplace(Clock::now() + std::chrono::milliseconds(delay_ms), Item{Message(), std::move(fn)});
  }
  boost::asio::post(io_, [this] {
    std::lock_guard<std::mutex> lock(mu_);
    ArmTimerLocked();
  });
}

// Runs on the service's thread only: the timer is not safe to touch from others.
void EventServiceImpl::ArmTimerLocked() {
  if (delayed_.empty()) return;
  Clock::time_point first = delayed_.begin()->first;
  if (first == armed_for_) return;
  armed_for_ = first;
  timer_.expires_at(first);
  timer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec == boost::asio::error::operation_aborted) return;
    OnTimer();
  });
}

void EventServiceImpl::OnTimer() {
  size_t due = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    armed_for_ = Clock::time_point::max();
    Clock::time_point now = Clock::now();
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
      queue_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
      ++due;
    }
    ArmTimerLocked();
  }
  for (size_t i = 0; i < due; ++i) boost::asio::post(io_, [this] { RunOne(); });
}

void EventServiceImpl::RunOne() {
  Item item;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (queue_.empty()) return;  // cleared meanwhile
    item = std::move(queue_.front());
    queue_.pop_front();
    dispatching_.push_back(item.msg.phandler);
  }
  Dispatch(item);
}

void EventServiceImpl::Dispatch(Item& item) {
  if (item.task) {
    item.task();
  } else if (item.msg.phandler) {
    item.msg.phandler->OnMessage(&item.msg);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    dispatching_.pop_back();
  }
  dispatch_cv_.notify_all();
}

size_t EventServiceImpl::Clear(MessageHandler* handler, uint32_t id) {
  auto match = [handler, id](const Item& item) {
    if (item.task) return false;
    return (handler == nullptr || item.msg.phandler == handler) &&
           (id == MQID_ANY || item.msg.message_id == id);
  };
  // Payloads are released outside the lock: their destructors may post again.
  std::vector<Item> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = queue_.begin(); it != queue_.end();) {
      if (match(*it)) {
        dropped.push_back(std::move(*it));
        it = queue_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = delayed_.begin(); it != delayed_.end();) {
      if (match(it->second)) {
        dropped.push_back(std::move(it->second));
        it = delayed_.erase(it);
      } else {
        ++it;
      }
    }
  }
  return dropped.size();
}

size_t EventServiceImpl::Pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return queue_.size() + delayed_.size();
}

void EventServiceImpl::WaitNotDispatching(MessageHandler* handler) {
  if (IsCurrent()) return;
  std::unique_lock<std::mutex> lock(mu_);
  dispatch_cv_.wait(lock, [&] {
    return std::find(dispatching_.begin(), dispatching_.end(), handler) == dispatching_.end();
  });
}

void EventServiceImpl::RunPendingSends() {
  for (;;) {
    SyncCall* call = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (sends_.empty()) return;
      call = sends_.front();
      sends_.pop_front();
      dispatching_.push_back(call->handler);
    }
    Message msg;
    msg.phandler = call->handler;
    msg.message_id = call->id;
    msg.pdata = call->data;
    call->handler->OnMessage(&msg);
    {
      std::lock_guard<std::mutex> lock(mu_);
      dispatching_.pop_back();
      call->done = true;
    }
    // Both the dispatch waiters and the sender sleep on this variable.
    dispatch_cv_.notify_all();
  }
}

void EventServiceImpl::SendSync(MessageHandler* handler, uint32_t id, const MessageDataPtr& data) {
  if (IsCurrent()) {
    Message msg;
    msg.phandler = handler;
    msg.message_id = id;
    msg.pdata = data;
    handler->OnMessage(&msg);
    return;
  }
  SyncCall call{handler, id, data};
  {
    std::lock_guard<std::mutex> lock(mu_);
    sends_.push_back(&call);
  }
  boost::asio::post(io_, [this] { RunPendingSends(); });
  // A sender that is itself an event service keeps answering Sends made to it, so two services
  // sending to each other do not deadlock.
  EventService* self = EventService::Current();
  EventServiceImpl* mine = self ? self->impl() : nullptr;
  std::unique_lock<std::mutex> lock(mu_);
  while (!call.done) {
    if (mine) {
      dispatch_cv_.wait_for(lock, std::chrono::milliseconds(2));
      lock.unlock();
      mine->RunPendingSends();
      lock.lock();
    } else {
      dispatch_cv_.wait(lock);
    }
  }
}

bool EventServiceImpl::IsCurrent() const { return thread_id_.load() == std::this_thread::get_id(); }

void EventServiceImpl::BindCurrentThread() {
  thread_id_ = std::this_thread::get_id();
  tls_service = owner_;
}

void EventServiceImpl::Run() {
  BindCurrentThread();
  {
    // A Stop that came before this Run ends it at once, like one that comes during it.
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_) {
      stopped_ = false;
      io_.restart();
      return;
    }
  }
  io_.run();
  std::lock_guard<std::mutex> lock(mu_);
  stopped_ = false;
  io_.restart();
}

size_t EventServiceImpl::ProcessMessages(int ms) {
  BindCurrentThread();
  io_.restart();
  size_t n = io_.run_one_for(std::chrono::milliseconds(std::max(ms, 0)));
  n += io_.poll();
  return n;
}

void EventServiceImpl::Stop() {
  std::lock_guard<std::mutex> lock(mu_);
  stopped_ = true;
  io_.stop();
}

void EventServiceImpl::StartOwnThread(Thread* thread) {
  owns_thread_ = thread == nullptr;
  own_thread_ = owns_thread_ ? new Thread(name_) : thread;
  own_thread_->Start([this] { Run(); });
}

void EventServiceImpl::JoinOwnThread() {
  if (!own_thread_) return;
  own_thread_->Join();
  if (owns_thread_) delete own_thread_;
  own_thread_ = nullptr;
}

// ---- EventService --------------------------------------------------------------------------

EventService::EventService(const std::string& name) : impl_(new EventServiceImpl(this, name)) {}

EventService::~EventService() {
  if (tls_service == this) tls_service = nullptr;
}

EventService::Ptr EventService::CreateEventService(Thread* thread, const std::string& name, int) {
  Ptr service(new EventService(name));
  service->impl_->StartOwnThread(thread);
  return service;
}

EventService::Ptr EventService::CreateCurrentEventService(const std::string& name) {
  Ptr service(new EventService(name));
  service->impl_->BindCurrentThread();
  return service;
}

EventService* EventService::Current() { return tls_service; }

const std::string& EventService::name() const { return impl_->name(); }
bool EventService::IsCurrent() const { return impl_->IsCurrent(); }
void EventService::Run() { impl_->Run(); }
size_t EventService::ProcessMessages(int ms) { return impl_->ProcessMessages(ms); }
void EventService::Stop() { impl_->Stop(); }

void EventService::Post(MessageHandler* handler, uint32_t id, MessageData* data, bool ts) {
  Post(handler, id, MessageDataPtr(data), ts);
}

void EventService::Post(MessageHandler* handler, uint32_t id, const MessageDataPtr& data, bool) {
  Message msg;
  msg.phandler = handler;
  msg.message_id = id;
  msg.pdata = data;
  impl_->Enqueue(std::move(msg));
}

void EventService::PostDelayed(int delay_ms, MessageHandler* handler, uint32_t id, MessageData* data) {
  PostDelayed(delay_ms, handler, id, MessageDataPtr(data));
}

void EventService::PostDelayed(int delay_ms, MessageHandler* handler, uint32_t id,
                               const MessageDataPtr& data) {
  Message msg;
  msg.phandler = handler;
  msg.message_id = id;
  msg.pdata = data;
  impl_->EnqueueDelayed(delay_ms, std::move(msg));
}

void EventService::Send(MessageHandler* handler, uint32_t id, MessageData* data) {
  Send(handler, id, MessageDataPtr(data));
}

void EventService::Send(MessageHandler* handler, uint32_t id, const MessageDataPtr& data) {
  impl_->SendSync(handler, id, data);
}

size_t EventService::Clear(MessageHandler* handler, uint32_t id) { return impl_->Clear(handler, id); }
size_t EventService::size() const { return impl_->Pending(); }
void EventService::PostTask(std::function<void()> fn) { impl_->EnqueueTask(std::move(fn)); }
void EventService::PostDelayedTask(int delay_ms, std::function<void()> fn) {
  impl_->EnqueueDelayedTask(delay_ms, std::move(fn));
}

}  // namespace qves
