// The manager with the test algorithms: command routing and answers, channel creation and
// release (last holder, refused registration, bounded waits), frames under load, per-channel
// JPEG callbacks, grab counters, picture answers bounded by the caller's buffer, version file.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "baseplat_testing/temp_dir.h"
#include "common/frame/frame.h"
#include "mi_testing/domain_environment.h"
#include "support/test_plate_alg.h"
#include "sys/base/alg_json.h"
#include "sys/base/alg_kvdb.h"
#include "sys/base/stream_prm.h"
#include "sys/base/alg_sys_mng.h"
#include "sys/base/alg_trigger_req.h"
#include "sys/interface/qv_alg_api.h"

namespace {

using qvas::AlgSysMng;
using platesense_test::Stats;

constexpr int kW = 320;
constexpr int kH = 180;

std::string InitText(int chn) {
  return "{\"type\":\"set_alg_init_prm\",\"body\":{\"alg_chn\":" + std::to_string(chn) +
         ",\"alg_type\":\"plate_rec\",\"model_path\":\"/m\",\"resolution\":\"320*180\"}}";
}

std::string RulesText(const std::string& chans) {
  return "{\"type\":\"set_alg_rules\",\"body\":{\"alg_rules\":[" + chans + "]}}";
}

Json::Value Parse(const char* text) {
  Json::Value v;
  if (text) qvas::JsonParseText(text, strlen(text), v, nullptr);
  return v;
}

// Frames in media memory that the host "owns".
struct HostFrame {
  std::shared_ptr<qvas::Frame> f = qvas::Frame::InitAutoHwFrame(kW, kH, qvas::FRAME_TYPE_YUV420SP, 0, 16, 0);
  QV_ALG_Frame Record(int chn, uint64_t ts) {
    QV_ALG_Frame r;
    memset(&r, 0, sizeof(r));
    r.algChn = static_cast<uint32_t>(chn);
    r.width = kW;
    r.height = kH;
    for (int i = 0; i < 2; ++i) {
      r.framePhy[i] = f->phy_addr_[i];
      r.virAddr[i] = QvAlgPtrToU64(f->vir_addr_[i]);
      r.stride[i] = f->stride_[i];
    }
    r.timestamp = ts;
    return r;
  }
};

struct Host {
  std::mutex mtx;  // guards the vectors
  std::vector<uint64_t> grab_times;
  std::vector<std::pair<int, int>> encodes;  // (frame's channel from the OSD record, callback's channel)
  std::atomic<int> grabs{0};
};
Host* g_host = nullptr;

int OnGrab(const QV_ALG_GrabResult* r, unsigned, void*) {
  std::lock_guard<std::mutex> lock(g_host->mtx);
  g_host->grab_times.push_back(r->bigImg[0].time);
  ++g_host->grabs;
  return 0;
}

thread_local std::vector<char> t_jpeg;
int OnEncode(const QV_ALG_Frame& frame, QV_ALG_VENC_CropCfg&, QV_ALG_WindowSize&, unsigned, QV_ALG_JpegData& out,
             unsigned, void* user) {
  // The fake JPEG names the channel of the callback that made it.
  const int chn = *static_cast<int*>(user);
  t_jpeg.assign({'\xFF', '\xD8', static_cast<char>(chn), static_cast<char>(frame.timestamp & 0xFF), '\xFF', '\xD9'});
  out.data = t_jpeg.data();
  out.size = static_cast<uint32_t>(t_jpeg.size());
  return 0;
}

int OnGrabChn(const QV_ALG_GrabResult* r, unsigned, void*) {
  const char* jpeg = static_cast<const char*>(QvAlgU64ToPtr(r->bigImg[0].img.virAddr[0]));
  std::lock_guard<std::mutex> lock(g_host->mtx);
  g_host->encodes.emplace_back(static_cast<int>(r->algChn), r->bigImg[0].img.size >= 3 ? jpeg[2] : -1);
  ++g_host->grabs;
  return 0;
}

int g_chn_ids[2] = {0, 1};

class AlgSysMngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvas::SetAlgKvdbClient(cache::KvdbClient::Ptr());
    qvas::SetAlgVersionPath(tmp_.path() + "/alg_ver");
    g_host = &host_;
    ASSERT_EQ(QV_ALG_GlobleInit("{}"), 0);
  }
  void TearDown() override {
    QV_ALG_GlobleRelease(nullptr);
    AlgSysMng::SetReleaseWaitMs(qvas::kReleaseWaitMs);
    g_host = nullptr;
  }
  AlgSysMng* mng() { return AlgSysMng::instance(); }
  void AddChannel(int chn, const std::string& rules) {
    ASSERT_EQ(QV_ALG_STREAM_Init(InitText(chn).c_str()), 0);
    bool f;
    ASSERT_EQ(Parse(QV_ALG_STREAM_SetPrm(RulesText(rules).c_str(), &f))["state"].asInt(), 200);
  }

  baseplat_testing::TempDir tmp_;
  Host host_;
};

