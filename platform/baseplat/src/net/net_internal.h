// Shared helpers of the socket classes (framework-internal).
#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include "qves/log.h"
#include "qves/socket_address.h"

// One line of the socket layer in the system log (syslog level: 3 error, 4 warning, ...).
#define NET_LOG(level, ...) __sys_log("MOD_NET", level, __FILE__, __func__, __LINE__, __VA_ARGS__)

namespace qves {

class EventService;
class MemBuffer;

namespace net {

// Converts an address with a numeric IP to an endpoint; false when it has none.
template <class Endpoint>
bool ToEndpoint(const SocketAddress& addr, Endpoint* ep) {
  sockaddr_storage ss;
  size_t len = addr.ToSockAddrStorage(&ss);
  if (len == 0 || len > ep->capacity()) return false;
  std::memcpy(ep->data(), &ss, len);
  ep->resize(len);
  return true;
}

template <class Endpoint>
SocketAddress FromEndpoint(const Endpoint& ep) {
  SocketAddress a;
  a.FromSockAddr(ep.data(), ep.size());
  return a;
}

// errno value of an I/O error (EIO for errors that have none).
inline int ErrnoOf(const boost::system::error_code& ec) {
  if (!ec) return 0;
  if (ec.category() == boost::system::system_category() ||
      ec.category() == boost::system::generic_category())
    return ec.value();
  if (ec == boost::asio::error::eof) return 0;
  return EIO;
}

// A buffer holding a copy of `len` bytes.
boost::shared_ptr<MemBuffer> MakeBuffer(const char* data, size_t len);
// Appends the unread bytes of `buf` to `out` without consuming them; returns the buffer's
// block count.
size_t CopyBuffer(const MemBuffer& buf, std::string* out);
// Blocks that a raw write of `len` bytes counts as.
inline size_t RawBlocks(size_t len) { return (len + 4095) / 4096; }

// Posts `fn` to run later on the service's thread.
void PostToService(EventService* service, std::function<void()> fn);

}  // namespace net
}  // namespace qves
