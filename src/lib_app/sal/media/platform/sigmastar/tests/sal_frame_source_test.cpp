// Frame sources over the simulated sensor: frames through a video-processing port and a
// lens-correction channel, the size check, the proxies' silence towards the SDK, and nothing
// left lent or open after teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "baseplat_testing/log_capture.h"
#include "inner_common/inner_common.h"
#include "mi/mi_test.h"
#include "qv_frame_source/qv_frame_source.h"
#include "sal_test_util.h"

using namespace SAL;
using baseplat_testing::LogCapture;

namespace {

const char* kSensor = R"({"ports": [
  {"module": "vpe", "channel": 0, "port": 1, "size": {"width": 640, "height": 480}, "fps": 0, "depth": 4},
  {"module": "vpe", "channel": 1, "port": 0, "size": {"width": 320, "height": 240}, "fps": 100, "depth": 3},
  {"module": "ldc", "device": 0, "channel": 1, "size": {"width": 352, "height": 288}, "fps": 0}]})";

const MI_SYS_ChnPort_t kStepPort{E_MI_MODULE_ID_VPE, 0, 0, 1};
const MI_SYS_ChnPort_t kLdcPort{E_MI_MODULE_ID_LDC, 0, 1, 0};

FrameSourceInfo Vpe(int chn, int port, int w, int h) { return FrameSourceInfo{3, 0, chn, port, w, h}; }

// SDK calls that change pipeline objects: a proxy must make none of them.
bool IsPipelineCall(const std::string& line) {
  for (const char* op : {"MI_VPE_Create", "MI_VPE_Destroy", "MI_VPE_Start", "MI_VPE_Stop", "MI_VPE_SetChannel",
                         "MI_VPE_SetPort", "MI_VPE_EnablePort", "MI_VPE_DisablePort", "MI_LDC_Create",
                         "MI_LDC_Destroy", "MI_LDC_Start", "MI_LDC_Stop", "MI_LDC_SetConfig"})
    if (line.compare(0, strlen(op), op) == 0) return true;
  return false;
}

class FrameSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { sal_testing::UseSensorFile(dir_, kSensor); }
  void TearDown() override { mi_test::SensorStop(); }
  baseplat_testing::TempDir dir_;
};

}  // namespace

TEST_F(FrameSourceTest, HundredFramesThroughAVideoProcessingPort) {
  mi_test::Reset();
  QVFrameSource src(Vpe(0, 1, 640, 480));
  ASSERT_EQ(src.Create(), 0);
  uint64_t last_pts = 0;
  std::set<uint32_t> seqs;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(mi_test::SensorStep(kStepPort));
    QVVideoFrameInfo f;
    ASSERT_EQ(src.GetFrame(&f, 1000), 0) << i;
    EXPECT_EQ(f.modType, 1u);
    EXPECT_EQ(f.platform, 2u);
    EXPECT_EQ(f.width, 640u);
    EXPECT_EQ(f.height, 480u);
    EXPECT_EQ(f.enPixelFormat, QV_PIXEL_FORMAT_NV12);
    EXPECT_EQ(f.enField, QV_VIDEO_FIELD_FRAME);
    EXPECT_NE(f.bufHandle, 0u);
    ASSERT_NE(f.virAddr[0], nullptr);
    EXPECT_GT(f.u64PTS, last_pts);
    last_pts = f.u64PTS;
    seqs.insert(f.u32TimeRef);
    // The record goes back to the SDK exactly as the SDK gave it.
    MI_SYS_BufInfo_t back;
    ASSERT_EQ(ConvertVideoFrameInfo(&f, &back), 0);
    EXPECT_EQ(memcmp(&back, f.platformPrivate, sizeof(back)), 0);
    EXPECT_EQ(back.stFrameData.phyAddr[0], f.phyAddr[0]);
    EXPECT_EQ(back.u64Pts, f.u64PTS);
    ASSERT_EQ(src.ReleaseFrame(&f), 0);
    EXPECT_EQ(f.bufHandle, 0u);
  }
  EXPECT_EQ(seqs.size(), 100u);
  mi_test::SensorCounters c = mi_test::SensorCountersOf(kStepPort);
  EXPECT_EQ(c.made, 100u);
  EXPECT_EQ(c.handed_out, 100u);
  EXPECT_EQ(c.outstanding, 0u);
  // One wait descriptor for the whole run, not one per frame.
  EXPECT_EQ(mi_test::CallCount("MI_SYS_GetFd"), 1);
  EXPECT_EQ(c.open_fds, 1u);
  EXPECT_EQ(src.Destroy(), 0);
  c = mi_test::SensorCountersOf(kStepPort);
  EXPECT_EQ(c.open_fds, 0u);
  EXPECT_EQ(c.outstanding, 0u);
  for (const std::string& line : mi_test::Calls()) EXPECT_FALSE(IsPipelineCall(line)) << line;
}

