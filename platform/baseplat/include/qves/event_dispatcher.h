// Readiness events of a descriptor that someone else reads and writes (a resolver library's
// socket, for example), delivered on an event service's thread.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <memory>

#include "qves/socket.h"
#include "sigslot/sigslot.h"

namespace qves {

class EventService;
class EventDispatcherImpl;

class EventDispatcher : public boost::enable_shared_from_this<EventDispatcher> {
 public:
  typedef boost::shared_ptr<EventDispatcher> Ptr;

  // Event bits.
  enum { DE_READ = 1, DE_WRITE = 2 };

  // Watches `socket` for the events in `events` once started. The descriptor stays the
  // socket's: the dispatcher never reads, writes or closes it. Null when the socket is closed or
  // `events` names nothing.
  static Ptr Create(EventService* service, const Socket::Ptr& socket, unsigned events);
  ~EventDispatcher();

  // Starts watching: SignalEvent comes each time the descriptor is ready, for as long as it stays
  // ready and the dispatcher is started. True when watching.
  bool Start();
  // Stops watching; no signal follows until the next Start().
  void Stop();
  // Stops for good and lets the socket go.
  void Close();
  bool IsStarted() const;
  const Socket::Ptr& socket() const;

  // (dispatcher, socket, ready events (DE_*), 0 or an errno value when watching failed; the
  // dispatcher is then stopped)
  sigslot::signal4<Ptr, Socket::Ptr, unsigned, int> SignalEvent;

 private:
  EventDispatcher(EventService* service, const Socket::Ptr& socket, unsigned events);
  friend class EventDispatcherImpl;
  std::unique_ptr<EventDispatcherImpl> impl_;
};

EventDispatcher::Ptr CreateEventDispatcher(EventService* service, const Socket::Ptr& socket,
                                           unsigned events);

}  // namespace qves
