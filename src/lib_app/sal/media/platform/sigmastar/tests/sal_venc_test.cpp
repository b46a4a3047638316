// Encoder channels: the channel table, the state machine, quality levels, the three ways of
// feeding frames (a scaler in front included), and the checks of the SEI writer.
#include <gtest/gtest.h>

#include "baseplat_testing/log_capture.h"
#include "inner_common/inner_common.h"
#include "mi/mi_divp_chn.h"
#include "qv_frame_source/qv_frame_source.h"
#include "qv_venc/qv_venc.h"
#include "sal_test_util.h"

using namespace SAL;
using baseplat_testing::LogCapture;
using sal_testing::Frame;

namespace {

MI_VENC_ChnAttr_t JpegAttr(uint32_t w, uint32_t h) {
  MI_VENC_ChnAttr_t a{};
  a.stVeAttr.eType = E_MI_VENC_MODTYPE_JPEGE;
  a.stVeAttr.stAttrJpeg = {w, h, w, h, 0, 1};
  a.stRcAttr.eRcMode = E_MI_VENC_RC_MODE_MJPEGFIXQP;
  a.stRcAttr.stAttrMjpegFixQp = {1, 1, 90};
  return a;
}

MI_VENC_ChnAttr_t H264VbrAttr() {
  MI_VENC_ChnAttr_t a{};
  a.stVeAttr.eType = E_MI_VENC_MODTYPE_H264E;
  a.stVeAttr.stAttrH264e = {1920, 1080, 1920, 1080, 0, 0, 1};
  a.stRcAttr.eRcMode = E_MI_VENC_RC_MODE_H264VBR;
  a.stRcAttr.stAttrH264Vbr = {50, 25, 1, 4000000, 51, 10};
  return a;
}

// Takes one encoded frame and returns its bytes.
std::vector<uint8_t> TakeJpeg(QVVenc::VencChannel* c) {
  MI_VENC_Pack_t packs[4];
  MI_VENC_Stream_t s{packs, 4, 0};
  EXPECT_GT(c->GetStream(&s, 1000), 0);
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < s.u32PackCount; ++i) out.insert(out.end(), packs[i].pu8Addr, packs[i].pu8Addr + packs[i].u32Len);
  EXPECT_EQ(c->ReleaseStream(&s), 0);
  return out;
}

// Width and height from a JPEG's start-of-frame marker.
std::pair<int, int> JpegSize(const std::vector<uint8_t>& j) {
  for (size_t i = 2; i + 9 < j.size();) {
    if (j[i] != 0xFF) return {0, 0};
    uint8_t m = j[i + 1];
    size_t len = (j[i + 2] << 8) | j[i + 3];
    if (m == 0xC0 || m == 0xC1) return {(j[i + 7] << 8) | j[i + 8], (j[i + 5] << 8) | j[i + 6]};
    i += 2 + len;
  }
  return {0, 0};
}

}  // namespace

TEST(QVVenc, ChannelTable) {
  LogCapture log;
  QVVenc venc;
  EXPECT_NE(venc.CreateVencChannel(15), nullptr);
  EXPECT_EQ(venc.CreateVencChannel(16), nullptr);
  EXPECT_EQ(venc.CreateVencChannel(-1), nullptr);
  QVVenc::VencChannel* a = venc.CreateVencChannel(3);
  EXPECT_EQ(venc.CreateVencChannel(3), a);
  EXPECT_EQ(venc.GetVencChannelById(3), a);
  EXPECT_EQ(venc.GetVencChannelById(4), nullptr);
  EXPECT_EQ(a->status(), 0);
  EXPECT_NE(log.Text().find("invalid param, id(16) should be less than VENC_MAX_CHN_NUM(16)"), std::string::npos);
}

