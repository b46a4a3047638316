// The media system: the media daemon's announcement (over a private bus hub and as a table of
// answers), hand-out of the announced resources, media memory and pools.
#include <gtest/gtest.h>
#include <json/value.h>

#include <chrono>
#include <future>

#include "baseplat_testing/log_capture.h"
#include "json_helpers.h"
#include "qves/dp_client.h"
#include "qves/dp_hub.h"
#include "qves/event_service.h"
#include "sal_test_util.h"

using namespace SAL;
using baseplat_testing::LogCapture;

namespace {

// The answer this system's media daemon gives.
const char* kDaemonAnswer = R"({"type":"req_media_base_info","state":200,
  "max_available_frame_source_count":1,
  "frame_source":[{"mod_type":"vpe","dev_id":0,"chn_id":0,"port_id":1,"size":{"width":1920,"height":1080}}],
  "max_available_venc_chn_count":2,
  "venc_chn":[{"id":4,"size":{"width":1920,"height":1080}},{"id":5,"size":{"width":1920,"height":1080}}],
  "max_available_vdec_chn_count":0,"vdec_chn":[],
  "max_available_osd_count":12,
  "isp_cfg_vb":[{"id":0,"phy_addr":536870912}]})";

MediaBaseInfo Parse(const std::string& text) {
  Json::Value jv;
  EXPECT_TRUE(Json::String2Json(text, jv)) << text;
  MediaBaseInfo info;
  ParseMediaBaseCfg(jv, &info);
  return info;
}

// The media daemon on a private hub: answers "AVS_REQUEST_MESSAGE" with `answer`.
class FakeMediaDaemon : public sigslot::has_slots {
 public:
  FakeMediaDaemon(const qves::SocketAddress& hub, std::string answer) : answer_(std::move(answer)) {
    service_ = qves::EventService::CreateEventService(nullptr, "fake_avcore");
    client_ = qves::DpClient::CreateDpClient(service_, hub, "avcore_app_v2");
    client_->SignalDpMessage.connect(this, &FakeMediaDaemon::OnMessage);
    listening_ = client_->Listen("AVS_REQUEST_MESSAGE", 1) == 0;
  }
  ~FakeMediaDaemon() override {
    client_->DestoryDpClient();
    std::promise<void> done;
    service_->PostTask([&done] { done.set_value(); });
    done.get_future().wait_for(std::chrono::seconds(5));
  }
  bool listening() const { return listening_; }
  std::string request;

 private:
  void OnMessage(qves::DpClient::Ptr c, qves::DpMessage::Ptr m) {
    request = m->body();
    m->SetReply(answer_);
    c->Response(m);
  }
  qves::EventService::Ptr service_;
  qves::DpClient::Ptr client_;
  std::string answer_;
  bool listening_ = false;
};

}  // namespace

TEST(MediaBaseInfo, DaemonAnswer) {
  MediaBaseInfo info = Parse(kDaemonAnswer);
  ASSERT_EQ(info.frameSources.size(), 1u);
  EXPECT_EQ(info.frameSources[0].modType, 3);
  EXPECT_EQ(info.frameSources[0].portId, 1);
  EXPECT_EQ(info.frameSources[0].width, 1920);
  ASSERT_EQ(info.vencChns.size(), 2u);
  EXPECT_EQ(info.vencChns[5].height, 1080);
  EXPECT_TRUE(info.vdecChns.empty());
  EXPECT_EQ(info.maxOsdCount, 12);
  EXPECT_EQ(info.ispCfgVb[0], 536870912u);
}

