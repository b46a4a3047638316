// Client of the local message bus.
//
// A client connects to the hub, subscribes to methods (as their answering party or as a
// listener) and sends notifications and requests. Its socket is served by an I/O thread of its
// own: replies complete there, so a handler may send a request from inside a handler. Received
// messages are raised on the event service given at creation, in the order the hub sent them.
// After a lost connection the client reconnects with growing pauses and subscribes again to
// everything it listened to; sends made while it is not connected fail at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "qves/dp_message.h"
#include "qves/event_service.h"
#include "qves/socket_address.h"
#include "sigslot/sigslot.h"

namespace qves {

class DpClientCore;

class DpClient : public boost::enable_shared_from_this<DpClient> {
 public:
  typedef boost::shared_ptr<DpClient> Ptr;

  // A client named `name` of the hub at `address` (0.0.0.0 means this host), raising its signals
  // on `service`. Tries the first connection before it returns; when the hub is not there yet
  // the client is returned all the same and keeps trying. Null for a null service or an address
  // without a usable host or port.
  static Ptr CreateDpClient(EventService::Ptr service, const SocketAddress& address,
                            const std::string& name);
  // Closes the client's connection for good and releases `client`.
  static void DestoryDpClient(Ptr& client);

  ~DpClient();

  // Subscribes to `method`: flag 1 as its answering party, any other value as a listener.
  // 0 when the hub took it. The subscription is kept and renewed after a reconnection, also
  // when this call fails because the client is not connected (DP_ERR_NOT_CONNECTED).
  int Listen(const std::string& method, int flag);
  // Ends a subscription. 0 when done, DP_ERR_NOT_LISTENING when there was none.
  int Unlisten(const std::string& method);

  // With `reply`: a request to the method's answering party (listeners get a copy) that waits at
  // most `ms` milliseconds (5000 when `ms` is not positive) for the answer, which replaces the
  // contents of *reply. Without: a notification to every subscriber of the method, queued
  // without waiting for them. The bus copies `data`. DP_OK (positive) on success, else one of
  // the DP_ERR_* values.
  int SendDpMessage(const std::string& method, uint32_t id, const void* data, size_t size,
                    std::string* reply = nullptr, int ms = 1000);
  // Sends msg->reply() as the answer to a request that this client received as the answering
  // party. Callable from any thread, also later; only the first call counts.
  int Response(const DpMessage::Ptr& msg);

  // Closes the connection for good; later calls fail with DP_ERR_NOT_CONNECTED.
  void DestoryDpClient();

  bool IsConnected() const;
  const std::string& name() const { return name_; }
  // The hub's address as used (0.0.0.0 replaced by 127.0.0.1).
  const SocketAddress& address() const { return address_; }
  EventService::Ptr event_service() const { return service_; }

  // Both signals are raised on the event service's thread. Like every signal, they are
  // single-threaded: connect them on that thread, or before the client can have anything to
  // raise (messages come only after a Listen; the error signal after a lost connection).
  // A message for one of this client's subscriptions.
  sigslot::signal2<Ptr, DpMessage::Ptr> SignalDpMessage;
  // The connection to the hub was lost; the value is the system error number.
  sigslot::signal2<Ptr, int> SignalDpError;

 private:
  DpClient(EventService::Ptr service, const SocketAddress& address, const std::string& name);

  EventService::Ptr service_;
  SocketAddress address_;
  std::string name_;
  std::unique_ptr<DpClientCore> core_;
  friend class DpClientCore;
};

}  // namespace qves