TEST(QVVenc, StateMachine) {
  LogCapture log;
  QVVenc venc;
  QVVenc::VencChannel* c = venc.CreateVencChannel(2);
  EXPECT_EQ(c->Stop(), -1);     // not created
  EXPECT_EQ(c->Destroy(), -1);  // not created
  MI_VENC_ChnAttr_t attr = JpegAttr(640, 480);
  ASSERT_EQ(c->Create(&attr, false), 0);
  EXPECT_EQ(c->Create(&attr, false), -1);
  mi_test::Reset();
  EXPECT_EQ(c->Stop(), 0);  // created, never started: nothing to do
  EXPECT_EQ(mi_test::CallCount("MI_VENC_StopRecvPic"), 0);
  EXPECT_EQ(c->SetFrameRate(1, 1), 0);
  ASSERT_EQ(c->Start(MI_VENC_RecvPicParam_t{-1}), 0);
  EXPECT_EQ(c->status(), 2);
  EXPECT_EQ(c->Destroy(), -1);
  EXPECT_EQ(c->SetFrameRate(2, 2), -1);
  EXPECT_EQ(c->SetStreamBufferCnt(2), -1);
  EXPECT_EQ(c->Reset(), 0);
  ASSERT_EQ(c->Stop(), 0);
  EXPECT_EQ(c->status(), 1);
  EXPECT_EQ(c->Destroy(), 0);
  EXPECT_EQ(c->status(), 0);
  EXPECT_NE(log.Text().find("wrong status, 2"), std::string::npos);
}

TEST(QVVenc, VbrQualityLevels) {
  LogCapture log;
  QVVenc venc;
  QVVenc::VencChannel* c = venc.CreateVencChannel(1);
  MI_VENC_ChnAttr_t attr = H264VbrAttr();
  ASSERT_EQ(c->Create(&attr, false), 0);
  EXPECT_EQ(c->SetVbrQpLevel(7), -1);
  ASSERT_EQ(c->SetVbrQpLevel(6), 0);
  MI_VENC_ChnAttr_t got{};
  ASSERT_EQ(MI_VENC_GetChnAttr(1, &got), MI_SUCCESS);
  EXPECT_EQ(got.stRcAttr.stAttrH264Vbr.u32MinQp, 16u);
  EXPECT_EQ(got.stRcAttr.stAttrH264Vbr.u32MaxQp, 48u);
  MI_VENC_RcParam_t rc{};
  ASSERT_EQ(MI_VENC_GetRcParam(1, &rc), MI_SUCCESS);
  EXPECT_EQ(rc.stParamH264Vbr.u32MinIQp, 16u);
  EXPECT_EQ(rc.stParamH264Vbr.u32MaxIQp, 48u);
  ASSERT_EQ(c->Start(MI_VENC_RecvPicParam_t{-1}), 0);
  EXPECT_EQ(mi_test::CallCount("MI_VENC_RequestIdr"), 1);
  EXPECT_EQ(c->SetVbrQpLevel(6), -1);
  std::string text = log.Text();
  EXPECT_NE(text.find("invalid param, level: 7"), std::string::npos);
  EXPECT_NE(text.find("wrong status, 2"), std::string::npos);
}

TEST(QVVenc, SendByCopyAndByScaling) {
  QVVenc venc;
  QVVenc::VencChannel* c = venc.CreateVencChannel(6);
  MI_VENC_ChnAttr_t attr = JpegAttr(640, 480);
  ASSERT_EQ(c->Create(&attr, false), 0);
  ASSERT_EQ(c->Start(MI_VENC_RecvPicParam_t{-1}), 0);
  Frame src(640, 480);
  MI_SYS_BufInfo_t buf{};
  ASSERT_EQ(ConvertVideoFrameInfo(&src.f, &buf), 0);
  ASSERT_EQ(c->SendFrame(&buf, 100), 0);
  EXPECT_EQ(JpegSize(TakeJpeg(c)), std::make_pair(640, 480));
  ASSERT_EQ(c->SendFrame(&buf, QVCrop{false, 0, 0, 0, 0}, QVSize{320, 240}, 100), 0);
  EXPECT_EQ(JpegSize(TakeJpeg(c)), std::make_pair(320, 240));
  ASSERT_EQ(c->SendFrame(&buf, QVCrop{true, 64, 64, 256, 128}, QVSize{128, 64}, 100), 0);
  EXPECT_EQ(JpegSize(TakeJpeg(c)), std::make_pair(128, 64));
  LogCapture log;
  EXPECT_EQ(c->SendFrame(&buf, QVCrop{}, QVSize{62, 40}, 100), -1);
  EXPECT_EQ(c->SendFrame(&buf, QVCrop{}, QVSize{101, 40}, 100), -1);
  MI_SYS_BufInfo_t raw = buf;
  raw.eBufType = E_MI_SYS_BUFDATA_RAW;
  EXPECT_EQ(c->SendFrame(&raw, 100), -1);
  // Nothing encoded: the wait ends with a time-out.
  MI_VENC_Pack_t pack;
  MI_VENC_Stream_t s{&pack, 1, 0};
  EXPECT_EQ(c->GetStream(&s, 10), -1);
  std::string text = log.Text();
  EXPECT_NE(text.find("output width should large than 64"), std::string::npos);
  EXPECT_NE(text.find("output width, height should align with 2"), std::string::npos);
  EXPECT_NE(text.find("wrong buf type: 0"), std::string::npos);
  EXPECT_NE(text.find("select time out!"), std::string::npos);
  EXPECT_EQ(mi_test::LiveBlocks() > 0, true);  // src still lives; input buffers are gone
}

