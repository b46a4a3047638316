#include "sys/hw/hw_interface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <future>
#include <thread>

namespace qvas {
namespace {

// The registry's clock, driven by the tests.
std::atomic<int64_t> g_now{1000000};
int64_t DrivenNow() { return g_now.load(); }

class TestEngine : public HwInterface {
 public:
  void startRun() override { running_ = true; }
  size_t MapSize() {
    std::lock_guard<std::mutex> lock(mutex_);
    return map_.size();
  }
  void SetLastId(int id) { last_id_ = id; }
};

class HwInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { HwData::SetClock(&DrivenNow); }
  void TearDown() override { HwData::SetClock(nullptr); }
  static boost::shared_ptr<HwData> Job() { return boost::shared_ptr<HwData>(new HwData); }
  static void Advance(int64_t ms) { g_now += ms; }
  TestEngine engine;
};

TEST_F(HwInterfaceTest, IdsStartAtOneAndWrapAfterTheLargest) {
  EXPECT_EQ(engine.putHwData(boost::shared_ptr<HwData>()), -1);
  EXPECT_EQ(engine.putHwData(Job()), 1);
  EXPECT_EQ(engine.putHwData(Job()), 2);
  engine.SetLastId(INT_MAX - 1);
  EXPECT_EQ(engine.putHwData(Job()), INT_MAX);
  EXPECT_EQ(engine.putHwData(Job()), 1);  // 1 is still registered: it keeps its first job
  EXPECT_EQ(engine.MapSize(), 3u);
  EXPECT_FALSE(engine.isRunning());
  engine.startRun();
  EXPECT_TRUE(engine.isRunning());
  engine.stopRun();
  EXPECT_FALSE(engine.isRunning());
}

TEST_F(HwInterfaceTest, WorkerTakesInOrderAndSubmitterCollectsById) {
  auto a = Job(), b = Job();
  int ia = engine.putHwData(a), ib = engine.putHwData(b);
  std::thread worker([&] {
    for (int i = 0; i < 2; ++i) {
      auto job = engine.popHwData(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      job->dealDataFinish(job == a);  // the second one fails
    }
  });
  auto got_b = engine.waitHwData(ib, 5000);
  auto got_a = engine.waitHwData(ia, 5000);
  worker.join();
  EXPECT_EQ(got_a, a);
  EXPECT_TRUE(got_a->isValid());
  EXPECT_EQ(got_b, b);  // finished but failed: still handed back
  EXPECT_FALSE(got_b->isValid());
  EXPECT_EQ(engine.MapSize(), 0u);
  EXPECT_FALSE(engine.popHwData(true));
  EXPECT_FALSE(engine.waitHwData(ia, 10));  // collected once only
}

TEST_F(HwInterfaceTest, UnknownAndTakenIdsReturnAtOnce) {
  EXPECT_FALSE(engine.waitHwData(-1, 100000));
  EXPECT_FALSE(engine.waitHwData(42, 100000));
  int id = engine.putHwData(Job());
  auto job = engine.popHwData(false);  // a worker that delivers otherwise
  ASSERT_TRUE(job);
  job->dealDataFinish(true);
  EXPECT_FALSE(engine.waitHwData(id, 100000));
}

TEST_F(HwInterfaceTest, NegativeTimeOutWaitsAboutOneSecond) {
  int id = engine.putHwData(Job());
  auto waiter = std::async(std::launch::async, [&] { return engine.waitHwData(id, -1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it start its budget
  int64_t advanced = 0;
  while (advanced < 5000 && waiter.wait_for(std::chrono::milliseconds(3)) != std::future_status::ready) {
    Advance(10);
    advanced += 10;
  }
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(waiter.get());
  EXPECT_GE(advanced, kHwDataDefaultWaitMs);
  EXPECT_LE(advanced, kHwDataDefaultWaitMs + 100);
  EXPECT_EQ(engine.MapSize(), 1u);  // left for a later sweep
  Advance(kHwDataStaleMs);
  engine.rmTimeoutHwData(kHwDataStaleMs);
  EXPECT_EQ(engine.MapSize(), 0u);
}

TEST_F(HwInterfaceTest, JobDroppedBySweepDuringWait) {
  int id = engine.putHwData(Job());
  auto waiter = std::async(std::launch::async, [&] { return engine.waitHwData(id, 100000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Advance(3601);
  engine.rmTimeoutHwData(3600);  // what the engine's worker does before each take
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(waiter.get());
}

TEST_F(HwInterfaceTest, WaitSweepsOtherStaleJobs) {
  int old_id = engine.putHwData(Job());
  int edge_id = engine.putHwData(Job());
  Advance(kHwDataStaleMs);  // exactly 3000 ms: not yet stale
  auto fresh = Job();
  int id = engine.putHwData(fresh);
  Advance(1);  // now 3001 ms
  (void)edge_id;
  fresh->dealDataFinish(true);
  EXPECT_EQ(engine.waitHwData(id, 10), fresh);
  EXPECT_EQ(engine.MapSize(), 0u);
  EXPECT_FALSE(engine.waitHwData(old_id, 10));

  int kept = engine.putHwData(Job());
  Advance(kHwDataStaleMs);
  auto other = Job();
  int oid = engine.putHwData(other);
  other->dealDataFinish(true);
  EXPECT_EQ(engine.waitHwData(oid, 10), other);
  EXPECT_EQ(engine.MapSize(), 1u);  // 3000 ms old stays
  (void)kept;
}

TEST_F(HwInterfaceTest, JobAgeFollowsTheClock) {
  auto job = Job();
  EXPECT_EQ(job->liveMs(), 0);
  Advance(250);
  EXPECT_EQ(job->liveMs(), 250);
  EXPECT_FALSE(job->finished());
  EXPECT_FALSE(job->getHwFrame());
}

}  // namespace
}  // namespace qvas
