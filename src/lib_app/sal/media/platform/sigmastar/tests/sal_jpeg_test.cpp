// JPEG codecs: the software codec with TurboJPEG, and the hardware codec on an encoder
// channel, checked by an independent reader (ffprobe).
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <future>
#include <random>

#include "baseplat_testing/log_capture.h"
#include "qv_frame_source/qv_frame_source.h"
#include "qv_jpeg/qv_jpeg.h"
#include "sal_test_util.h"

using namespace SAL;
using baseplat_testing::LogCapture;
using sal_testing::Frame;

namespace {

class JpegTest : public ::testing::Test {
 protected:
  // The search and crop lines are debug lines.
  void SetUp() override { Log_DbgSetLevel(Log_DbgModRegist("MOD_SAL_MEDIA"), 7); }
  // "width,height,pix_fmt" as ffprobe reads the picture.
  std::string Probe(const QVJpeg::QVJpegData& j) {
    std::string path = dir_.path() + "/p" + std::to_string(n_++) + ".jpg";
    sal_testing::WriteFile(path, std::string(reinterpret_cast<const char*>(j.data.data()), j.size));
    std::string out = sal_testing::Run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,pix_fmt "
                                       "-of csv=p=0 '" + path + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
  }
  // Noise: JPEG sizes then move a lot with the quality.
  static void Noise(Frame& f) {
    std::mt19937 rng(7);
    for (uint32_t i = 0; i < f.stride * f.f.height * 3 / 2; ++i) f.mem.p()[i] = static_cast<uint8_t>(rng());
  }
  // A JPEG of a flat colour with the given chroma subsampling.
  static QVJpeg::QVJpegData Make(int w, int h, int subsamp, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
    tjhandle tj = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &buf, &size, subsamp, 90, 0), 0);
    QVJpeg::QVJpegData d;
    d.data.assign(buf, buf + size);
    d.size = static_cast<uint32_t>(size);
    tjFree(buf);
    tjDestroy(tj);
    return d;
  }
  baseplat_testing::TempDir dir_;
  int n_ = 0;
};

}  // namespace

TEST_F(JpegTest, SoftwareEncodeScalesOrCompressesInPlace) {
  QVSoftJpeg jpeg;
  ASSERT_EQ(jpeg.InitEnc(0, {1920, 1080}, QV_PIXEL_FORMAT_NV12, nullptr), 0);
  Frame src(1920, 1080);
  QVJpeg::QVJpegData out;
  mi_test::Reset();
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{1280, 720}, 80u, &out, 1000), 0);
  EXPECT_EQ(Probe(out), "1280,720,yuvj420p");
  EXPECT_EQ(mi_test::CallCount("MI_DIVP_StretchBuf"), 1);
  mi_test::Reset();
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{1920, 1080}, 80u, &out, 1000), 0);
  EXPECT_EQ(Probe(out), "1920,1080,yuvj420p");
  EXPECT_EQ(mi_test::CallCount("MI_DIVP_StretchBuf"), 0);
  EXPECT_LE(out.size, out.data.size());
}

TEST_F(JpegTest, FramesBuiltElsewhereAreMappedByTheirLayout) {
  // bufSize is 0 in frames other code describes: the encoder maps stride x height x 3/2.
  QVSoftJpeg jpeg;
  ASSERT_EQ(jpeg.InitEnc(0, {640, 480}, QV_PIXEL_FORMAT_NV12, nullptr), 0);
  Frame src(640, 480);
  src.f.bufSize = 0;
  QVJpeg::QVJpegData out;
  mi_test::Reset();
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{640, 480}, 80u, &out, 1000), 0);
  EXPECT_EQ(Probe(out), "640,480,yuvj420p");
  bool mapped = false;
  for (const std::string& line : mi_test::Calls())
    if (line.find("MI_SYS_Mmap") == 0 && line.find("size=460800") != std::string::npos) mapped = true;
  EXPECT_TRUE(mapped);
}

