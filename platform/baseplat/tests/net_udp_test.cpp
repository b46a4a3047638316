#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net_test_support.h"
#include "lpr_testing/emulation.h"
#include "qves/async_udp_socket.h"
#include "qves/event_service.h"
#include "qves/mem_buffer.h"
#include "sigslot/sigslot.h"

using namespace qves;
using nettest::PumpFor;
using nettest::PumpUntil;
using nettest::Text;

namespace {

struct Datagram {
  std::string bytes;
  SocketAddress from;
};

// Collects what one UDP socket reports; asks for the next datagram after each one.
class UdpEnd : public sigslot::has_slots {
 public:
  explicit UdpEnd(const AsyncUdpSocket::Ptr& s = AsyncUdpSocket::Ptr()) {
    if (s) Attach(s);
  }
  void Attach(const AsyncUdpSocket::Ptr& s) {
    sock = s;
    s->SignalReadEvent.connect(this, &UdpEnd::OnRead);
    s->SignalWriteEvent.connect(this, &UdpEnd::OnWrite);
    s->SignalErrorEvent.connect(this, &UdpEnd::OnError);
  }
  void OnRead(AsyncUdpSocket::Ptr s, boost::shared_ptr<MemBuffer> b, SocketAddress from) {
    got.push_back({Text(b), from});
    if (keep_reading) s->AsyncRead();
  }
  void OnWrite(AsyncUdpSocket::Ptr) { ++writes; }
  void OnError(AsyncUdpSocket::Ptr, int) { ++errors; }
  bool Has(const std::string& bytes) const {
    for (const Datagram& d : got)
      if (d.bytes == bytes) return true;
    return false;
  }
  AsyncUdpSocket::Ptr sock;
  std::vector<Datagram> got;
  bool keep_reading = true;
  int writes = 0, errors = 0;
};

bool LoopbackHasMulticast() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq ifr;
  std::memset(&ifr, 0, sizeof(ifr));
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_UP) &&
            (ifr.ifr_flags & IFF_MULTICAST);
  ::close(fd);
  return ok;
}

// Runs `argv` with NET_TEST_NETNS=1 in its environment; its exit status, or -1.
int Run(const std::vector<std::string>& argv) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::setenv("NET_TEST_NETNS", "1", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

enum NetnsResult { kRunHere, kRanInNetns, kUnavailable };

// Multicast on the loopback interface needs its MULTICAST flag, which only the owner of a
// network namespace may set. The test therefore runs itself again inside a namespace of its own
// (isolated from parallel tests, too). Without one it runs here when the host's loopback
// carries multicast, else it is skipped.
NetnsResult EnterMulticastNetns() {
  if (std::getenv("NET_TEST_NETNS")) return kRunHere;
  const std::string unshare_flag = ::geteuid() == 0 ? "-n" : "-rn";
  // Loopback with multicast, plus, where the kernel offers it, a veth pair nt0/nt1 as a link
  // between two interfaces (IPv6 multicast does not run over loopback). Both ends live in this
  // namespace, so datagrams arriving with a local source must be accepted; link-local IPv6
  // addresses are usable at once without duplicate detection.
  const std::string setup =
      "PATH=$PATH:/usr/sbin:/sbin; ip link set lo multicast on && ip link set lo up && "
      "{ echo 0 > /proc/sys/net/ipv6/conf/default/accept_dad; "
      "ip link add nt0 type veth peer name nt1 && ip addr add 10.199.0.1/24 dev nt0 && "
      "ip addr add 10.199.0.2/24 dev nt1 && "
      "for f in all/rp_filter nt0/rp_filter nt1/rp_filter; do "
      "echo 0 > /proc/sys/net/ipv4/conf/$f; done && "
      "for f in all nt0 nt1; do echo 1 > /proc/sys/net/ipv4/conf/$f/accept_local; done && "
      "ip link set nt0 up && ip link set nt1 up; } >/dev/null 2>&1; true";
  if (Run({"unshare", unshare_flag, "sh", "-c", setup}) != 0)
    return LoopbackHasMulticast() ? kRunHere : kUnavailable;
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return kUnavailable;
  exe[n] = '\0';
  int rc =
      Run({"unshare", unshare_flag, "sh", "-c", setup + " && exec \"$0\" \"$1\"", exe, filter});
  EXPECT_EQ(rc, 0) << "the test failed inside its network namespace (output above)";
  return kRanInNetns;
}

#define RUN_IN_MULTICAST_NETNS()                                                       \
  do {                                                                                 \
    NetnsResult r_ = EnterMulticastNetns();                                            \
    if (r_ == kRanInNetns) return;                                                     \
    if (r_ == kUnavailable)                                                            \
      GTEST_SKIP() << "no network namespace can be made here (unshare -n failed) and " \
                      "the loopback interface carries no multicast";                   \
    ASSERT_TRUE(LoopbackHasMulticast()) << "loopback multicast could not be enabled";  \
  } while (0)

class UdpTest : public ::testing::Test {
 protected:
  EventService::Ptr svc = EventService::CreateCurrentEventService("net_udp_test");
};

}  // namespace

