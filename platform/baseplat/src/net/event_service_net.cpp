// The event service's socket factories: sockets made here run on the service's thread.
// They exist once qves/event_service.h declares them (it then defines
// QVES_EVENT_SERVICE_HAS_NET); until then the free functions of the socket headers serve.
#include "qves/event_service.h"

#ifdef QVES_EVENT_SERVICE_HAS_NET

#include "qves/async_listener.h"
#include "qves/async_packet_socket.h"
#include "qves/async_socket.h"
#include "qves/async_udp_socket.h"
#include "qves/event_dispatcher.h"

namespace qves {

boost::shared_ptr<AsyncSocket> EventService::CreateAsyncSocket(
    const boost::shared_ptr<Socket>& connected) {
  return AsyncSocket::Create(this, connected);
}

boost::shared_ptr<AsyncSocket> EventService::CreateAsyncSocket(int family) {
  return AsyncSocket::Create(this, family);
}

boost::shared_ptr<AsyncListener> EventService::CreateAsyncListener() {
  return AsyncListener::Create(this);
}

boost::shared_ptr<AsyncConnecter> EventService::CreateAsyncConnect() {
  return AsyncConnecter::Create(this);
}

boost::shared_ptr<AsyncUdpSocket> EventService::CreateUdpSocket(const SocketAddress& bind_addr,
                                                                int flags) {
  return AsyncUdpSocket::Create(this, bind_addr, flags);
}

boost::shared_ptr<AsyncUdpSocket> EventService::CreateMulticastSocket(const SocketAddress& group,
                                                                      const std::string& iface) {
  return AsyncUdpSocket::CreateMulticast(this, group, iface);
}

boost::shared_ptr<AsyncPacketSocket> EventService::CreateAsyncPacketSocket(
    const boost::shared_ptr<Socket>& connected) {
  return AsyncPacketSocket::Create(this, connected);
}

boost::shared_ptr<EventDispatcher> EventService::CreateEventDispatcher(
    const boost::shared_ptr<Socket>& socket, unsigned events) {
  return EventDispatcher::Create(this, socket, events);
}

bool EventService::AddDispatcher(const boost::shared_ptr<EventDispatcher>& dispatcher) {
  return dispatcher && dispatcher->Start();
}

void EventService::RemoveDispatcher(const boost::shared_ptr<EventDispatcher>& dispatcher) {
  if (dispatcher) dispatcher->Stop();
}

}  // namespace qves

#endif  // QVES_EVENT_SERVICE_HAS_NET
