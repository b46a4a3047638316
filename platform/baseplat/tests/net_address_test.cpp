#include <gtest/gtest.h>
#include <netinet/in.h>

#include <map>
#include <set>
#include <string>

#include "qves/socket_address.h"

using qves::SocketAddress;

namespace {

struct ParseCase {
  const char* text;
  bool ok;
  int family;
  const char* ip;
  int port;
  const char* to_string;
};

}  // namespace

TEST(SocketAddress, ParsesHostPortTexts) {
  const ParseCase cases[] = {
      {"192.168.1.10:8131", true, AF_INET, "192.168.1.10", 8131, "192.168.1.10:8131"},
      {"0.0.0.0:5310", true, AF_INET, "0.0.0.0", 5310, "0.0.0.0:5310"},
      {"127.0.0.1", true, AF_INET, "127.0.0.1", 0, "127.0.0.1:0"},
      {"[::1]:80", true, AF_INET6, "::1", 80, "[::1]:80"},
      {"[::]:8131", true, AF_INET6, "::", 8131, "[::]:8131"},
      {"[ff02::1:ff30]:23323", true, AF_INET6, "ff02::1:ff30", 23323, "[ff02::1:ff30]:23323"},
      {"fe80::1", true, AF_INET6, "fe80::1", 0, "[fe80::1]:0"},
      {"camera.local:6101", true, AF_UNSPEC, "", 6101, "camera.local:6101"},
      {"1.2.3.4:65535", true, AF_INET, "1.2.3.4", 65535, "1.2.3.4:65535"},
      // Malformed texts leave the address empty.
      {"1.2.3.4:65536", false, AF_UNSPEC, "", 0, ":0"},
      {"1.2.3.4:-1", false, AF_UNSPEC, "", 0, ":0"},
      {"1.2.3.4:80x", false, AF_UNSPEC, "", 0, ":0"},
      {"1.2.3.4:", false, AF_UNSPEC, "", 0, ":0"},
      {":80", false, AF_UNSPEC, "", 0, ":0"},
      {"[::1", false, AF_UNSPEC, "", 0, ":0"},
      {"[::1]80", false, AF_UNSPEC, "", 0, ":0"},
      {"[nothost]:80", false, AF_UNSPEC, "", 0, ":0"},
      {"a:b:c", false, AF_UNSPEC, "", 0, ":0"},
      {"", false, AF_UNSPEC, "", 0, ":0"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    SocketAddress a;
    EXPECT_EQ(a.FromString(c.text), c.ok);
    EXPECT_EQ(a.family(), c.family);
    EXPECT_EQ(a.ipaddr(), c.ip);
    EXPECT_EQ(a.port(), c.port);
    EXPECT_EQ(a.ToString(), c.to_string);
    EXPECT_EQ(SocketAddress(std::string(c.text)), a);
  }
}

TEST(SocketAddress, IpAndPortConstructorAndClassification) {
  struct Case {
    const char* ip;
    bool any, loopback, multicast;
  } cases[] = {
      {"0.0.0.0", true, false, false},
      {"::", true, false, false},
      {"127.0.0.1", false, true, false},
      {"127.8.9.10", false, true, false},
      {"::1", false, true, false},
      {"::ffff:127.0.0.1", false, true, false},
      {"228.5.6.7", false, false, true},
      {"224.0.0.1", false, false, true},
      {"239.255.255.255", false, false, true},
      {"ff02::1:ff30", false, false, true},
      {"192.168.1.1", false, false, false},
      {"[2001:db8::5]", false, false, false},
      {"localhost", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    SocketAddress a(c.ip, 1234);
    EXPECT_EQ(a.port(), 1234);
    EXPECT_EQ(a.IsAnyIP(), c.any);
    EXPECT_EQ(a.IsLoopbackIP(), c.loopback);
    EXPECT_EQ(a.IsMulticastIP(), c.multicast);
  }
  SocketAddress host("camera.local", 80);
  EXPECT_TRUE(host.IsUnresolvedIP());
  EXPECT_EQ(host.hostname(), "camera.local");
  EXPECT_EQ(host.ipaddr(), "");

  SocketAddress numeric(0x7F000001u, 6101);
  EXPECT_EQ(numeric.ToString(), "127.0.0.1:6101");
  EXPECT_EQ(numeric.ip(), 0x7F000001u);
  EXPECT_EQ(numeric, SocketAddress("127.0.0.1", 6101));

  // Ports outside 0..65535 are not kept.
  EXPECT_EQ(SocketAddress("1.2.3.4", 70000).port(), 0);
}

TEST(SocketAddress, RoundTripsThroughSockaddrStorage) {
  for (const char* text : {"10.1.2.3:4567", "[2001:db8::1]:80", "[::1]:65535", "0.0.0.0:0"}) {
    SCOPED_TRACE(text);
    SocketAddress a{std::string(text)};
    sockaddr_storage ss;
    size_t len = a.ToSockAddrStorage(&ss);
    ASSERT_GT(len, 0u);
    EXPECT_EQ(ss.ss_family, a.family());
    SocketAddress b;
    ASSERT_TRUE(b.FromSockAddrStorage(ss));
    EXPECT_EQ(a, b);
    EXPECT_EQ(b.ToString(), text);
  }
  sockaddr_storage ss;
  SocketAddress v4("10.0.0.1", 99);
  ASSERT_EQ(v4.ToDualStackSockAddrStorage(&ss), sizeof(sockaddr_in6));
  SocketAddress mapped;
  ASSERT_TRUE(mapped.FromSockAddrStorage(ss));
  EXPECT_EQ(mapped.ToString(), "[::ffff:10.0.0.1]:99");

  // Nothing to convert for an unresolved name; an unknown family is refused.
  EXPECT_EQ(SocketAddress("camera.local", 1).ToSockAddrStorage(&ss), 0u);
  sockaddr_storage unix_family{};
  unix_family.ss_family = AF_UNIX;
  SocketAddress c("1.1.1.1", 1);
  EXPECT_FALSE(c.FromSockAddrStorage(unix_family));
  EXPECT_TRUE(c.IsNil());
}

TEST(SocketAddress, ComparesAndOrdersForMapsAndSets) {
  SocketAddress a("10.0.0.1", 80), b("10.0.0.1", 81), c("10.0.0.2", 80), d("::1", 80);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.EqualIPs(b));
  EXPECT_FALSE(a.EqualIPs(c));
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b < c);
  EXPECT_FALSE(a < a);
  std::set<SocketAddress> s{c, a, d, b, SocketAddress("10.0.0.1", 80)};
  EXPECT_EQ(s.size(), 4u);
  std::map<SocketAddress, int> m;
  m[a] = 1;
  m[SocketAddress(std::string("10.0.0.1:80"))] = 2;
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m[a], 2);
  EXPECT_EQ(std::hash<SocketAddress>()(a),
            std::hash<SocketAddress>()(SocketAddress("10.0.0.1", 80)));
}

TEST(SocketAddress, ResolvesLocalhost) {
  SocketAddress a("localhost", 7);
  ASSERT_TRUE(a.ResolveIP(AF_INET));
  EXPECT_EQ(a.ipaddr(), "127.0.0.1");
  EXPECT_EQ(a.hostname(), "localhost");
  EXPECT_EQ(a.ToString(), "127.0.0.1:7");
}
