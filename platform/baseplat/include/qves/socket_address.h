// Network endpoint: an IPv4 or IPv6 address (or a host name still to be resolved) and a port.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace qves {

class SocketAddress {
 public:
  // Empty address: no host, port 0.
  SocketAddress();
  // `ip` is numeric IPv4 ("192.168.1.10"), numeric IPv6 ("fe80::1", "::1%lo", brackets allowed)
  // or a host name, which is kept and resolved on ResolveIP() or when a socket connects.
  SocketAddress(const std::string& ip, int port);
  // "host:port", "[v6]:port", "v4" / "host" alone (port 0). A malformed text gives the empty
  // address (see FromString).
  explicit SocketAddress(const std::string& hostport);
  // IPv4 address in host byte order.
  SocketAddress(uint32_t ip_host_order, int port);

  // Parses "host:port" as above; false (address left empty) when the text is malformed or the
  // port is not 0..65535.
  bool FromString(const std::string& hostport);

  // Replaces the host (numeric address or host name) and keeps the port.
  void SetIP(const std::string& ip_or_hostname);
  void SetIP(uint32_t ip_host_order);
  void SetPort(int port);
  // Sets the IPv6 scope (interface index) used for link-local addresses.
  void SetScopeID(uint32_t scope_id) { scope_id_ = scope_id; }
  void Clear();

  // The host as given (the name, or the numeric text when made from a number).
  const std::string& hostname() const { return hostname_; }
  // Numeric text of the address ("" when still unresolved).
  std::string ipaddr() const;
  int port() const { return port_; }
  // AF_INET, AF_INET6, or AF_UNSPEC when there is no numeric address yet.
  int family() const { return family_; }
  uint32_t scope_id() const { return scope_id_; }
  // IPv4 address in host byte order; 0 for IPv6 or unresolved.
  uint32_t ip() const;
  // The 4 or 16 address bytes in network order; null when unresolved.
  const uint8_t* ip_bytes() const { return family_ == AF_UNSPEC ? nullptr : ip_; }

  // "1.2.3.4:80", "[::1]:80", or "name:80" for an unresolved host name.
  std::string ToString() const;
  // "1.2.3.4" / "::1" / the host name, without the port.
  std::string HostAsText() const;

  bool IsNil() const { return family_ == AF_UNSPEC && hostname_.empty(); }
  bool IsUnresolvedIP() const { return family_ == AF_UNSPEC && !hostname_.empty(); }
  bool IsIPv6() const { return family_ == AF_INET6; }
  // 0.0.0.0 or ::
  bool IsAnyIP() const;
  // 127.0.0.0/8, ::1, or ::ffff:127.x.x.x
  bool IsLoopbackIP() const;
  // 224.0.0.0/4 or ff00::/8
  bool IsMulticastIP() const;

  // Resolves a host name to its first address (blocking). True when a numeric address is set.
  // `family` may be AF_INET or AF_INET6 to restrict the lookup.
  bool ResolveIP(int family = AF_UNSPEC);

  // Fills `out`; returns the length of the sockaddr written, 0 when there is no numeric address.
  size_t ToSockAddrStorage(sockaddr_storage* out) const;
  // Same, as the IPv4-mapped IPv6 form when this is IPv4 (for dual-stack sockets).
  size_t ToDualStackSockAddrStorage(sockaddr_storage* out) const;
  // False (address left empty) when the family is neither AF_INET nor AF_INET6.
  bool FromSockAddrStorage(const sockaddr_storage& in);
  bool FromSockAddr(const sockaddr* in, size_t len);

  // Same address and port. Two unresolved host names compare by name.
  bool operator==(const SocketAddress& o) const;
  bool operator!=(const SocketAddress& o) const { return !(*this == o); }
  // Orders by family, address bytes, port, then host name.
  bool operator<(const SocketAddress& o) const;
  // Same address, whatever the port.
  bool EqualIPs(const SocketAddress& o) const;
  size_t Hash() const;

 private:
  void SetFromNumeric(int family, const void* bytes);

  std::string hostname_;
  int family_ = AF_UNSPEC;
  uint8_t ip_[16] = {};
  uint32_t scope_id_ = 0;
  int port_ = 0;
};

std::ostream& operator<<(std::ostream& os, const SocketAddress& a);

}  // namespace qves

namespace std {
template <>
struct hash<qves::SocketAddress> {
  size_t operator()(const qves::SocketAddress& a) const { return a.Hash(); }
};
}  // namespace std
