#include "qves/event_dispatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/weak_ptr.hpp>

#include "../core/event_service_impl.h"
#include "net_internal.h"
#include "qves/event_service.h"

namespace qves {

namespace {
// Delay before a descriptor that stayed ready is reported again.
const int kReadyAgainMs = 1;
}  // namespace

class EventDispatcherImpl {
 public:
  EventDispatcherImpl(EventService* service, const Socket::Ptr& socket, unsigned events)
      : service_(service), socket_(socket), events_(events), desc_(service->impl()->io()) {}

  void Arm(EventDispatcher* owner, unsigned event);
  // Reports `event` and watches on.
  void Fire(const EventDispatcher::Ptr& self, uint64_t gen, unsigned event);
  void Halt() {
    ++gen_;
    started_ = false;
    boost::system::error_code ec;
    if (desc_.is_open()) desc_.close(ec);  // closes our duplicate only
  }

  EventService* service_;
  Socket::Ptr socket_;
  unsigned events_;
  // A duplicate of the socket's descriptor: watching it never touches the owner's descriptor,
  // and closing it leaves the socket open.
  boost::asio::posix::stream_descriptor desc_;
  bool started_ = false;
  uint64_t gen_ = 0;
};

void EventDispatcherImpl::Arm(EventDispatcher* owner, unsigned event) {
  boost::weak_ptr<EventDispatcher> weak = owner->weak_from_this();
  uint64_t gen = gen_;
  desc_.async_wait(event == EventDispatcher::DE_READ
                       ? boost::asio::posix::stream_descriptor::wait_read
                       : boost::asio::posix::stream_descriptor::wait_write,
                   [weak, gen, event](const boost::system::error_code& ec) {
                     EventDispatcher::Ptr self = weak.lock();
                     if (!self) return;
                     EventDispatcherImpl* d = self->impl_.get();
                     if (d->gen_ != gen || !d->started_) return;
                     if (ec) {
                       int err = net::ErrnoOf(ec) ? net::ErrnoOf(ec) : EIO;
                       d->Halt();
                       self->SignalEvent(self, d->socket_, 0, err);
                       return;
                     }
                     d->Fire(self, gen, event);
                   });
}

void EventDispatcherImpl::Fire(const EventDispatcher::Ptr& self, uint64_t gen, unsigned event) {
  Socket::Ptr s = socket_;
  self->SignalEvent(self, s, event, 0);
  if (gen_ != gen || !started_) return;
  // The wake-ups come on changes only: when the descriptor is still ready, report it again a
  // moment later rather than wait for a change that may never come (and rather than spin).
  pollfd p;
  p.fd = desc_.native_handle();
  p.events = static_cast<short>(event == EventDispatcher::DE_READ ? POLLIN : POLLOUT);
  p.revents = 0;
  if (::poll(&p, 1, 0) > 0) {
    boost::weak_ptr<EventDispatcher> weak = self;
    service_->PostDelayedTask(kReadyAgainMs, [weak, gen, event]() {
      EventDispatcher::Ptr d = weak.lock();
      if (d && d->impl_->gen_ == gen && d->impl_->started_) d->impl_->Fire(d, gen, event);
    });
    return;
  }
  Arm(self.get(), event);
}

EventDispatcher::EventDispatcher(EventService* service, const Socket::Ptr& socket, unsigned events)
    : impl_(new EventDispatcherImpl(service, socket, events)) {}

EventDispatcher::~EventDispatcher() {
  SignalEvent.disconnect_all();
  impl_->Halt();
}

EventDispatcher::Ptr EventDispatcher::Create(EventService* service, const Socket::Ptr& socket,
                                             unsigned events) {
  events &= DE_READ | DE_WRITE;
  if (!service || !socket || !socket->IsOpen() || events == 0) return Ptr();
  return Ptr(new EventDispatcher(service, socket, events));
}

EventDispatcher::Ptr CreateEventDispatcher(EventService* service, const Socket::Ptr& socket,
                                           unsigned events) {
  return EventDispatcher::Create(service, socket, events);
}

bool EventDispatcher::Start() {
  EventDispatcherImpl* d = impl_.get();
  if (d->started_) return true;
  if (!d->socket_ || !d->socket_->IsOpen()) return false;
  int fd = ::fcntl(d->socket_->GetDescriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  boost::system::error_code ec;
  d->desc_.assign(fd, ec);
  if (ec) {
    ::close(fd);
    return false;
  }
  d->started_ = true;
  if (d->events_ & DE_READ) d->Arm(this, DE_READ);
  if (d->events_ & DE_WRITE) d->Arm(this, DE_WRITE);
  return true;
}

void EventDispatcher::Stop() { impl_->Halt(); }

void EventDispatcher::Close() {
  impl_->Halt();
  impl_->socket_.reset();
}

bool EventDispatcher::IsStarted() const { return impl_->started_; }
const Socket::Ptr& EventDispatcher::socket() const { return impl_->socket_; }

}  // namespace qves