TEST_F(UdpTest, UnicastDatagramsCarryTheirSenderAndStayWhole) {
  UdpEnd a(CreateUdpSocket(svc.get(), SocketAddress("127.0.0.1", 0)));
  UdpEnd b(CreateUdpSocket(svc.get(), SocketAddress("127.0.0.1", 0)));
  ASSERT_TRUE(a.sock && b.sock);
  const SocketAddress addr_a = a.sock->GetLocalAddress(), addr_b = b.sock->GetLocalAddress();
  ASSERT_NE(addr_b.port(), 0);

  // One datagram per request.
  b.keep_reading = false;
  ASSERT_TRUE(b.sock->AsyncRead());
  const std::string big = nettest::Pattern(60000, 3);
  ASSERT_TRUE(a.sock->SendTo("first", 5, addr_b));
  ASSERT_TRUE(a.sock->SendTo(MemBuffer::CreateMemBuffer(big.data(), big.size()), addr_b));
  ASSERT_TRUE(a.sock->SendTo("third", 5, addr_b));
  EXPECT_EQ(a.writes, 0);  // write events come from the event loop, not from inside SendTo
  ASSERT_TRUE(PumpUntil(svc, [&] { return b.got.size() == 1 && a.writes == 3; }));
  PumpFor(svc, 30);
  ASSERT_EQ(b.got.size(), 1u);
  EXPECT_EQ(b.got[0].bytes, "first");
  EXPECT_EQ(b.got[0].from, addr_a);
  b.keep_reading = true;
  ASSERT_TRUE(b.sock->AsyncRead());
  ASSERT_TRUE(PumpUntil(svc, [&] { return b.got.size() == 3; }));
  EXPECT_TRUE(b.got[1].bytes == big);
  EXPECT_EQ(b.got[2].bytes, "third");

  // Answer to the sender address as received.
  ASSERT_TRUE(a.sock->AsyncRead());
  ASSERT_TRUE(b.sock->SendTo("reply", 5, b.got[0].from));
  ASSERT_TRUE(PumpUntil(svc, [&] { return a.got.size() == 1; }));
  EXPECT_EQ(a.got[0].bytes, "reply");
  EXPECT_EQ(a.got[0].from, addr_b);

  // Refused sends.
  EXPECT_FALSE(a.sock->SendTo("", 0, addr_b));
  std::string too_big(70000, 'x');
  EXPECT_FALSE(a.sock->SendTo(too_big.data(), too_big.size(), addr_b));
  EXPECT_FALSE(a.sock->SendTo("v6", 2, SocketAddress("::1", addr_b.port())));  // wrong family
  EXPECT_FALSE(a.sock->SendTo("x", 1, SocketAddress()));

  // A closed socket refuses everything and stays silent; releasing it in its slot is fine.
  a.sock->Close();
  EXPECT_FALSE(a.sock->IsOpen());
  EXPECT_FALSE(a.sock->SendTo("x", 1, addr_b));
  EXPECT_FALSE(a.sock->AsyncRead());
  struct Dropper : sigslot::has_slots {
    void OnRead(AsyncUdpSocket::Ptr, boost::shared_ptr<MemBuffer>, SocketAddress) {
      ++n;
      sock.reset();
    }
    AsyncUdpSocket::Ptr sock;
    int n = 0;
  } dropper;
  dropper.sock = b.sock;
  b.sock->SignalReadEvent.disconnect(&b);
  b.sock->SignalReadEvent.connect(&dropper, &Dropper::OnRead);
  b.sock.reset();
  UdpEnd c(CreateUdpSocket(svc.get(), SocketAddress("127.0.0.1", 0)));
  ASSERT_TRUE(c.sock->SendTo("1", 1, addr_b));
  ASSERT_TRUE(c.sock->SendTo("2", 1, addr_b));
  ASSERT_TRUE(PumpUntil(svc, [&] { return !dropper.sock; }));
  PumpFor(svc, 20);
  EXPECT_EQ(dropper.n, 1);
  EXPECT_EQ(a.errors + b.errors + c.errors, 0);
}