TEST_F(AlgSysMngTest, CommandAnswers) {
  bool must_free = true;
  struct Case {
    const char* text;
    const char* want;  // "null" or the state
  } set_cases[] = {
      {"not json", "null"},
      {"{\"type\":\"set_alg_prm\"}", "null"},                    // no body
      {"{\"body\":{}}", "null"},                                 // no type
      {"{\"type\":\"set_alg_prm\",\"body\":{\"alg_chn\":3}}", "301"},  // no algorithm
      {"{\"type\":\"set_unknown\",\"body\":{}}", "301"},
      {"{\"type\":\"set_alg_global_prm\",\"body\":{}}", "200"},
  };
  for (const Case& c : set_cases) {
    const Json::Value a = Parse(QV_ALG_STREAM_SetPrm(c.text, &must_free));
    EXPECT_FALSE(must_free);
    if (std::string(c.want) == "null") {
      EXPECT_TRUE(a.isNull()) << c.text;
    } else {
      EXPECT_EQ(a["state"].asInt(), std::stoi(c.want)) << c.text;
      EXPECT_EQ(a["error_msg"].asString(), a["state"].asInt() == 200 ? "" : "set alg prm err\n");
    }
  }
  EXPECT_EQ(QV_ALG_STREAM_GetPrm("{\"type\":\"get_alg_prm\",\"body\":{\"alg_chn\":0}}", &must_free), nullptr);
  EXPECT_EQ(QV_ALG_STREAM_GetPrm("{\"type\":\"get_what\"}", &must_free), nullptr);
  Json::Value prop = Parse(
      QV_ALG_STREAM_GetPrm("{\"type\":\"get_alg_prop\",\"body\":{\"alg_chn\":0,\"alg_type\":\"plate_rec\"}}", &must_free));
  EXPECT_EQ(prop["body"]["alg_type"].asString(), "plate_rec");
  EXPECT_TRUE(prop["body"]["prop"].isObject());
  EXPECT_EQ(QV_ALG_STREAM_GetPrm("{\"type\":\"get_alg_prop\",\"body\":{\"alg_type\":\"nope\"}}", &must_free), nullptr);

  Json::Value answer;
  EXPECT_FALSE(mng()->streamRequest("{\"type\":\"request_alg\",\"body\":{\"req_type\":\"trigger\"}}", answer));
  EXPECT_EQ(answer["body"]["alg_chn"].asInt(), -1);
  EXPECT_EQ(answer["body"]["reply"]["state"].asInt(), 202);
  EXPECT_FALSE(mng()->streamRequest("{\"type\":\"request_alg\",\"body\":{\"req_type\":\"other\"}}", answer));
}

