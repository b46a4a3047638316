// Event services: one thread that dispatches posted messages, delayed messages and socket I/O.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "qves/message.h"
#include "qves/thread.h"

// Tells the socket sources that the factory methods below are declared.
#define QVES_EVENT_SERVICE_HAS_NET 1

namespace qves {

class EventServiceImpl;
class AsyncSocket;
class AsyncListener;
class AsyncConnecter;
class AsyncUdpSocket;
class AsyncPacketSocket;
class EventDispatcher;
class Socket;
class SocketAddress;

class EventService : public boost::enable_shared_from_this<EventService> {
 public:
  typedef boost::shared_ptr<EventService> Ptr;

  // A service on its own thread when `thread` is null (the thread starts at once), else on the
  // thread given, which this call starts. `flags` is reserved.
  static Ptr CreateEventService(Thread* thread, const std::string& name, int flags = 0);
  // A service of the calling thread; the caller dispatches by calling Run().
  static Ptr CreateCurrentEventService(const std::string& name);
  // The service whose thread is calling, or null.
  static EventService* Current();

  ~EventService();

  const std::string& name() const;
  bool IsCurrent() const;

  // Dispatches until Stop(). May be called again after it returns.
  void Run();
  // Dispatches whatever is ready, waiting at most `ms` for the first event. For tests and loops
  // that interleave other work. Returns the number of handlers run.
  size_t ProcessMessages(int ms);
  void Stop();

  // Queue a message for `handler` on this service's thread. Messages from one thread run in the
  // order posted. `data` may be null.
  void Post(MessageHandler* handler, uint32_t id = 0, MessageData* data = nullptr,
            bool time_sensitive = false);
  void Post(MessageHandler* handler, uint32_t id, const MessageDataPtr& data,
            bool time_sensitive = false);
  void PostDelayed(int delay_ms, MessageHandler* handler, uint32_t id = 0,
                   MessageData* data = nullptr);
  void PostDelayed(int delay_ms, MessageHandler* handler, uint32_t id, const MessageDataPtr& data);
  // Runs the handler on this service's thread and waits for it to return. Runs at once when
  // called from this service's thread. A service waiting in Send still answers Sends made to it.
  void Send(MessageHandler* handler, uint32_t id = 0, MessageData* data = nullptr);
  void Send(MessageHandler* handler, uint32_t id, const MessageDataPtr& data);
  // Drops queued and delayed messages of `handler` (every handler when null) with `id`
  // (every id when MQID_ANY). Returns how many were dropped.
  size_t Clear(MessageHandler* handler, uint32_t id = MQID_ANY);
  // Messages queued or delayed.
  size_t size() const;

  // Runs a closure on this service's thread (for the framework's own objects).
  void PostTask(std::function<void()> fn);
  void PostDelayedTask(int delay_ms, std::function<void()> fn);

  // Sockets that signal on this service's thread (see the async_*.h headers).
  boost::shared_ptr<AsyncSocket> CreateAsyncSocket(const boost::shared_ptr<Socket>& connected);
  boost::shared_ptr<AsyncSocket> CreateAsyncSocket(int family);
  boost::shared_ptr<AsyncListener> CreateAsyncListener();
  boost::shared_ptr<AsyncConnecter> CreateAsyncConnect();
  boost::shared_ptr<AsyncUdpSocket> CreateUdpSocket(const SocketAddress& bind_addr, int flags = 0);
  boost::shared_ptr<AsyncUdpSocket> CreateMulticastSocket(const SocketAddress& group,
                                                          const std::string& iface = std::string());
  boost::shared_ptr<AsyncPacketSocket> CreateAsyncPacketSocket(const boost::shared_ptr<Socket>& connected);
  // Readiness of a descriptor that another library reads and writes.
  boost::shared_ptr<EventDispatcher> CreateEventDispatcher(const boost::shared_ptr<Socket>& socket,
                                                           unsigned events);
  bool AddDispatcher(const boost::shared_ptr<EventDispatcher>& d);
  void RemoveDispatcher(const boost::shared_ptr<EventDispatcher>& d);

  // Internal: the framework's sockets, bus and store reach the I/O context through this.
  EventServiceImpl* impl() const { return impl_.get(); }

 private:
  explicit EventService(const std::string& name);
  std::unique_ptr<EventServiceImpl> impl_;
  friend class EventServiceImpl;
};

}  // namespace qves
