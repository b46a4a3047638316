// The process watchdog: event loops watched through heartbeats, and entries fed by tasks.
// Time-outs run on a shortened second so that the tests take milliseconds.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "qves/event_service.h"
#include "qves/log.h"
#include "qves/watchdog.h"

namespace {

class TestApp : public app::AppInterface {
 public:
  TestApp() : app::AppInterface("test_app", 0) {}
  bool PreInit(EventServicePtr) override { return true; }
  bool InitApp(EventServicePtr) override { return true; }
  bool RunAPP(EventServicePtr) override { return true; }
};

// Blocks the loop that runs it until released.
class Blocker : public qves::MessageHandler {
 public:
  void OnMessage(qves::Message*) override {
    entered.Set();
    release.Wait(5000);
  }
  qves::SignalEvent entered{true, false};
  qves::SignalEvent release{true, false};
};

// Returns once the service's own thread is dispatching.
void WaitRunning(const qves::EventService::Ptr& service) {
  qves::SignalEvent running(true, false);
  service->PostTask([&running] { running.Set(); });
  running.Wait(5000);
}

class WatchDogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qves::LogSetStderr(false);
    qves::WatchDogSetExpiryHandler([this](const std::string& name, int64_t unfed_ms) {
      std::lock_guard<std::mutex> lock(mu_);
      expired_.push_back(name);
      unfed_.push_back(unfed_ms);
      fired_.Set();
    });
  }
  void TearDown() override {
    qves::WatchDogSetExpiryHandler(nullptr);
    qves::WatchDogSetTimeUnitMs(1000);
    qves::LogSetStderr(true);
  }
  std::vector<std::string> Expired() {
    std::lock_guard<std::mutex> lock(mu_);
    return expired_;
  }

  std::mutex mu_;
  std::vector<std::string> expired_;
  std::vector<int64_t> unfed_;
  qves::SignalEvent fired_{true, false};
};

}  // namespace

TEST_F(WatchDogTest, HealthyLoopIsNeverReported) {
  qves::WatchDogSetTimeUnitMs(10);
  auto service = qves::EventService::CreateEventService(nullptr, "healthy_loop", 0);
  TestApp app;
  ASSERT_TRUE(app.InitWatchdog(service, 30, 1));  // 300 ms time-out, 10 ms heartbeat
  // The loop keeps doing short work; heartbeats get through between the jobs.
  std::atomic<int> jobs{0};
  for (int i = 0; i < 50; ++i) {
    service->PostDelayedTask(i * 10, [&jobs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++jobs;
    });
  }
  EXPECT_EQ(fired_.Wait(700), 1) << "reported: " << (Expired().empty() ? "" : Expired()[0]);
  EXPECT_GT(jobs.load(), 40);
  EXPECT_TRUE(Expired().empty());
}