TEST_F(AlgSysMngTest, TriggerReachesEveryRuleChannel) {
  AddChannel(0, "{\"alg_chn\":0,\"rules\":[{\"rule_chn\":0},{\"rule_chn\":1}]}");
  Json::Value answer;
  ASSERT_TRUE(mng()->streamRequest(
      "{\"type\":\"request_alg\",\"body\":{\"req_type\":\"trigger\",\"alg_chn\":0,\"rule_chn\":1,\"trigger_type\":0}}",
      answer));
  EXPECT_EQ(answer["body"]["reply"]["trigger_type"].asInt(), 0);
  auto alg = mng()->findStreamAlgObj(0);
  for (int rule : {0, 1}) {
    auto prm = boost::dynamic_pointer_cast<qvas::StreamPrm>(alg->findAlgPrm(rule));
    ASSERT_TRUE(prm);
    EXPECT_EQ(prm->popTrigger(), 0) << rule;
  }
}

TEST_F(AlgSysMngTest, SecondInitOfATakenChannelFailsAndLeavesTheFirst) {
  ASSERT_EQ(QV_ALG_STREAM_Init(InitText(0).c_str()), 0);
  auto first = mng()->findStreamAlgObj(0);
  const int released = Stats().released;
  EXPECT_EQ(QV_ALG_STREAM_Init(InitText(0).c_str()), -1);
  EXPECT_EQ(mng()->findStreamAlgObj(0), first);
  EXPECT_EQ(Stats().released, released + 1);  // the refused object was undone
}