TEST_F(FrameSourceTest, RunningPortDeliversAtItsRate) {
  QVFrameSource src(Vpe(1, 0, 320, 240));
  ASSERT_EQ(src.Create(), 0);
  uint64_t last = 0;
  for (int i = 0; i < 20; ++i) {
    QVVideoFrameInfo f;
    ASSERT_EQ(src.GetFrame(&f, 1000), 0) << i;
    EXPECT_GT(f.u64PTS, last);
    last = f.u64PTS;
    ASSERT_EQ(src.ReleaseFrame(&f), 0);
  }
  src.Destroy();
  const MI_SYS_ChnPort_t port{E_MI_MODULE_ID_VPE, 0, 1, 0};
  mi_test::SensorCounters c = mi_test::SensorCountersOf(port);
  EXPECT_GE(c.made, 20u);
  EXPECT_EQ(c.outstanding, 0u);
  EXPECT_EQ(c.open_fds, 0u);
}

TEST_F(FrameSourceTest, FullQueueDropsTheOldestFrame) {
  QVFrameSource src(Vpe(0, 1, 640, 480));
  ASSERT_EQ(src.Create(), 0);
  ASSERT_TRUE(mi_test::SensorStep(kStepPort, 6));  // depth 4: frames 0 and 1 drop
  QVVideoFrameInfo f;
  ASSERT_EQ(src.GetFrame(&f, 0), 0);
  EXPECT_EQ(f.u32TimeRef, 2u);
  EXPECT_EQ(mi_test::SensorCountersOf(kStepPort).dropped, 2u);
  // A frame held by the user keeps its bytes while newer ones come.
  uint8_t first = static_cast<uint8_t*>(f.virAddr[0])[0];
  mi_test::SensorStep(kStepPort, 8);
  EXPECT_EQ(static_cast<uint8_t*>(f.virAddr[0])[0], first);
  EXPECT_EQ(src.ReleaseFrame(&f), 0);
}

TEST_F(FrameSourceTest, SizeMismatchFailsCreate) {
  LogCapture log;
  QVFrameSource src(Vpe(0, 1, 1280, 720));
  EXPECT_EQ(src.Create(), -1);
  EXPECT_NE(log.Text().find("frame source size check failed, except: [1280, 720], get: [640, 480]"),
            std::string::npos);
  QVVideoFrameInfo f;
  EXPECT_EQ(src.GetFrame(&f, 0), -1);
  EXPECT_NE(log.Text().find("platform frame source is not init"), std::string::npos);
  EXPECT_EQ(src.Destroy(), 0);
  EXPECT_EQ(src.GetFrame(&f, 0), -1);
  EXPECT_NE(log.Text().find("platform component is not create"), std::string::npos);
}

TEST_F(FrameSourceTest, FailuresAndTimeouts) {
  LogCapture log;
  QVFrameSource none(FrameSourceInfo{7, 0, 0, 0, 640, 480});
  EXPECT_EQ(none.Create(), -1);
  EXPECT_NE(log.Text().find("init frame source (nil)-(nil) failed, info: [7, 0, 0, 0]"), std::string::npos);
  QVFrameSource missing(Vpe(3, 0, 640, 480));  // no such port in the sensor file
  EXPECT_EQ(missing.Create(), -1);

  QVFrameSource src(Vpe(0, 1, 640, 480));
  ASSERT_EQ(src.Create(), 0);
  QVVideoFrameInfo f{};
  EXPECT_EQ(src.GetFrame(&f, 0), -1);  // nothing queued: at once
  EXPECT_EQ(src.GetFrame(nullptr, 0), -1);
  EXPECT_EQ(src.ReleaseFrame(&f), -1);
  std::string text = log.Text();
  EXPECT_NE(text.find("vpe_port->GetFrame, err: -1"), std::string::npos);
  EXPECT_NE(text.find("wrong buf handle: 0"), std::string::npos);
  // A release the SDK refuses keeps the handle.
  f.bufHandle = 987654;
  EXPECT_EQ(src.ReleaseFrame(&f), -1);
  EXPECT_EQ(f.bufHandle, 987654u);
}

TEST_F(FrameSourceTest, LensCorrectionChannel) {
  mi_test::Reset();
  QVFrameSource src(FrameSourceInfo{4, 0, 1, 0, 352, 288});
  ASSERT_EQ(src.Create(), 0);
  mi_test::SensorStep(kLdcPort, 2);
  QVVideoFrameInfo f;
  ASSERT_EQ(src.GetFrame(&f, 100), 0);
  EXPECT_EQ(f.width, 352u);
  ASSERT_EQ(src.ReleaseFrame(&f), 0);
  ASSERT_EQ(src.GetFrame(&f, 100), 0);
  ASSERT_EQ(src.ReleaseFrame(&f), 0);
  EXPECT_EQ(src.Destroy(), 0);
  mi_test::SensorCounters c = mi_test::SensorCountersOf(kLdcPort);
  EXPECT_EQ(c.outstanding, 0u);
  EXPECT_EQ(c.open_fds, 0u);
  for (const std::string& line : mi_test::Calls()) EXPECT_FALSE(IsPipelineCall(line)) << line;
  LogCapture log;
  QVFrameSource wrong(FrameSourceInfo{4, 0, 1, 0, 640, 480});
  EXPECT_EQ(wrong.Create(), -1);
  EXPECT_NE(log.Text().find("frame source size check failed"), std::string::npos);
}