TEST_F(WatchDogTest, DaemonClearingItsQueueDoesNotStopTheHeartbeat) {
  qves::WatchDogSetTimeUnitMs(10);
  auto service = qves::EventService::CreateEventService(nullptr, "clears_a_lot", 0);
  TestApp app;
  ASSERT_TRUE(app.InitWatchdog(service, 30, 1));  // 300 ms time-out, 10 ms heartbeat
  // A daemon may drop every message of its own queue; the watchdog's heartbeat is not one.
  for (int i = 0; i < 120; ++i) {
    service->Clear(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(Expired().empty());
}

TEST_F(WatchDogTest, StuckLoopIsReportedWithTheServiceName) {
  qves::WatchDogSetTimeUnitMs(10);
  Blocker blocker;  // outlives the service, whose thread may still be leaving OnMessage
  auto service = qves::EventService::CreateEventService(nullptr, "passage", 0);
  TestApp app;
  ASSERT_TRUE(app.InitWatchdog(service, 10, 1));  // 100 ms
  service->Post(&blocker, 1);
  ASSERT_EQ(blocker.entered.Wait(2000), 0);
  ASSERT_EQ(fired_.Wait(3000), 0) << "a blocked loop was not detected";
  ASSERT_EQ(Expired(), std::vector<std::string>{"passage"});
  EXPECT_GE(unfed_[0], 100);
  // Once the loop runs again the heartbeat feeds it, and it is not reported again.
  fired_.Reset();
  blocker.release.Set();
  EXPECT_EQ(fired_.Wait(300), 1);
  EXPECT_EQ(Expired().size(), 1u);
}

TEST_F(WatchDogTest, FeeddogStandsInForTheHeartbeat) {
  qves::WatchDogSetTimeUnitMs(10);
  Blocker blocker;
  auto service = qves::EventService::CreateEventService(nullptr, "fed_by_hand", 0);
  TestApp app;
  app.Feeddog();  // before arming: no effect, no crash
  // 500 ms: wide enough that a loaded machine's late 10 ms sleeps never look like a stop.
  ASSERT_TRUE(app.InitWatchdog(service, 50, 1));
  service->Post(&blocker, 1);
  ASSERT_EQ(blocker.entered.Wait(2000), 0);
  // A handler that calls Feeddog while the loop is busy keeps the process alive.
  for (int i = 0; i < 30; ++i) {
    app.Feeddog();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(Expired().empty());
  EXPECT_EQ(fired_.Wait(2000), 0);  // and stopping the feeding is noticed
  blocker.release.Set();
}

TEST_F(WatchDogTest, ArmingIsRefusedForBadArguments) {
  TestApp app;
  auto service = qves::EventService::CreateEventService(nullptr, "args", 0);
  WaitRunning(service);
  EXPECT_FALSE(app.InitWatchdog(nullptr, 61, 4));
  EXPECT_FALSE(app.InitWatchdog(service, 0, 4));
  EXPECT_FALSE(app.InitWatchdog(service, 61, 0));
  EXPECT_TRUE(app.InitWatchdog(service, 61, 4));
  EXPECT_TRUE(app.InitWatchdog(service, 61, 4));  // arming again replaces
}

TEST_F(WatchDogTest, TaskEntriesFireWhenTheirFeedingStops) {
  qves::WatchDogSetTimeUnitMs(10);
  const int id = WatchDog_Register("VidCapSource", 6);  // 60 ms
  ASSERT_GE(id, 0);
  EXPECT_EQ(WatchDog_SetTimeout(id, 10), 0);
  // Same name, same entry; 500 ms against 10 ms feeding, so a loaded machine's late sleeps
  // never look like a stop.
  EXPECT_EQ(WatchDog_Register("VidCapSource", 50), id);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(WatchDog_FeedDog(id), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(Expired().empty());
  ASSERT_EQ(fired_.Wait(2000), 0);
  EXPECT_EQ(Expired(), std::vector<std::string>{"VidCapSource"});
  EXPECT_EQ(WatchDog_Unregister(id), 0);

  // An entry that is removed is no longer watched.
  fired_.Reset();
  const int gone = WatchDog_Register("batch_server", 5);
  ASSERT_GE(gone, 0);
  EXPECT_EQ(WatchDog_Unregister(gone), 0);
  EXPECT_EQ(fired_.Wait(200), 1);
  EXPECT_EQ(Expired().size(), 1u);
}

TEST_F(WatchDogTest, BadEntryCallsFail) {
  EXPECT_EQ(WatchDog_Register(nullptr, 61), -1);
  EXPECT_EQ(WatchDog_Register("", 61), -1);
  EXPECT_EQ(WatchDog_Register("x", 0), -1);
  EXPECT_EQ(WatchDog_FeedDog(123456), -1);
  EXPECT_EQ(WatchDog_SetTimeout(123456, 5), -1);
  EXPECT_EQ(WatchDog_Unregister(123456), -1);
  const int id = WatchDog_Register("x", 61);
  EXPECT_EQ(WatchDog_SetTimeout(id, 0), -1);
  EXPECT_EQ(WatchDog_Unregister(id), 0);
}

TEST(WatchDogDeathTest, DefaultActionLogsTheNameAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        qves::WatchDogSetTimeUnitMs(5);
        WatchDog_Register("stuck_task", 4);
        for (int i = 0; i < 400; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      },
      "watchdog: \"stuck_task\" not fed for [0-9]+ ms, abort");
}
