#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "qves/event_service.h"
#include "sigslot/sigslot.h"

using namespace qves;

namespace {

// Records the messages it gets, with the thread they ran on.
class Recorder : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    std::lock_guard<std::mutex> lock(mu);
    ids.push_back(msg->message_id);
    if (msg->pdata) {
      auto* d = static_cast<TypedMessageData<int>*>(msg->pdata.get());
      values.push_back(d->data());
    }
    service = EventService::Current();
    done.Set();
  }
  std::vector<uint32_t> Ids() {
    std::lock_guard<std::mutex> lock(mu);
    return ids;
  }
  std::mutex mu;
  std::vector<uint32_t> ids;
  std::vector<int> values;
  EventService* service = nullptr;
  SignalEvent done{false, false};
};

// Waits on the caller's own service until `pred` holds or the time runs out.
template <class Pred>
bool PumpUntil(EventService::Ptr s, Pred pred, int ms = 2000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    s->ProcessMessages(5);
  }
  return true;
}

}  // namespace

TEST(EventService, PostsRunInOrderOnTheServiceThreadWithTheirData) {
  auto s = EventService::CreateEventService(nullptr, "worker");
  Recorder r;
  for (int i = 0; i < 100; ++i) s->Post(&r, i, new TypedMessageData<int>(i * 10));
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (r.Ids().size() < 100 && std::chrono::steady_clock::now() < end) Thread::SleepMs(1);
  ASSERT_EQ(r.Ids().size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(r.ids[i], static_cast<uint32_t>(i));
    EXPECT_EQ(r.values[i], i * 10);
  }
  EXPECT_EQ(r.service, s.get());
}

TEST(EventService, DelayedMessagesRunByDeadlineAndClearDropsThem) {
  auto s = EventService::CreateCurrentEventService("main");
  Recorder r;
  // Timed from before the posts, whose delays count from then (posting is slow under emulation).
  auto start = std::chrono::steady_clock::now();
  s->PostDelayed(60, &r, 3);
  s->PostDelayed(20, &r, 1);
  s->PostDelayed(40, &r, 2);
  s->PostDelayed(30, &r, 99);
  s->Post(&r, 0);
  EXPECT_EQ(s->Clear(&r, 99), 1u);
  ASSERT_TRUE(PumpUntil(s, [&] { return r.ids.size() == 4; }));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.ids, (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_GE(took, std::chrono::milliseconds(55));
  EXPECT_EQ(s->size(), 0u);
}

TEST(EventService, ClearByHandlerLeavesOtherHandlersAlone) {
  auto s = EventService::CreateCurrentEventService("main");
  Recorder a, b;
  s->Post(&a, 1);
  s->Post(&b, 2);
  s->PostDelayed(5, &a, 3);
  EXPECT_EQ(s->Clear(&a), 2u);
  ASSERT_TRUE(PumpUntil(s, [&] { return b.ids.size() == 1; }));
  s->ProcessMessages(20);
  EXPECT_TRUE(a.ids.empty());
}

TEST(EventService, DestroyedHandlerNeverReceivesQueuedMessages) {
  auto s = EventService::CreateCurrentEventService("main");
  Recorder keep;
  {
    Recorder gone;
    s->Post(&gone, 1);
    s->PostDelayed(5, &gone, 2);
  }
  s->Post(&keep, 3);
  ASSERT_TRUE(PumpUntil(s, [&] { return keep.ids.size() == 1; }));
  s->ProcessMessages(20);  // nothing for the dead handler is left to crash on
  EXPECT_EQ(s->size(), 0u);
}

namespace {
// Flags of the handler below. They live outside it: once its destructor has begun, the running
// OnMessage may no longer touch the object's own members.
std::atomic<bool> g_slow_started{false}, g_slow_finished{false};
}  // namespace

TEST(EventService, HandlerDestroyedWhileRunningOnAnotherThreadWaitsForIt) {
  auto s = EventService::CreateEventService(nullptr, "worker");
  struct Slow : MessageHandler {
    void OnMessage(Message*) override {
      g_slow_started = true;
      Thread::SleepMs(50);
      g_slow_finished = true;
    }
  };
  auto* h = new Slow;
  s->Post(h, 1);
  s->Post(h, 2);  // still queued when the handler dies: must never run
  while (!g_slow_started) Thread::SleepMs(1);
  delete h;  // blocks until the running OnMessage has returned
  EXPECT_TRUE(g_slow_finished);
  g_slow_started = false;
  Thread::SleepMs(20);
  EXPECT_FALSE(g_slow_started);
}

TEST(EventService, SendRunsOnTargetThreadAndTwoServicesSendingToEachOtherDoNotDeadlock) {
  auto a = EventService::CreateEventService(nullptr, "a");
  auto b = EventService::CreateEventService(nullptr, "b");
  struct Pinger : MessageHandler {
    EventService::Ptr other;
    MessageHandler* peer = nullptr;
    std::atomic<int> got{0};
    void OnMessage(Message* msg) override {
      ++got;
      if (msg->message_id == 1) other->Send(peer, 2);  // b sends back to a while a waits on b
    }
  };
  Pinger pa, pb;
  pa.other = b;
  pb.other = a;
  pa.peer = &pb;
  pb.peer = &pa;
  // a's handler sends to b; b's handler, on receiving 1, sends 2 back to a.
  struct Starter : MessageHandler {
    EventService::Ptr b;
    MessageHandler* pb;
    std::atomic<bool> done{false};
    void OnMessage(Message*) override {
      b->Send(pb, 1);
      done = true;
    }
  } starter;
  starter.b = b;
  starter.pb = &pb;
  a->Post(&starter, 0);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!starter.done && std::chrono::steady_clock::now() < end) Thread::SleepMs(1);
  EXPECT_TRUE(starter.done);
  EXPECT_EQ(pb.got, 1);
  EXPECT_EQ(pa.got, 1);
}