TEST_F(JpegTest, SoftwareCropMovesToWholeBlocks) {
  QVSoftJpeg jpeg;
  ASSERT_EQ(jpeg.InitEnc(0, {640, 480}, QV_PIXEL_FORMAT_NV12, nullptr), 0);
  Frame src(640, 480);
  QVJpeg::QVJpegData out;
  LogCapture log;
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{true, 10, 10, 300, 200}, QVSize{640, 480}, 80u, &out, 1000), 0);
  EXPECT_EQ(Probe(out), "304,200,yuvj420p");
  EXPECT_NE(log.Text().find("crop rect: [0, 0, 304, 200]"), std::string::npos);
  // A window running past the edge is cut there.
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{true, 600, 400, 200, 200}, QVSize{640, 480}, 80u, &out, 1000), 0);
  EXPECT_EQ(Probe(out), "48,80,yuvj420p");
  EXPECT_EQ(jpeg.Encode(&src.f, QVCrop{true, 0, 0, 8, 8}, QVSize{640, 480}, 80u, &out, 1000), -1);
}

TEST_F(JpegTest, SoftwareRefusals) {
  QVSoftJpeg jpeg;
  Frame src(640, 480);
  QVJpeg::QVJpegData out;
  LogCapture log;
  ASSERT_EQ(jpeg.InitEnc(0, {320, 240}, QV_PIXEL_FORMAT_UNSPECIFIED, nullptr), 0);
  EXPECT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{8, 8}, 80u, &out, 1000), -1);
  EXPECT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{640, 480}, 80u, &out, 1000), -1);
  EXPECT_EQ(jpeg.Encode(nullptr, QVCrop{}, QVSize{640, 480}, 80u, &out, 1000), -1);
  std::string text = log.Text();
  EXPECT_NE(text.find("pixel format unspecified, use default 19"), std::string::npos);
  EXPECT_NE(text.find("invalid pic size, [8, 8]"), std::string::npos);
  EXPECT_NE(text.find("pic size large than max, [640, 480] > [320, 240]"), std::string::npos);
}

TEST_F(JpegTest, SizeTargetSearch) {
  QVSoftJpeg jpeg;
  ASSERT_EQ(jpeg.InitEnc(0, {640, 480}, QV_PIXEL_FORMAT_NV12, nullptr), 0);
  Frame src(640, 480);
  Noise(src);
  QVJpeg::QVJpegData out;
  QVSoftJpeg::current_quality = QVJpeg::kDefaultQuality;
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{640, 480}, 80u, &out, 1000), 0);
  const int64_t at80 = out.size;
  // A target a little below the size at quality 80: met within the slack.
  const int64_t target = at80 - 30000;
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{640, 480}, target, &out, 1000), 0);
  EXPECT_LE(out.size, target);
  EXPECT_LE(target - out.size, QVSoftJpeg::kSizeSlack);
  EXPECT_EQ(Probe(out), "640,480,yuvj420p");
  // Larger than any picture: the quality climbs to the top and the last picture stays.
  LogCapture log;
  QVSoftJpeg::current_quality = QVJpeg::kDefaultQuality;
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{640, 480}, int64_t{100} << 20, &out, 1000), 0);
  EXPECT_EQ(QVSoftJpeg::current_quality, 90u);
  EXPECT_GT(out.size, at80);
  // The next search starts outside the range and goes back to the default.
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{640, 480}, int64_t{100} << 20, &out, 1000), 0);
  EXPECT_EQ(QVSoftJpeg::current_quality, 75u);
  EXPECT_NE(log.Text().find("reset to default"), std::string::npos);
  EXPECT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{640, 480}, int64_t{1000}, &out, 0), -1);
  EXPECT_NE(log.Text().find("not support nonblocking mode with file size limited"), std::string::npos);
}

