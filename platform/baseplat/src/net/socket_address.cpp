#include "qves/socket_address.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <ostream>

namespace qves {

namespace {

const uint8_t kV4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool ParsePort(const std::string& text, int* port) {
  if (text.empty() || text.size() > 5) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 65535) return false;
  *port = v;
  return true;
}

// "fe80::1%eth0" -> address bytes and scope. False when not a numeric IPv6 address.
bool ParseV6(const std::string& text, uint8_t out[16], uint32_t* scope) {
  std::string addr = text;
  *scope = 0;
  size_t pct = addr.find('%');
  if (pct != std::string::npos) {
    std::string zone = addr.substr(pct + 1);
    addr.resize(pct);
    if (zone.empty()) return false;
    char* end = nullptr;
    unsigned long n = std::strtoul(zone.c_str(), &end, 10);
    if (end && *end == '\0') {
      *scope = static_cast<uint32_t>(n);
    } else {
      *scope = if_nametoindex(zone.c_str());
      if (*scope == 0) return false;
    }
  }
  in6_addr a;
  if (inet_pton(AF_INET6, addr.c_str(), &a) != 1) return false;
  std::memcpy(out, &a, 16);
  return true;
}

}  // namespace

SocketAddress::SocketAddress() = default;

SocketAddress::SocketAddress(const std::string& ip, int port) {
  SetIP(ip);
  SetPort(port);
}

SocketAddress::SocketAddress(const std::string& hostport) { FromString(hostport); }

SocketAddress::SocketAddress(uint32_t ip_host_order, int port) {
  SetIP(ip_host_order);
  SetPort(port);
}

void SocketAddress::Clear() {
  hostname_.clear();
  family_ = AF_UNSPEC;
  std::memset(ip_, 0, sizeof(ip_));
  scope_id_ = 0;
  port_ = 0;
}

bool SocketAddress::FromString(const std::string& hostport) {
  Clear();
  std::string host;
  int port = 0;
  if (!hostport.empty() && hostport[0] == '[') {
    size_t close = hostport.find(']');
    if (close == std::string::npos) return false;
    host = hostport.substr(1, close - 1);
    std::string rest = hostport.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':' || !ParsePort(rest.substr(1), &port)) return false;
    }
    uint8_t b[16];
    uint32_t scope;
    if (!ParseV6(host, b, &scope)) return false;
  } else {
    size_t first = hostport.find(':');
    size_t last = hostport.rfind(':');
    if (first != std::string::npos && first != last) {
      host = hostport;  // bare IPv6 address, no port
    } else if (first != std::string::npos) {
      host = hostport.substr(0, first);
      if (!ParsePort(hostport.substr(first + 1), &port)) return false;
    } else {
      host = hostport;
    }
  }
  if (host.empty()) return false;
  SetIP(host);
  if (family_ == AF_UNSPEC && host.find(':') != std::string::npos) {
    Clear();  // had colons but is no IPv6 address
    return false;
  }
  port_ = port;
  return true;
}

void SocketAddress::SetFromNumeric(int family, const void* bytes) {
  family_ = family;
  std::memset(ip_, 0, sizeof(ip_));
  std::memcpy(ip_, bytes, family == AF_INET ? 4 : 16);
}

void SocketAddress::SetIP(const std::string& ip_or_hostname) {
  std::string text = ip_or_hostname;
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  hostname_ = text;
  family_ = AF_UNSPEC;
  std::memset(ip_, 0, sizeof(ip_));
  scope_id_ = 0;
  in_addr a4;
  uint8_t b6[16];
  uint32_t scope = 0;
  if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
    SetFromNumeric(AF_INET, &a4);
  } else if (ParseV6(text, b6, &scope)) {
    SetFromNumeric(AF_INET6, b6);
    scope_id_ = scope;
  }
}

void SocketAddress::SetIP(uint32_t ip_host_order) {
  uint32_t n = htonl(ip_host_order);
  SetFromNumeric(AF_INET, &n);
  scope_id_ = 0;
  hostname_ = ipaddr();
}

void SocketAddress::SetPort(int port) { port_ = (port >= 0 && port <= 65535) ? port : 0; }

std::string SocketAddress::ipaddr() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (family_ == AF_UNSPEC) return std::string();
  if (!inet_ntop(family_, ip_, buf, sizeof(buf))) return std::string();
  return buf;
}

uint32_t SocketAddress::ip() const {
  if (family_ != AF_INET) return 0;
  uint32_t n;
  std::memcpy(&n, ip_, 4);
  return ntohl(n);
}

std::string SocketAddress::HostAsText() const {
  if (family_ == AF_UNSPEC) return hostname_;
  return ipaddr();
}

std::string SocketAddress::ToString() const {
  std::string host = HostAsText();
  if (family_ == AF_INET6) host = "[" + host + "]";
  return host + ":" + std::to_string(port_);
}

bool SocketAddress::IsAnyIP() const {
  if (family_ == AF_INET) return ip() == 0;
  if (family_ == AF_INET6) {
    static const uint8_t zero[16] = {};
    return std::memcmp(ip_, zero, 16) == 0;
  }
  return false;
}