TEST_F(UdpTest, CreationFailuresGiveNull) {
  UdpEnd a(CreateUdpSocket(svc.get(), SocketAddress("127.0.0.1", 0)));
  ASSERT_TRUE(a.sock);
  // The same port without address reuse.
  EXPECT_FALSE(CreateUdpSocket(svc.get(), a.sock->GetLocalAddress()));
  EXPECT_FALSE(CreateUdpSocket(nullptr, SocketAddress("127.0.0.1", 0)));
  EXPECT_FALSE(CreateMulticastSocket(svc.get(), SocketAddress("192.168.1.1", 5000)));
  EXPECT_FALSE(CreateMulticastSocket(svc.get(), SocketAddress("228.5.6.7", 0), "no-such-if0"));
  AsyncUdpSocket::Ptr bcast =
      CreateUdpSocket(svc.get(), SocketAddress("0.0.0.0", 0), AsyncUdpSocket::UDP_BROADCAST);
  ASSERT_TRUE(bcast);
  EXPECT_FALSE(bcast->JoinGroup(SocketAddress("10.1.1.1", 0)));  // not a group
  EXPECT_FALSE(bcast->SetMulticastTTL(256));
  EXPECT_TRUE(bcast->SetMulticastTTL(4));
}

TEST_F(UdpTest, Ipv4MulticastReachesEveryMemberOnTheInterface) {
  LPR_SKIP_UNDER_QEMU(lpr_testing::kQemuNoMulticastIfOptions);
  RUN_IN_MULTICAST_NETNS();
  UdpEnd r1(CreateMulticastSocket(svc.get(), SocketAddress("228.5.6.7", 0), "lo"));
  ASSERT_TRUE(r1.sock);
  EXPECT_EQ(r1.sock->GetBindIface(), "lo");
  const int port = r1.sock->GetLocalAddress().port();
  const SocketAddress group("228.5.6.7", port);
  UdpEnd r2(CreateMulticastSocket(svc.get(), group, "lo"));
  // Same port, other group: must not see the first group's traffic.
  UdpEnd other(CreateMulticastSocket(svc.get(), SocketAddress("228.5.6.8", port), "lo"));
  ASSERT_TRUE(r2.sock && other.sock);
  UdpEnd sender(CreateUdpSocket(svc.get(), SocketAddress("127.0.0.1", 0)));
  ASSERT_TRUE(sender.sock->SetMulticastInterface("lo"));
  ASSERT_TRUE(sender.sock->SetMulticastTTL(1));
  for (UdpEnd* e : {&r1, &r2, &other}) ASSERT_TRUE(e->sock->AsyncRead());

  ASSERT_TRUE(sender.sock->SendTo("hello group", 11, group));
  ASSERT_TRUE(PumpUntil(svc, [&] { return r1.Has("hello group") && r2.Has("hello group"); }));
  EXPECT_EQ(r1.got[0].from, sender.sock->GetLocalAddress());
  // A member's own datagrams come back to it (loopback on by default) ...
  ASSERT_TRUE(r1.sock->SendTo("from r1", 7, group));
  ASSERT_TRUE(PumpUntil(svc, [&] { return r1.Has("from r1") && r2.Has("from r1"); }));

  // After leaving, r2 hears nothing more; r1 still does.
  ASSERT_TRUE(r2.sock->LeaveGroup(group, "lo"));
  ASSERT_TRUE(sender.sock->SendTo("after leave", 11, group));
  ASSERT_TRUE(PumpUntil(svc, [&] { return r1.Has("after leave"); }));
  PumpFor(svc, 50);
  EXPECT_FALSE(r2.Has("after leave"));
  EXPECT_TRUE(other.got.empty());
  ASSERT_TRUE(r2.sock->JoinGroup(group, "lo"));
  ASSERT_TRUE(sender.sock->SendTo("back", 4, group));
  ASSERT_TRUE(PumpUntil(svc, [&] { return r2.Has("back"); }));
}