TEST_F(FrameSourceTest, ProxiesMakeNoPipelineCallsButReadModes) {
  mi_test::Reset();
  {
    QVVpe vpe;
    QVVpe::VpeChn* chn = vpe.CreateVpeChn(0, false);
    EXPECT_EQ(chn->Create(nullptr), 0);
    EXPECT_EQ(chn->Start(), 0);
    EXPECT_EQ(chn->SetParam(nullptr), 0);
    EXPECT_EQ(chn->SetCrop(nullptr), 0);
    EXPECT_EQ(chn->Stop(), 0);
    ASSERT_EQ(chn->AddPort(1), 0);
    EXPECT_EQ(chn->AddPort(1), -1);
    QVVpe::VpePort* port = chn->GetPortById(1);
    EXPECT_EQ(port->Enable(), 0);
    MI_VPE_PortMode_t mode{};
    EXPECT_EQ(port->GetPortMode(&mode), 0);
    EXPECT_EQ(mode.u16Width, 640);
    // Asking again for the same channel gives the same object, whatever the flag.
    EXPECT_EQ(vpe.CreateVpeChn(0, true), chn);
    EXPECT_TRUE(vpe.Destroy());
  }
  for (const std::string& line : mi_test::Calls()) EXPECT_FALSE(IsPipelineCall(line)) << line;
  EXPECT_EQ(mi_test::CallCount("MI_VPE_GetPortMode"), 1);
}

TEST_F(FrameSourceTest, OwningObjectsBuildTheirPipeline) {
  mi_test::Reset();
  {
    QVVpe vpe;
    QVVpe::VpeChn* chn = vpe.CreateVpeChn(5, true);
    MI_VPE_ChannelAttr_t attr{1920, 1080, MI_SYS_PIXEL_NV12};
    ASSERT_EQ(chn->Create(&attr), 0);
    ASSERT_EQ(chn->Start(), 0);
    ASSERT_EQ(chn->SetPorts({0, 1, 2, 3, 4}), 0);
    QVVpe::VpePort::PortAttr pa{};
    pa.mode = {640, 360, MI_SYS_PIXEL_NV12, E_MI_SYS_COMPRESS_MODE_NONE, E_MI_SYS_FRAME_SCAN_MODE_PROGRESSIVE};
    QVVpe::VpePort* port = chn->GetPortById(2);
    ASSERT_EQ(port->Init(&pa), 0);
    ASSERT_EQ(port->Enable(), 0);
    ASSERT_EQ(chn->SetRotation(E_MI_SYS_ROTATE_270), 0);
    uint32_t w = 0, h = 0;
    ASSERT_EQ(vpe.GetVpePortSize(5, 2, &w, &h), 0);
    EXPECT_EQ(w, 360u);
    EXPECT_EQ(h, 640u);
  }
  EXPECT_EQ(mi_test::CallCount("MI_VPE_CreateChannel"), 1);
  EXPECT_EQ(mi_test::CallCount("MI_VPE_EnablePort"), 1);
  EXPECT_GE(mi_test::CallCount("MI_VPE_DestroyChannel"), 2);  // before create, and at deletion
  // The deleted channel is gone from the SDK: creating it again works.
  MI_VPE_ChannelAttr_t attr{1920, 1080, MI_SYS_PIXEL_NV12};
  EXPECT_EQ(MI_VPE_CreateChannel(5, &attr), MI_SUCCESS);
  EXPECT_EQ(MI_VPE_DestroyChannel(5), MI_SUCCESS);
}

TEST_F(FrameSourceTest, ListLimits) {
  LogCapture log;
  QVVpe vpe;
  QVVpe::VpeChn* chn = vpe.CreateVpeChn(2, false);
  EXPECT_EQ(chn->SetPorts({0, 1, 2, 3, 4, 0}), -1);
  QVLdc ldc;
  QVLdc::LdcDevice* dev = ldc.CreateLdcDevice(0, false);
  EXPECT_EQ(dev->SetChannels({0, 1, 2}), -1);
  ASSERT_EQ(dev->SetChannels({0, 1}), 0);
  EXPECT_EQ(dev->SetChannels({0}), -1);
  QVLdc::LdcDevice* owning = ldc.CreateLdcDevice(1, true);
  ASSERT_EQ(owning->AddChannel(0), 0);
  EXPECT_EQ(owning->GetChannelById(0)->SetConfig({{0, ""}, {1, ""}}), 0);
  EXPECT_EQ(owning->GetChannelById(0)->SetConfig({}), -1);
  std::string text = log.Text();
  EXPECT_NE(text.find("port count large than MI_VPE_MAX_PORT_NUM, [6 > 5]"), std::string::npos);
  EXPECT_NE(text.find("channel count large than MI_LDC_MAX_CHN_NUM, [3 > 2]"), std::string::npos);
  EXPECT_NE(text.find("channel already set"), std::string::npos);
  EXPECT_NE(text.find("config is empty"), std::string::npos);
}