TEST_F(JpegTest, DecodeRoundTripAndRefusals) {
  QVSoftJpeg jpeg;
  ASSERT_EQ(jpeg.InitEnc(0, {640, 480}, QV_PIXEL_FORMAT_NV12, nullptr), 0);
  ASSERT_EQ(jpeg.InitDec(0, {640, 480}, QV_PIXEL_FORMAT_NV12, nullptr), 0);
  Frame src(640, 480);
  QVJpeg::QVJpegData out;
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{640, 480}, 95u, &out, 1000), 0);
  QVVideoFrameInfo f;
  LogCapture log;
  EXPECT_EQ(jpeg.GetDecodeFrame(&f, 0), -1);
  ASSERT_EQ(jpeg.Decode(&out, 0, 0), 0);
  ASSERT_EQ(jpeg.GetDecodeFrame(&f, 0), 0);
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(f.height, 480u);
  EXPECT_EQ(f.enPixelFormat, QV_PIXEL_FORMAT_NV12);
  long diff = 0;
  const uint8_t* y = static_cast<uint8_t*>(f.virAddr[0]);
  for (uint32_t r = 0; r < 480; r += 7)
    for (uint32_t c = 0; c < 640; c += 5) diff += std::abs(y[r * f.stride[0] + c] - src.mem.p()[r * src.stride + c]);
  EXPECT_LT(diff / ((480 / 7 + 1) * 128), 4);
  ASSERT_EQ(jpeg.ReleaseDecodeFrame(&f), 0);
  EXPECT_EQ(jpeg.GetDecodeFrame(&f, 0), -1);
  // 4:2:2 and too-large pictures are refused; so is a size beyond the buffer.
  QVJpeg::QVJpegData j422 = Make(64, 64, TJSAMP_422, 200, 10, 10);
  EXPECT_EQ(jpeg.Decode(&j422, 0, 0), -1);
  QVJpeg::QVJpegData big = Make(656, 480, TJSAMP_420, 1, 2, 3);
  EXPECT_EQ(jpeg.Decode(&big, 0, 0), -1);
  QVJpeg::QVJpegData lying = j422;
  lying.size = static_cast<uint32_t>(lying.data.size() + 100);
  EXPECT_EQ(jpeg.Decode(&lying, 0, 0), -1);
  QVJpeg::QVJpegData junk;
  junk.data.assign(100, 0x42);
  junk.size = 100;
  EXPECT_EQ(jpeg.Decode(&junk, 0, 0), -1);
  std::string text = log.Text();
  EXPECT_NE(text.find("no frame to get"), std::string::npos);
  EXPECT_NE(text.find("unsupport format: 1"), std::string::npos);
  EXPECT_NE(text.find("pic size large than max, [656, 480] > [640, 480]"), std::string::npos);
  EXPECT_NE(text.find("decompress header failed"), std::string::npos);
}

TEST_F(JpegTest, OddHeightDecodeKeepsChromaWhereTheFrameSaysIt) {
  QVSoftJpeg jpeg;
  ASSERT_EQ(jpeg.InitDec(0, {96, 64}, QV_PIXEL_FORMAT_NV12, nullptr), 0);
  QVJpeg::QVJpegData red = Make(96, 35, TJSAMP_420, 255, 0, 0);
  ASSERT_EQ(jpeg.Decode(&red, 0, 0), 0);
  QVVideoFrameInfo f;
  ASSERT_EQ(jpeg.GetDecodeFrame(&f, 0), 0);
  EXPECT_EQ(f.height, 36u);
  const uint8_t* uv = static_cast<uint8_t*>(f.virAddr[1]);
  for (uint32_t r = 0; r < 17; ++r) {
    EXPECT_NEAR(uv[r * f.stride[1]], 85, 6) << r;       // U of pure red
    EXPECT_NEAR(uv[r * f.stride[1] + 1], 255, 6) << r;  // V of pure red
  }
}

TEST_F(JpegTest, DecodeOfAFile) {
  QVSoftJpeg jpeg;
  ASSERT_EQ(jpeg.InitDec(0, {64, 64}, QV_PIXEL_FORMAT_NV21, nullptr), 0);
  QVJpeg::QVJpegData j = Make(64, 48, TJSAMP_420, 0, 0, 255);
  std::string path = dir_.path() + "/b.jpg";
  sal_testing::WriteFile(path, std::string(j.data.begin(), j.data.end()));
  ASSERT_EQ(jpeg.Decode(path, 0, 0), 0);
  QVVideoFrameInfo f;
  ASSERT_EQ(jpeg.GetDecodeFrame(&f, 0), 0);
  EXPECT_EQ(f.enPixelFormat, QV_PIXEL_FORMAT_NV21);
  EXPECT_NEAR(static_cast<uint8_t*>(f.virAddr[1])[1], 255, 6);  // U of blue, second in NV21
  LogCapture log;
  sal_testing::WriteFile(dir_.path() + "/empty.jpg", "");
  EXPECT_EQ(jpeg.Decode(dir_.path() + "/empty.jpg", 0, 0), -1);
  EXPECT_EQ(jpeg.Decode(dir_.path() + "/none.jpg", 0, 0), -1);
  EXPECT_NE(log.Text().find("file is empty"), std::string::npos);
  EXPECT_NE(log.Text().find("open failed faild, file:"), std::string::npos);
}

