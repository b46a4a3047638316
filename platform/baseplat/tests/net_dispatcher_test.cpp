#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "net_test_support.h"
#include "qves/event_dispatcher.h"
#include "qves/event_service.h"
#include "qves/socket.h"
#include "sigslot/sigslot.h"

using namespace qves;
using nettest::PumpFor;
using nettest::PumpUntil;

namespace {

class Watcher : public sigslot::has_slots {
 public:
  void OnEvent(EventDispatcher::Ptr, Socket::Ptr s, unsigned events, int err) {
    ++calls;
    last_events = events;
    error = err;
    if (consume && (events & EventDispatcher::DE_READ)) {
      char buf[64];
      ssize_t n = ::read(s->GetDescriptor(), buf, sizeof(buf));
      if (n > 0) read_bytes += static_cast<int>(n);
    }
  }
  int calls = 0, error = -1, read_bytes = 0;
  unsigned last_events = 0;
  bool consume = false;
};

}  // namespace

TEST(EventDispatcher, ReportsReadinessOfABorrowedDescriptorUntilItIsConsumed) {
  EventService::Ptr svc = EventService::CreateCurrentEventService("net_dispatcher_test");
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  // The descriptor belongs to the test, as a resolver library's would.
  Socket::Ptr borrowed(new PhysicalSocket(fds[0], false));
  EXPECT_FALSE(CreateEventDispatcher(svc.get(), borrowed, 0));
  EventDispatcher::Ptr d = CreateEventDispatcher(svc.get(), borrowed, EventDispatcher::DE_READ);
  ASSERT_TRUE(d);
  Watcher w;
  d->SignalEvent.connect(&w, &Watcher::OnEvent);
  ASSERT_TRUE(d->Start());
  PumpFor(svc, 30);
  EXPECT_EQ(w.calls, 0);  // nothing to read yet

  // Data not consumed by the slot is reported again; once consumed, the reports stop.
  ASSERT_EQ(::write(fds[1], "abc", 3), 3);
  ASSERT_TRUE(PumpUntil(svc, [&] { return w.calls >= 3; }));
  EXPECT_EQ(w.last_events, static_cast<unsigned>(EventDispatcher::DE_READ));
  EXPECT_EQ(w.error, 0);
  w.consume = true;
  ASSERT_TRUE(PumpUntil(svc, [&] { return w.read_bytes == 3; }));
  int calls = w.calls;
  PumpFor(svc, 30);
  EXPECT_EQ(w.calls, calls);

  // Stopped: silent; started again: reports.
  d->Stop();
  ASSERT_EQ(::write(fds[1], "d", 1), 1);
  PumpFor(svc, 30);
  EXPECT_EQ(w.calls, calls);
  ASSERT_TRUE(d->Start());
  ASSERT_TRUE(PumpUntil(svc, [&] { return w.read_bytes == 4; }));

  // Closing or releasing the dispatcher leaves the descriptor open.
  d->Close();
  d.reset();
  EXPECT_NE(::fcntl(fds[0], F_GETFD), -1);
  EXPECT_EQ(::write(fds[1], "e", 1), 1);
  char c = 0;
  EXPECT_EQ(::read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'e');

  // Writability.
  EventDispatcher::Ptr wd = CreateEventDispatcher(svc.get(), borrowed, EventDispatcher::DE_WRITE);
  Watcher ww;
  wd->SignalEvent.connect(&ww, &Watcher::OnEvent);
  ASSERT_TRUE(wd->Start());
  ASSERT_TRUE(PumpUntil(svc, [&] { return ww.calls > 0; }));
  EXPECT_EQ(ww.last_events, static_cast<unsigned>(EventDispatcher::DE_WRITE));
  wd.reset();
  ::close(fds[0]);
  ::close(fds[1]);
}