TEST_F(AlgSysMngTest, ReleaseWaitsForTheLastOtherHolder) {
  AddChannel(0, "{\"alg_chn\":0,\"rules\":[{\"rule_chn\":0}]}");
  auto held = mng()->findStreamAlgObj(0);
  const int released = Stats().released;
  std::atomic<bool> done{false};
  std::thread t([&] {
    EXPECT_EQ(QV_ALG_STREAM_Release("{\"body\":{\"alg_chn\":0}}"), 0);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Still held here: the object is stopped but not released under our feet.
  EXPECT_FALSE(held->isInitd());
  EXPECT_EQ(Stats().released, released);
  held.reset();
  t.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(Stats().released, released + 1);
  EXPECT_FALSE(mng()->findStreamAlgObj(0));
}

TEST_F(AlgSysMngTest, ReleaseWaitIsBounded) {
  AlgSysMng::SetReleaseWaitMs(30);
  AddChannel(0, "{\"alg_chn\":0,\"rules\":[{\"rule_chn\":0}]}");
  auto held = mng()->findStreamAlgObj(0);  // never let go during the release
  EXPECT_EQ(QV_ALG_STREAM_Release("{\"body\":{\"alg_chn\":0}}"), 0);
  EXPECT_FALSE(mng()->findStreamAlgObj(0));
  EXPECT_EQ(QV_ALG_STREAM_Release("{\"body\":{\"alg_chn\":0}}"), -1);
}

TEST_F(AlgSysMngTest, ReleasedObjectsAreDestroyed) {
  const int destroyed = Stats().destroyed;
  AddChannel(0, "{\"alg_chn\":0,\"rules\":[{\"rule_chn\":0},{\"rule_chn\":1}]}");
  ASSERT_EQ(QV_ALG_STREAM_Release("{\"body\":{\"alg_chn\":0}}"), 0);
  // The rule-channel sets that pointed back at the object let go of it.
  EXPECT_EQ(Stats().destroyed, destroyed + 1);
}

TEST_F(AlgSysMngTest, ManyFramesOutInOrderWithBoundedQueues) {
  AddChannel(0, "{\"alg_chn\":0,\"rules\":[{\"rule_chn\":0}]}");
  ASSERT_EQ(QV_ALG_STREAM_SetGrabCB(0, OnGrab, nullptr), 0);
  ASSERT_EQ(QV_ALG_STREAM_SetEncodeCB(0, OnEncode, &g_chn_ids[0]), 0);
  HostFrame hf;
  constexpr int kFrames = 200;
  int accepted = 0, refused = 0, max_queue = 0;
  for (int i = 0; i < kFrames; ++i) {
    QV_ALG_Frame r = hf.Record(0, 10000 + i);
    (QV_ALG_STREAM_PutAlgFrame(&r, 1, false) == 0 ? accepted : refused)++;
    max_queue = std::max(max_queue, mng()->execQueueSize());
  }
  // Frames the pool cannot take are refused at once, so the queue stays short.
  EXPECT_GT(accepted, 0);
  EXPECT_EQ(accepted + refused, kFrames);
  EXPECT_LE(max_queue, qvas::kMsgListMax);
  for (int i = 0; i < 500 && host_.grabs < accepted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::lock_guard<std::mutex> lock(host_.mtx);
  ASSERT_EQ(static_cast<int>(host_.grab_times.size()), accepted);
  for (size_t i = 1; i < host_.grab_times.size(); ++i) EXPECT_LT(host_.grab_times[i - 1], host_.grab_times[i]);
}

TEST_F(AlgSysMngTest, SyncFramesAreAllProcessedInOrder) {
  AddChannel(0, "{\"alg_chn\":0,\"rules\":[{\"rule_chn\":0}]}");
  ASSERT_EQ(QV_ALG_STREAM_SetGrabCB(0, OnGrab, nullptr), 0);
  ASSERT_EQ(QV_ALG_STREAM_SetEncodeCB(0, OnEncode, &g_chn_ids[0]), 0);
  HostFrame hf;
  for (int i = 0; i < 50; ++i) {
    QV_ALG_Frame r = hf.Record(0, 500 + i);
    ASSERT_EQ(QV_ALG_STREAM_PutAlgFrame(&r, 1, true), 0);
    ASSERT_EQ(host_.grabs.load(), i + 1);
  }
  QV_ALG_Frame other = hf.Record(7, 1);
  EXPECT_EQ(QV_ALG_STREAM_PutAlgFrame(&other, 1, true), -1);  // routed by algChn: no channel 7
}

TEST_F(AlgSysMngTest, EachChannelsJpegsGoThroughItsOwnCallbacks) {
  AddChannel(0, "{\"alg_chn\":0,\"rules\":[{\"rule_chn\":0}]},{\"alg_chn\":1,\"rules\":[{\"rule_chn\":0}]}");
  ASSERT_EQ(QV_ALG_STREAM_Init(InitText(1).c_str()), 0);
  for (int c : {0, 1}) {
    ASSERT_EQ(QV_ALG_STREAM_SetGrabCB(c, OnGrabChn, nullptr), 0);
    ASSERT_EQ(QV_ALG_STREAM_SetEncodeCB(c, OnEncode, &g_chn_ids[c]), 0);
  }
  HostFrame a, b;
  std::thread t0([&] {
    for (int i = 0; i < 20; ++i) {
      QV_ALG_Frame r = a.Record(0, i);
      QV_ALG_STREAM_PutAlgFrame(&r, 1, true);
    }
  });
  std::thread t1([&] {
    for (int i = 0; i < 20; ++i) {
      QV_ALG_Frame r = b.Record(1, i);
      QV_ALG_STREAM_PutAlgFrame(&r, 1, true);
    }
  });
  t0.join();
  t1.join();
  std::lock_guard<std::mutex> lock(host_.mtx);
  ASSERT_EQ(host_.encodes.size(), 40u);
  for (const auto& e : host_.encodes) EXPECT_EQ(e.first, e.second);
}

TEST_F(AlgSysMngTest, GrabCountersAndLargeGrabTypes) {
  AddChannel(0, "{\"alg_chn\":0,\"rules\":[{\"rule_chn\":0}]}");
  ASSERT_EQ(QV_ALG_STREAM_SetGrabCB(0, OnGrab, nullptr), 0);
  auto alg = mng()->findStreamAlgObj(0);
  QV_ALG_GrabResult g;
  memset(&g, 0, sizeof(g));
  g.bigImg[0].grabType = 3;
  g.time = 0x1234567800000009ull;
  for (int i = 0; i < 3; ++i) alg->execGrabCB(&g);
  EXPECT_EQ(mng()->vtyText(AlgSysMng::VTY_GRAB_NUM), "grab num :type 3 exec num 2 cur ts 9");
  EXPECT_EQ(alg->grabExecNum(3), 3);
  for (uint32_t t : {113u, 114u, 5000u, 0xFFFFFFFFu}) {
    g.bigImg[0].grabType = t;
    alg->execGrabCB(&g);
  }
  EXPECT_EQ(alg->grabExecNum(113), 4);  // types past the counters share the last one
  EXPECT_EQ(host_.grabs.load(), 7);
}

TEST_F(AlgSysMngTest, PictureAnswersRespectTheBufferSize) {
  HostFrame hf;
  QV_ALG_Frame r = hf.Record(0, 1);
  const std::string ext = "{\"type\":\"car_attr\",\"body\":{\"answer_len\":40}}";
  r.extJson = const_cast<char*>(ext.c_str());
  // {"height":180,"pad":"x..40","type":"car_attr","width":320}\n
  struct Case {
    size_t size;
    int ret;
  } cases[] = {{4096, 0}, {200, 0}, {80, -1}, {20, -1}, {1, -1}};
  for (const Case& c : cases) {
    std::vector<char> buf(c.size + 8, 'z');
    QV_ALG_PicResult res;
    memset(&res, 0, sizeof(res));
    res.jsonBuf = buf.data();
    int ret = 0;
    EXPECT_EQ(mng()->picProcess(&r, 1, &res, &ret, c.size, true), c.ret) << c.size;
    for (size_t i = c.size; i < buf.size(); ++i) ASSERT_EQ(buf[i], 'z') << "overrun at " << c.size;
    if (c.ret == 0) {
      EXPECT_EQ(Parse(buf.data())["pad"].asString().size(), 40u);
    } else {
      EXPECT_EQ(buf[0], '\0');
    }
  }
}

TEST_F(AlgSysMngTest, VersionFiles) {
  std::ifstream f(tmp_.path() + "/alg_ver");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "null");  // the manager's placeholder until an algorithm starts
  ASSERT_EQ(QV_ALG_STREAM_Init(InitText(0).c_str()), 0);
  std::ifstream g(tmp_.path() + "/alg_ver");
  std::string ver((std::istreambuf_iterator<char>(g)), std::istreambuf_iterator<char>());
  ASSERT_EQ(ver.size(), std::string("TEST.PLATE.").size() + 10);
  EXPECT_EQ(ver.substr(0, 11), "TEST.PLATE.");
  EXPECT_EQ(qvas::g_alg_version, ver);
}

TEST(AlgBuildStamp, MonthsAndUnknownMonth) {
  EXPECT_EQ(qvas::AlgBuildStamp("Oct 20 2023", "05:04:53"), "2023102005");
  EXPECT_EQ(qvas::AlgBuildStamp("Jan  1 2024", "23:59:59"), "2024010123");
  EXPECT_EQ(qvas::AlgBuildStamp("Foo  1 2024", "00:00:00"), "2024-10100");
}

TEST(CopyAnswerText, FitsOrRefusesWhole) {
  char buf[6];
  memset(buf, 'z', sizeof(buf));
  EXPECT_TRUE(qvas::CopyAnswerText("hello", buf, 6));
  EXPECT_STREQ(buf, "hello");
  memset(buf, 'z', sizeof(buf));
  EXPECT_FALSE(qvas::CopyAnswerText("hello!", buf, 6));
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], 'z');
  EXPECT_FALSE(qvas::CopyAnswerText("x", nullptr, 6));
  EXPECT_FALSE(qvas::CopyAnswerText("", buf, 0));
}

}  // namespace