TEST_F(JpegTest, HardwareEncodeOnALentChannel) {
  baseplat_testing::TempDir dir;
  sal_testing::UseSensorFile(dir, R"({"ports": [{"module": "vpe", "channel": 0, "port": 0,
      "size": {"width": 640, "height": 480}, "fps": 0}]})");
  QVHwJpeg jpeg;
  ASSERT_EQ(jpeg.InitEnc(4, {640, 480}, QV_PIXEL_FORMAT_NV12, nullptr), 0);
  Frame src(640, 480);
  QVJpeg::QVJpegData out;
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{640, 480}, 80u, &out, 1000), 0);
  EXPECT_EQ(Probe(out), "640,480,yuvj420p");
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{320, 180}, 80u, &out, 1000), 0);
  EXPECT_EQ(Probe(out), "320,180,yuvj420p");
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{true, 10, 10, 300, 200}, QVSize{300, 200}, 80u, &out, 1000), 0);
  EXPECT_EQ(Probe(out), "304,200,yuvj420p");
  // A port frame goes to the encoder by its handle.
  QVFrameSource fs(FrameSourceInfo{3, 0, 0, 0, 640, 480});
  ASSERT_EQ(fs.Create(), 0);
  mi_test::SensorStep(MI_SYS_ChnPort_t{E_MI_MODULE_ID_VPE, 0, 0, 0});
  QVVideoFrameInfo f;
  ASSERT_EQ(fs.GetFrame(&f, 100), 0);
  mi_test::Reset();
  ASSERT_EQ(jpeg.Encode(&f, QVCrop{}, QVSize{640, 480}, 50u, &out, 1000), 0);
  EXPECT_EQ(Probe(out), "640,480,yuvj420p");
  EXPECT_EQ(mi_test::CallCount("MI_SYS_ChnPortInjectBuf"), 1);
  bool quality = false;
  for (const std::string& line : mi_test::Calls())
    if (line.find("MI_VENC_SetJpegParam") == 0 && line.find("q=50") != std::string::npos) quality = true;
  EXPECT_TRUE(quality);
  // Smaller than the port frame: the encoder scales the whole frame down.
  ASSERT_EQ(jpeg.Encode(&f, QVCrop{}, QVSize{320, 240}, 50u, &out, 1000), 0);
  EXPECT_EQ(Probe(out), "320,240,yuvj420p");
  ASSERT_EQ(fs.ReleaseFrame(&f), 0);
  LogCapture log;
  EXPECT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{10, 10}, 80u, &out, 1000), -1);
  EXPECT_NE(log.Text().find("invalid pic size, [16, 10]"), std::string::npos);
  EXPECT_EQ(jpeg.InitDec(0, {64, 64}, QV_PIXEL_FORMAT_NV12, nullptr), -1);
  EXPECT_NE(log.Text().find("not support of this chip platform"), std::string::npos);
  fs.Destroy();
  mi_test::SensorStop();
}

TEST_F(JpegTest, HardwareSizeTargetSearch) {
  QVHwJpeg jpeg;
  ASSERT_EQ(jpeg.InitEnc(5, {640, 480}, QV_PIXEL_FORMAT_NV12, nullptr), 0);
  Frame src(640, 480);
  Noise(src);
  QVJpeg::QVJpegData out;
  // Below the size at quality 20: the search ends by its bounds with the last, too large picture.
  QVHwJpeg::current_quality = QVJpeg::kDefaultQuality;
  LogCapture log;
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{640, 480}, int64_t{1000}, &out, 1000), 0);
  EXPECT_GT(out.size, 1000u);
  EXPECT_EQ(QVHwJpeg::current_quality, 75u);
  EXPECT_NE(log.Text().find("reset to default"), std::string::npos);
  // Far above every picture: the search ends out of range and hands back the last picture
  // that was saved before the final raise.
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{640, 480}, int64_t{100} << 20, &out, 1000), 0);
  EXPECT_NE(log.Text().find("Use the data which:"), std::string::npos);
  EXPECT_EQ(Probe(out), "640,480,yuvj420p");
}

TEST_F(JpegTest, HardwareAsynchronousModeCallsBack) {
  std::promise<uint32_t> done;
  QVHwJpeg jpeg;
  ASSERT_EQ(jpeg.InitEnc(4, {320, 240}, QV_PIXEL_FORMAT_NV12,
                         [&done](QVJpeg::QVJpegData& d) { done.set_value(d.size); }),
            0);
  Frame src(320, 240);
  ASSERT_EQ(jpeg.Encode(&src.f, QVCrop{}, QVSize{320, 240}, 80u, nullptr, 0), 0);
  auto fut = done.get_future();
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_GT(fut.get(), 100u);
}