TEST(EventService, HandlerWaitingInSendStillCountsAsRunningWhileItsServiceAnswersOthers) {
  // a's handler waits in a Send to b; b's handler sends back to a, so a runs that Send in the
  // middle of the first handler. Deleting the first handler from a third thread after that
  // must still wait for it to return.
  auto a = EventService::CreateEventService(nullptr, "a");
  auto b = EventService::CreateEventService(nullptr, "b");
  SignalEvent back_done(true, false), release(true, false);
  std::atomic<int> step{0};
  std::atomic<int> outer_finished{0}, deleted{0};
  struct Back : MessageHandler {
    SignalEvent* done;
    void OnMessage(Message*) override { done->Set(); }
  } back;
  back.done = &back_done;
  struct Middle : MessageHandler {
    EventService::Ptr a;
    MessageHandler* back;
    SignalEvent* release;
    void OnMessage(Message*) override {
      a->Send(back, 1);      // a answers this while its own handler waits
      release->Wait(2000);  // the outer handler is still inside its Send meanwhile
    }
  } middle;
  middle.a = a;
  middle.back = &back;
  middle.release = &release;
  struct Outer : MessageHandler {
    EventService::Ptr b;
    MessageHandler* middle;
    std::atomic<int>* step;
    std::atomic<int>* finished;
    void OnMessage(Message*) override {
      // Only locals after the Send: without the fix this object may already be gone.
      std::atomic<int>* st = step;
      std::atomic<int>* fin = finished;
      b->Send(middle, 0);
      *fin = ++*st;
    }
  };
  auto* outer = new Outer;
  outer->b = b;
  outer->middle = &middle;
  outer->step = &step;
  outer->finished = &outer_finished;
  a->Post(outer, 0);
  ASSERT_EQ(back_done.Wait(5000), 0);
  SignalEvent gone(true, false);
  std::thread killer([&] {
    delete outer;  // must wait until Outer::OnMessage has returned
    deleted = ++step;
    gone.Set();
  });
  EXPECT_EQ(gone.Wait(100), 1) << "the handler was deleted while it was still running";
  release.Set();
  killer.join();
  EXPECT_EQ(outer_finished, 1);
  EXPECT_EQ(deleted, 2);
}

TEST(EventService, TasksAndMessagesFromOneThreadKeepTheirOrder) {
  auto s = EventService::CreateCurrentEventService("main");
  std::vector<int> order;
  struct H : MessageHandler {
    std::vector<int>* order;
    void OnMessage(Message* m) override { order->push_back(static_cast<int>(m->message_id)); }
  } h;
  h.order = &order;
  s->Post(&h, 1);
  s->PostTask([&] { order.push_back(2); });
  s->Post(&h, 3);
  ASSERT_TRUE(PumpUntil(s, [&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SignalEvent, WaitReportsSetOrTimeout) {
  auto ev = SignalEvent::CreateSignalEvent(false, false);
  EXPECT_EQ(ev->Wait(10), 1);
  ev->Set();
  EXPECT_EQ(ev->Wait(10), 0);
  EXPECT_EQ(ev->Wait(0), 1);  // auto-reset
  auto manual = SignalEvent::CreateSignalEvent(true, true);
  EXPECT_EQ(manual->Wait(0), 0);
  EXPECT_EQ(manual->Wait(0), 0);
}

namespace {
struct Slot : sigslot::has_slots {
  int sum = 0;
  void Add(int v) { sum += v; }
};
}  // namespace

TEST(Sigslot, DisconnectsWhenEitherSideDies) {
  Slot keep;
  sigslot::signal1<int> sig;
  {
    Slot dead;
    sig.connect(&dead, &Slot::Add);
    sig.connect(&keep, &Slot::Add);
    sig(2);
    EXPECT_EQ(dead.sum, 2);
  }
  sig(3);  // the dead slot was removed
  EXPECT_EQ(keep.sum, 5);
  {
    sigslot::signal1<int> short_lived;
    short_lived.connect(&keep, &Slot::Add);
  }
  // keep no longer refers to the dead signal; destroying it must not touch freed memory.
}

TEST(Sigslot, SlotMayDisconnectItselfAndOthersDuringEmit) {
  sigslot::signal1<int> sig;
  struct Killer : sigslot::has_slots {
    sigslot::signal1<int>* sig;
    Slot* victim;
    int calls = 0;
    void On(int) {
      ++calls;
      sig->disconnect(victim);
      sig->disconnect(this);
    }
  } killer;
  Slot victim;
  killer.sig = &sig;
  killer.victim = &victim;
  sig.connect(&killer, &Killer::On);
  sig.connect(&victim, &Slot::Add);
  sig(7);
  sig(7);
  EXPECT_EQ(killer.calls, 1);
  EXPECT_EQ(victim.sum, 0);
}

TEST(EventService, StopBeforeTheThreadRunsStillEndsIt) {
  // Destroying a service whose thread has not reached its loop yet must not hang.
  for (int i = 0; i < 200; ++i) {
    auto s = EventService::CreateEventService(nullptr, "short");
  }
  auto s = EventService::CreateCurrentEventService("main");
  s->Stop();
  s->Run();  // returns at once
  Recorder r;
  s->Post(&r, 5);
  EXPECT_EQ(s->ProcessMessages(100), 1u);
}