TEST(MediaBaseInfo, Table) {
  struct Case {
    const char* text;
    size_t venc, sources;
    int32_t dev, mod;  // of frame source 0 when there is one
  } cases[] = {
      // The count bounds the items read.
      {R"({"max_available_venc_chn_count":1,"venc_chn":[{"id":4},{"id":5}]})", 1, 0, 0, 0},
      // A count larger than the array reads the array.
      {R"({"max_available_venc_chn_count":9,"venc_chn":[{"id":4}]})", 1, 0, 0, 0},
      // A repeated id replaces the earlier entry.
      {R"({"max_available_venc_chn_count":2,"venc_chn":[{"id":4},{"id":4}]})", 1, 0, 0, 0},
      {R"({"venc_chn":[{"id":4}]})", 0, 0, 0, 0},
      {R"({"max_available_venc_chn_count":"2","venc_chn":[{"id":4}]})", 0, 0, 0, 0},
      {R"({"max_available_venc_chn_count":-3,"venc_chn":[{"id":4}]})", 0, 0, 0, 0},
      {R"({"max_available_frame_source_count":1,"frame_source":[{"mod_type":"ldc","chn_id":1}]})", 0, 1, -1, 4},
      {R"({"max_available_frame_source_count":1,"frame_source":[{"mod_type":"LDC","dev_id":2}]})", 0, 1, 2, 0},
      {R"({"max_available_frame_source_count":1,"frame_source":[{"mod_type":"vdec","dev_id":"0"}]})", 0, 1, -1, 7},
      {R"({"max_available_frame_source_count":1,"frame_source":{"mod_type":"vpe"}})", 0, 0, 0, 0},
      {R"({"max_available_frame_source_count":1,"frame_source":[7]})", 0, 1, -1, 0},
      {R"([1,2,3])", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    MediaBaseInfo info = Parse(c.text);
    EXPECT_EQ(info.vencChns.size(), c.venc) << c.text;
    ASSERT_EQ(info.frameSources.size(), c.sources) << c.text;
    if (c.sources) {
      EXPECT_EQ(info.frameSources[0].devId, c.dev) << c.text;
      EXPECT_EQ(info.frameSources[0].modType, c.mod) << c.text;
    }
  }
}

TEST(QVSys, HandsOutEncoderChannelsOnce) {
  QVSys sys;
  sys.SetMediaBaseInfo(Parse(kDaemonAnswer));
  LogCapture log;
  EXPECT_EQ(sys.RequestHwVencChn().chnId, 4);
  EXPECT_EQ(sys.RequestHwVencChn().chnId, 5);
  HwVencChnInfo none = sys.RequestHwVencChn();
  EXPECT_EQ(none.chnId, -1);
  EXPECT_EQ(none.width, 0);
  FrameSourceInfo fs = sys.RequestFrameSource();
  EXPECT_EQ(fs.modType, 3);
  FrameSourceInfo fs2 = sys.RequestFrameSource();
  EXPECT_EQ(fs2.modType, 0);
  EXPECT_EQ(fs2.devId, -1);
  EXPECT_EQ(sys.RequestHwVdecChn().chnId, -1);
  HwScalerChnInfo sc = sys.RequestHwScalerChn();
  EXPECT_EQ(sc.devId, -1);
  EXPECT_EQ(sc.reserved1, 0);
  EXPECT_NE(log.Text().find("no available chn can be used"), std::string::npos);
}

TEST(QVSys, InitAsksTheMediaDaemonOverTheBus) {
  qves::DpHub hub;
  ASSERT_TRUE(hub.Start(qves::SocketAddress("127.0.0.1", 0)));
  FakeMediaDaemon daemon(hub.address(), kDaemonAnswer);
  ASSERT_TRUE(daemon.listening());
  auto service = qves::EventService::CreateEventService(nullptr, "analyzer");
  auto client = qves::DpClient::CreateDpClient(service, hub.address(), "analyzer_app");
  QVSys sys;
  ASSERT_EQ(sys.Init(client), 0);
  EXPECT_EQ(daemon.request, "{\"type\":\"req_media_base_info\"}\n");
  EXPECT_EQ(sys.GetMediaBaseInfo()->vencChns.size(), 2u);
  EXPECT_EQ(sys.RequestHwVencChn().chnId, 4);
  client->DestoryDpClient();
}

TEST(QVSys, InitFailures) {
  LogCapture log;
  QVSys sys;
  EXPECT_EQ(sys.Init(nullptr), -1);
  qves::DpHub hub;
  ASSERT_TRUE(hub.Start(qves::SocketAddress("127.0.0.1", 0)));
  auto service = qves::EventService::CreateEventService(nullptr, "analyzer");
  auto client = qves::DpClient::CreateDpClient(service, hub.address(), "analyzer_app");
  // Nobody answers.
  EXPECT_EQ(sys.Init(client), -1);
  {
    FakeMediaDaemon daemon(hub.address(), "not json");
    ASSERT_TRUE(daemon.listening());
    EXPECT_EQ(sys.Init(client), -1);
  }
  client->DestoryDpClient();
  std::string text = log.Text();
  EXPECT_NE(text.find("dp client is null"), std::string::npos);
  EXPECT_NE(text.find("SendDpMessage:AVS_REQUEST_MESSAGE failed, req: {\"type\":\"req_media_base_info\"}"),
            std::string::npos);
  EXPECT_NE(text.find("dp response is invalid, resp: not json"), std::string::npos);
  EXPECT_TRUE(sys.GetMediaBaseInfo()->vencChns.empty());
}

TEST(QVSys, PoolsAllowSizesButAllocateTheRequest) {
  QVSys sys;
  QVMediaMem m{};
  LogCapture log;
  EXPECT_EQ(sys.GetMediaMemFromPool(&m, 1000, true), -1);
  QVSys::MediaMemConfig cfg{};
  cfg.poolCount = 2;
  cfg.pools[0] = {1 << 20, 4};
  cfg.pools[1] = {4 << 20, 1};
  ASSERT_EQ(sys.ConfigMediaMem(&cfg), 0);
  ASSERT_EQ(sys.GetMediaMemFromPool(&m, 1536 * 1024 + 1, true), 0);
  EXPECT_EQ(m.size, 1536u * 1024 + 4096);
  EXPECT_TRUE(m.mapped);
  EXPECT_FALSE(m.cached);
  EXPECT_EQ(sys.GetAllocatedSize(), m.size);
  QVMediaMem big{};
  EXPECT_EQ(sys.GetMediaMemFromPool(&big, 5 << 20, true), -1);
  cfg.poolCount = 17;
  EXPECT_EQ(sys.ConfigMediaMem(&cfg), -1);
  EXPECT_EQ(sys.FreeMediaMem(&m), 0);
  EXPECT_EQ(sys.GetAllocatedSize(), 0u);
  std::string text = log.Text();
  EXPECT_NE(text.find("mem pool is empty, you need create first"), std::string::npos);
  EXPECT_NE(text.find("alloc size 5242880, is too large, no match pool found"), std::string::npos);
  EXPECT_NE(text.find("pool count is out of range, limit to: 16"), std::string::npos);
}

TEST(QVSys, FreeAndDestroy) {
  QVSys sys;
  LogCapture log;
  QVMediaMem zero{};
  EXPECT_EQ(sys.FreeMediaMem(&zero), 0);
  QVMediaMem stranger{0x12345000, nullptr, 4096, false, false};
  EXPECT_EQ(sys.FreeMediaMem(&stranger), -1);
  EXPECT_NE(log.Text().find("phy addr dismatch from allocated record"), std::string::npos);
  const int before = mi_test::LiveBlocks();
  QVMediaMem a{}, b{};
  ASSERT_EQ(sys.AllocMediaMem(&a, 1, true, true), 0);
  EXPECT_EQ(a.size, 4096u);
  EXPECT_TRUE(a.cached);
  ASSERT_EQ(sys.AllocMediaMem(&b, 10000, false, false), 0);
  EXPECT_FALSE(b.mapped);
  EXPECT_EQ(mi_test::LiveBlocks(), before + 2);
  EXPECT_TRUE(sys.Destroy());
  EXPECT_EQ(mi_test::LiveBlocks(), before);
  // A failed mapping leaves the buffer allocated, recorded as unmapped.
  mi_test::FailNext("MI_SYS_Mmap");
  ASSERT_EQ(sys.AllocMediaMem(&a, 4096, true, false), 0);
  EXPECT_FALSE(a.mapped);
  EXPECT_EQ(sys.FreeMediaMem(&a), 0);
  mi_test::FailNext("MI_SYS_MMA_Alloc");
  EXPECT_EQ(sys.AllocMediaMem(&a, 4096, true, false), -1);
}

TEST(QVSys, SystemServices) {
  QVSys sys;
  EXPECT_TRUE(QVSys::Create());
  uint64_t a = sys.GetCurrentPts(), b = sys.GetCurrentPts();
  EXPECT_GT(a, 0u);
  EXPECT_GE(b, a);
  QVMediaMem m{};
  ASSERT_EQ(sys.AllocMediaMem(&m, 8192, true, true), 0);
  memset(m.virAddr, 0x5A, 4096);
  EXPECT_EQ(sys.MFlushCache(m.phyAddr, m.virAddr, 8192), 0);
  EXPECT_EQ(sys.MemCopy(m.phyAddr + 4096, m.phyAddr, 4096), 0);
  EXPECT_EQ(static_cast<uint8_t*>(m.virAddr)[4096 + 17], 0x5A);
  EXPECT_EQ(sys.MemCopy(0, m.phyAddr, 16), -1);
  EXPECT_EQ(sys.MFlushCache(0, m.virAddr, 4096), -1);
  void* v = sys.Mmap(m.phyAddr, 4096, false);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(v)[3], 0x5A);
  EXPECT_EQ(sys.Munmap(v, 4096), 0);
  EXPECT_EQ(sys.Munmap(nullptr, 4096), -1);
  EXPECT_EQ(sys.Mmap(0x7000000, 4096, false), nullptr);
  sys.FreeMediaMem(&m);
}