TEST(QVVenc, PortFrameThroughAScalerChannel) {
  baseplat_testing::TempDir dir;
  sal_testing::UseSensorFile(dir, R"({"ports": [{"module": "vpe", "channel": 0, "port": 0,
      "size": {"width": 640, "height": 480}, "fps": 0}]})");
  QVFrameSource fs(FrameSourceInfo{3, 0, 0, 0, 640, 480});
  ASSERT_EQ(fs.Create(), 0);
  QVVenc venc;
  QVVenc::VencChannel* c = venc.CreateVencChannel(7);
  MI_VENC_ChnAttr_t attr = JpegAttr(320, 240);
  ASSERT_EQ(c->Create(&attr, true), 0);
  ASSERT_EQ(c->Start(MI_VENC_RecvPicParam_t{-1}), 0);
  EXPECT_EQ(mi_test::CallCount("MI_SYS_BindChnPort2"), 1);
  mi_test::SensorStep(MI_SYS_ChnPort_t{E_MI_MODULE_ID_VPE, 0, 0, 0});
  QVVideoFrameInfo f;
  ASSERT_EQ(fs.GetFrame(&f, 100), 0);
  ASSERT_EQ(c->SendFrame(f.bufHandle), 0);
  // The frame stays the capture's after the encoder took its copy.
  EXPECT_EQ(mi_test::SensorCountersOf(MI_SYS_ChnPort_t{E_MI_MODULE_ID_VPE, 0, 0, 0}).outstanding, 1u);
  ASSERT_EQ(fs.ReleaseFrame(&f), 0);
  EXPECT_EQ(JpegSize(TakeJpeg(c)), std::make_pair(320, 240));
  // A crop on the scaler.
  MI_VENC_ChnAttr_t small = JpegAttr(160, 120);
  QVCrop crop{true, 0, 0, 320, 240};
  ASSERT_EQ(c->SetAttrEx(&small, &crop), 0);
  MI_DIVP_ChnAttr_t d{};
  ASSERT_EQ(MI_DIVP_GetChnAttr(7, &d), MI_SUCCESS);
  EXPECT_EQ(d.stCropRect.width, 320);
  EXPECT_EQ(c->Stop(), 0);
  EXPECT_EQ(mi_test::CallCount("MI_SYS_UnBindChnPort"), 1);
  fs.Destroy();
  mi_test::SensorStop();
}

TEST(SeiQueue, RecordLimits) {
  LogCapture log;
  const uint8_t data[1001] = {1};
  // Nothing to write: success without touching the queue.
  EXPECT_EQ(InsertSEIData(0, 1, "", 0, data, 4), 0);
  EXPECT_EQ(InsertSEIData(0, 1, "t", 1, nullptr, 4), 0);
  EXPECT_EQ(InsertSEIData(0, 1, "abcdefghijklmno", 15, data, 4), -1);
  EXPECT_EQ(InsertSEIData(0, 1, "t", 1, data, 1001), -1);
  std::string text = log.Text();
  EXPECT_NE(text.find("type size out of limit, 15 > 14"), std::string::npos);
  EXPECT_NE(text.find("data size out of limit, 1001 > 1000"), std::string::npos);
  EXPECT_EQ(text.find("shm queue init"), std::string::npos);
}
