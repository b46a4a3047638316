// The worker threads: one start, bounded list, synchronous hand-over, wrong and incomplete
// messages, picture messages signalled even when the handler throws, thread names.
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "sys/base/alg_interface.h"
#include "sys/base/alg_msg_thr.h"

namespace {

using namespace qvas;

class ThrowingPic : public PictureAlgInterface {
 public:
  std::string type() override { return "throwing"; }
  void setAlgVersion() override {}
  int releaseAlg() override { return 1; }
  bool initAlgImpl() override { return true; }
  void execAlgProc(const boost::shared_ptr<MsgDataInterface>&) override {
    char name[16] = {0};
    prctl(PR_GET_NAME, name);
    thread = name;
    throw std::runtime_error("boom");
  }
  boost::shared_ptr<MsgDataInterface> requestImpl(const QV_ALG_Frame*, const Json::Value&, bool) override {
    return boost::shared_ptr<MsgDataInterface>();
  }
  std::string thread;
};

TEST(MsgThr, StartTwiceStartsOneThreadAndStopReturns) {
  AlgPicMsgThr thr(1);
  thr.setName("pic_1");
  thr.start();
  thr.start();
  EXPECT_TRUE(thr.isRunning());
  EXPECT_EQ(thr.stop(), 0);
  EXPECT_FALSE(thr.isRunning());
}

TEST(MsgThr, ListIsBounded) {
  AlgExecMsgThr thr(1);  // not started: nothing is taken out
  for (int i = 0; i < kMsgListMax; ++i) ASSERT_TRUE(thr.pushMsg(MsgDataInterface::Ptr(new AlgExecMsgData(0, false))));
  EXPECT_FALSE(thr.pushMsg(MsgDataInterface::Ptr(new AlgExecMsgData(0, false))));
  EXPECT_EQ(thr.getMsgListSize(), kMsgListMax);
}

TEST(MsgThr, PictureMessagesAreSignalledEvenWhenTheHandlerThrows) {
  AlgPicMsgThr thr(1);
  thr.setName("pic_1");
  thr.start();
  boost::shared_ptr<ThrowingPic> alg(new ThrowingPic());
  boost::shared_ptr<AlgPicMsgData> with(new AlgPicMsgData());
  with->sync = true;
  with->setPicAlg(alg);
  boost::shared_ptr<AlgPicMsgData> without(new AlgPicMsgData());
  without->sync = true;
  ASSERT_TRUE(thr.pushMsg(with));
  ASSERT_TRUE(thr.pushMsg(without));
  EXPECT_TRUE(with->sem.WaitFor(2000));
  EXPECT_TRUE(without->sem.WaitFor(2000));
  EXPECT_EQ(alg->thread, "pic_1");
  // A message of another class is dropped and the loop goes on.
  ASSERT_TRUE(thr.pushMsg(MsgDataInterface::Ptr(new AlgExecMsgData(0, true))));
  boost::shared_ptr<AlgPicMsgData> after(new AlgPicMsgData());
  after->sync = true;
  ASSERT_TRUE(thr.pushMsg(after));
  EXPECT_TRUE(after->sem.WaitFor(2000));
  thr.stop();
}

TEST(MsgThr, IncompleteExecMessagesAreDroppedUnsignalled) {
  AlgExecMsgThr thr(1);
  thr.setName("exec_1");
  thr.start();
  boost::shared_ptr<AlgExecMsgData> empty(new AlgExecMsgData(0, true));
  ASSERT_TRUE(thr.pushMsg(empty));
  EXPECT_FALSE(empty->sem.WaitFor(100));
  EXPECT_EQ(thr.getMsgListSize(), 0);
  thr.stop();
}

TEST(Semaphore, CountsSignals) {
  Semaphore s;
  s.Signal();
  s.Signal();
  EXPECT_TRUE(s.WaitFor(0));
  EXPECT_TRUE(s.WaitFor(0));
  EXPECT_FALSE(s.WaitFor(10));
}

TEST(BindCpu, OutOfRangeCpuIsRefused) {
  EXPECT_EQ(bind_self_thread_cpu(0), 0);
  EXPECT_NE(bind_self_thread_cpu(1024), 0);  // an empty set
}

}  // namespace
