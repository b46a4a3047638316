// Hub of the local message bus: routes notifications and requests between its clients.
//
// The hub serves on the event service given, or on a service of its own when given none. It
// only ever listens on the loopback interface: a wildcard or outside address is replaced by
// 127.0.0.1. Malformed input from a connection ends that connection only.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <boost/shared_ptr.hpp>

#include "qves/event_service.h"
#include "qves/socket_address.h"

namespace qves {

class DpHubCore;

class DpHub {
 public:
  typedef boost::shared_ptr<DpHub> Ptr;

  explicit DpHub(EventService::Ptr service = EventService::Ptr());
  // Closes the listening socket and every client connection.
  ~DpHub();
  DpHub(const DpHub&) = delete;
  DpHub& operator=(const DpHub&) = delete;

  // Listens on `address` (port 0: any free port). True when listening.
  bool Start(const SocketAddress& address);
  // The address listened on, with the port actually bound; empty before a successful Start.
  SocketAddress address() const;
  // Clients connected right now.
  size_t client_count() const;

 private:
  EventService::Ptr service_;
  std::shared_ptr<DpHubCore> core_;
  mutable std::mutex bound_mu_;
  SocketAddress bound_;
};

}  // namespace qves