TEST_F(UdpTest, MulticastLeavesThroughTheChosenInterfaceAndLoopsBackOnlyWhenAsked) {
  LPR_SKIP_UNDER_QEMU(lpr_testing::kQemuNoMulticastIfOptions);
  RUN_IN_MULTICAST_NETNS();
  if (if_nametoindex("nt0") == 0 || if_nametoindex("nt1") == 0)
    GTEST_SKIP() << "no veth pair in this namespace (the kernel offers no veth)";
  // Members of one group on either end of the link, and a sender whose multicast leaves
  // through nt0.
  UdpEnd on0(CreateMulticastSocket(svc.get(), SocketAddress("228.5.6.2", 0), "nt0"));
  ASSERT_TRUE(on0.sock);
  const SocketAddress group("228.5.6.2", on0.sock->GetLocalAddress().port());
  UdpEnd on1(CreateMulticastSocket(svc.get(), group, "nt1"));
  UdpEnd sender(CreateUdpSocket(svc.get(), SocketAddress("10.199.0.1", 0)));
  ASSERT_TRUE(on1.sock && sender.sock);
  ASSERT_TRUE(sender.sock->SetMulticastInterface("nt0"));
  for (UdpEnd* e : {&on0, &on1}) ASSERT_TRUE(e->sock->AsyncRead());

  // Loopback on: the copy for this host reaches the member on nt0, the wire copy the one on nt1.
  ASSERT_TRUE(sender.sock->SendTo("loop on", 7, group));
  ASSERT_TRUE(PumpUntil(svc, [&] { return on0.Has("loop on") && on1.Has("loop on"); }));
  // Loopback off: only the wire copy.
  ASSERT_TRUE(sender.sock->SetMulticastLoopback(false));
  ASSERT_TRUE(sender.sock->SendTo("loop off", 8, group));
  ASSERT_TRUE(PumpUntil(svc, [&] { return on1.Has("loop off"); }));
  PumpFor(svc, 50);
  EXPECT_FALSE(on0.Has("loop off"));
  // TTL 0 keeps it off the wire.
  ASSERT_TRUE(sender.sock->SetMulticastLoopback(true));
  ASSERT_TRUE(sender.sock->SetMulticastTTL(0));
  ASSERT_TRUE(sender.sock->SendTo("ttl 0", 5, group));
  ASSERT_TRUE(PumpUntil(svc, [&] { return on0.Has("ttl 0"); }));
  PumpFor(svc, 50);
  EXPECT_FALSE(on1.Has("ttl 0"));
}

TEST_F(UdpTest, Ipv6LinkScopeMulticastOnTheNamedInterface) {
  LPR_SKIP_UNDER_QEMU(lpr_testing::kQemuNoMulticastIfOptions);
  RUN_IN_MULTICAST_NETNS();
  if (if_nametoindex("nt0") == 0)
    GTEST_SKIP() << "no veth pair in this namespace (the kernel offers no veth)";
  UdpEnd r1(CreateMulticastSocket(svc.get(), SocketAddress("ff02::1:ff30", 0), "nt0"));
  if (!r1.sock) GTEST_SKIP() << "no IPv6 here";
  const int port = r1.sock->GetLocalAddress().port();
  const SocketAddress group(std::string("[ff02::1:ff30]:") + std::to_string(port));
  UdpEnd r2(CreateMulticastSocket(svc.get(), group, "nt0"));
  ASSERT_TRUE(r2.sock);
  for (UdpEnd* e : {&r1, &r2}) ASSERT_TRUE(e->sock->AsyncRead());
  // Both the question and the answer travel through the one group socket.
  ASSERT_TRUE(r1.sock->SendTo("discover", 8, group));
  ASSERT_TRUE(PumpUntil(svc, [&] { return r2.Has("discover"); }));
  EXPECT_TRUE(r2.got[0].from.IsIPv6());
  EXPECT_EQ(r2.got[0].from.port(), port);
  ASSERT_TRUE(r2.sock->SendTo("answer", 6, group));
  ASSERT_TRUE(PumpUntil(svc, [&] { return r1.Has("answer"); }));
  ASSERT_TRUE(r1.sock->LeaveGroup(group, "nt0"));
  ASSERT_TRUE(r2.sock->SendTo("gone", 4, group));
  ASSERT_TRUE(PumpUntil(svc, [&] { return r2.Has("gone"); }));
  PumpFor(svc, 50);
  EXPECT_FALSE(r1.Has("gone"));
}