bool SocketAddress::IsLoopbackIP() const {
  if (family_ == AF_INET) return (ip_[0]) == 127;
  if (family_ == AF_INET6) {
    static const uint8_t one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(ip_, one, 16) == 0) return true;
    return std::memcmp(ip_, kV4MappedPrefix, 12) == 0 && ip_[12] == 127;
  }
  // An unresolved name: only the usual name of the loopback host counts.
  return hostname_ == "localhost";
}

bool SocketAddress::IsMulticastIP() const {
  if (family_ == AF_INET) return (ip_[0] & 0xf0) == 0xe0;
  if (family_ == AF_INET6) return ip_[0] == 0xff;
  return false;
}

bool SocketAddress::ResolveIP(int family) {
  if (family_ != AF_UNSPEC) return true;
  if (hostname_.empty()) return false;
  addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(hostname_.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
  bool ok = false;
  for (addrinfo* ai = res; ai && !ok; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      SetFromNumeric(AF_INET, &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr);
      ok = true;
    } else if (ai->ai_family == AF_INET6) {
      const sockaddr_in6* s6 = reinterpret_cast<sockaddr_in6*>(ai->ai_addr);
      SetFromNumeric(AF_INET6, &s6->sin6_addr);
      scope_id_ = s6->sin6_scope_id;
      ok = true;
    }
  }
  freeaddrinfo(res);
  return ok;
}

size_t SocketAddress::ToSockAddrStorage(sockaddr_storage* out) const {
  if (!out) return 0;
  std::memset(out, 0, sizeof(*out));
  if (family_ == AF_INET) {
    sockaddr_in* s = reinterpret_cast<sockaddr_in*>(out);
    s->sin_family = AF_INET;
    s->sin_port = htons(static_cast<uint16_t>(port_));
    std::memcpy(&s->sin_addr, ip_, 4);
    return sizeof(sockaddr_in);
  }
  if (family_ == AF_INET6) {
    sockaddr_in6* s = reinterpret_cast<sockaddr_in6*>(out);
    s->sin6_family = AF_INET6;
    s->sin6_port = htons(static_cast<uint16_t>(port_));
    std::memcpy(&s->sin6_addr, ip_, 16);
    s->sin6_scope_id = scope_id_;
    return sizeof(sockaddr_in6);
  }
  return 0;
}

size_t SocketAddress::ToDualStackSockAddrStorage(sockaddr_storage* out) const {
  if (family_ != AF_INET) return ToSockAddrStorage(out);
  if (!out) return 0;
  std::memset(out, 0, sizeof(*out));
  sockaddr_in6* s = reinterpret_cast<sockaddr_in6*>(out);
  s->sin6_family = AF_INET6;
  s->sin6_port = htons(static_cast<uint16_t>(port_));
  uint8_t* b = reinterpret_cast<uint8_t*>(&s->sin6_addr);
  std::memcpy(b, kV4MappedPrefix, 12);
  std::memcpy(b + 12, ip_, 4);
  return sizeof(sockaddr_in6);
}

bool SocketAddress::FromSockAddr(const sockaddr* in, size_t len) {
  Clear();
  if (!in) return false;
  if (in->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
    const sockaddr_in* s = reinterpret_cast<const sockaddr_in*>(in);
    SetFromNumeric(AF_INET, &s->sin_addr);
    port_ = ntohs(s->sin_port);
  } else if (in->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
    const sockaddr_in6* s = reinterpret_cast<const sockaddr_in6*>(in);
    SetFromNumeric(AF_INET6, &s->sin6_addr);
    scope_id_ = s->sin6_scope_id;
    port_ = ntohs(s->sin6_port);
  } else {
    return false;
  }
  hostname_ = ipaddr();
  return true;
}

bool SocketAddress::FromSockAddrStorage(const sockaddr_storage& in) {
  return FromSockAddr(reinterpret_cast<const sockaddr*>(&in), sizeof(in));
}

bool SocketAddress::EqualIPs(const SocketAddress& o) const {
  if (family_ != o.family_) return false;
  if (family_ == AF_UNSPEC) return hostname_ == o.hostname_;
  return std::memcmp(ip_, o.ip_, family_ == AF_INET ? 4 : 16) == 0 &&
         (family_ != AF_INET6 || scope_id_ == o.scope_id_);
}

bool SocketAddress::operator==(const SocketAddress& o) const {
  return port_ == o.port_ && EqualIPs(o);
}

bool SocketAddress::operator<(const SocketAddress& o) const {
  if (family_ != o.family_) return family_ < o.family_;
  if (family_ != AF_UNSPEC) {
    int c = std::memcmp(ip_, o.ip_, family_ == AF_INET ? 4 : 16);
    if (c != 0) return c < 0;
    if (family_ == AF_INET6 && scope_id_ != o.scope_id_) return scope_id_ < o.scope_id_;
  } else if (hostname_ != o.hostname_) {
    return hostname_ < o.hostname_;
  }
  return port_ < o.port_;
}

size_t SocketAddress::Hash() const {
  size_t h = std::hash<int>()(family_) * 31u + static_cast<size_t>(port_);
  if (family_ == AF_UNSPEC) return h ^ std::hash<std::string>()(hostname_);
  for (int i = 0; i < (family_ == AF_INET ? 4 : 16); ++i) h = h * 131u + ip_[i];
  return h;
}

std::ostream& operator<<(std::ostream& os, const SocketAddress& a) { return os << a.ToString(); }

}  // namespace qves
