// Frame utilities: the size rule, descriptors over media memory, scaling, cropping,
// expansion, layout conversions, the resolution table, and the conversions to the SDK's
// records.
#include <gtest/gtest.h>

#include <vector>

#include "baseplat_testing/log_capture.h"
#include "common/qv_media_common.h"
#include "inner_common/inner_common.h"
#include "sal_test_util.h"

using namespace SAL;
using baseplat_testing::LogCapture;
using sal_testing::Frame;
using sal_testing::Mem;

TEST(BufferSize, Table) {
  struct Case {
    QVPixelFormat fmt;
    uint32_t w, h, align;
    uint64_t want;
  } cases[] = {
      {QV_PIXEL_FORMAT_NV12, 1920, 1080, 32, 1920ull * 1080 * 3 / 2},
      {QV_PIXEL_FORMAT_NV12, 1921, 1081, 64, 1082ull * 1984 * 3 / 2},
      {QV_PIXEL_FORMAT_NV21, 100, 50, 16, 50ull * 112 * 3 / 2},
      {QV_PIXEL_FORMAT_YUV422SP, 64, 64, 32, 64ull * 64 * 2},
      {QV_PIXEL_FORMAT_YUV422_2P, 64, 63, 32, 64ull * 64 * 2},
      {QV_PIXEL_FORMAT_I420, 64, 64, 32, 64ull * 64 * 3},  // unknown to the rule: three times
      {QV_PIXEL_FORMAT_NV12, 64, 64, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QVSys::GetBufferSize(c.fmt, c.w, c.h, c.align), c.want) << c.fmt << " " << c.w << "x" << c.h;
}

TEST(BufferSize, UnknownFormatWarns) {
  LogCapture log;
  QVSys::GetBufferSize(QV_PIXEL_FORMAT_I420, 16, 16, 16);
  EXPECT_NE(log.Text().find("not support this pixel format temporary"), std::string::npos);
}

TEST(GenYUV420SPFrame, AlignsSizeAndDescribesPlanes) {
  Mem mem(1 << 22);
  QVVideoFrameInfo f;
  ASSERT_EQ(GenYUV420SPFrame(&mem.m, &f, QV_PIXEL_FORMAT_NV12, {1918, 1081}), 0);
  EXPECT_EQ(f.width, 1920u);
  EXPECT_EQ(f.height, 1082u);
  EXPECT_EQ(f.stride[0], 1920u);
  EXPECT_EQ(f.stride[1], 1920u);
  EXPECT_EQ(f.phyAddr[1], mem.m.phyAddr + 1920ull * 1082);
  EXPECT_EQ(f.virAddr[1], mem.p() + 1920 * 1082);
  EXPECT_EQ(f.bufSize, 1920u * 1082 * 3 / 2);
  EXPECT_EQ(f.enField, QV_VIDEO_FIELD_FRAME);
  EXPECT_EQ(f.platform, 2u);
  EXPECT_EQ(f.poolId, -1);
  // A narrow picture keeps its width rounded to 8 but its stride to 32.
  ASSERT_EQ(GenYUV420SPFrame(&mem.m, &f, QV_PIXEL_FORMAT_NV21, {100, 50}), 0);
  EXPECT_EQ(f.width, 104u);
  EXPECT_EQ(f.stride[0], 128u);
  LogCapture log;
  EXPECT_EQ(GenYUV420SPFrame(&mem.m, &f, QV_PIXEL_FORMAT_I420, {64, 64}), -1);
  EXPECT_NE(log.Text().find("unsupported pixel format"), std::string::npos);
}

TEST(ResizeFrame, IntoMediaMemoryAlignsTheSize) {
  Frame src(256, 192);
  Mem mem(1 << 20);
  struct Case {
    QVSize req;
    uint32_t w, h, stride, buf;
    const char* warning;
  } cases[] = {
      {{101, 57}, 102, 58, 112, 9744, "output size width, height will auto align with 2"},
      {{40, 40}, 64, 40, 64, 64 * 40 * 3 / 2, "output width should large than 64, auto set"},
      {{320, 240}, 320, 240, 320, 320 * 240 * 3 / 2, nullptr},
  };
  for (const Case& c : cases) {
    LogCapture log;
    QVVideoFrameInfo dst{};
    dst.enPixelFormat = QV_PIXEL_FORMAT_NV12;
    ASSERT_EQ(ResizeFrame(&mem.m, &src.f, &dst, c.req), 0) << c.req.width;
    EXPECT_EQ(dst.width, c.w);
    EXPECT_EQ(dst.height, c.h);
    EXPECT_EQ(dst.stride[0], c.stride);
    EXPECT_EQ(dst.bufSize, c.buf);
    EXPECT_EQ(dst.phyAddr[1], mem.m.phyAddr + static_cast<uint64_t>(c.h) * c.stride);
    EXPECT_EQ(dst.enPixelFormat, QV_PIXEL_FORMAT_NV12);
    EXPECT_EQ(dst.u64PTS, 0u);
    if (c.warning) {
      EXPECT_NE(log.Text().find(c.warning), std::string::npos);
    }
  }
}

TEST(ResizeFrame, ScalesThePicture) {
  Frame src(640, 480);
  // A flat grey source gives a flat grey result.
  memset(src.mem.p(), 77, 640 * 480);
  memset(src.mem.p() + 640 * 480, 128, 640 * 240);
  Mem mem(1 << 20);
  QVVideoFrameInfo dst{};
  dst.enPixelFormat = QV_PIXEL_FORMAT_NV12;
  ASSERT_EQ(ResizeFrame(&mem.m, &src.f, &dst, {320, 240}), 0);
  for (uint32_t i = 0; i < 320 * 240; i += 97) ASSERT_EQ(mem.p()[i], 77);
}

TEST(ResizeFrame, SizeCheckUsesTheDestinationFormat) {
  Frame src(256, 192);
  // 128 x 64 NV12 needs 128*64*1.5 = 12288 bytes: one 12288-byte buffer is just enough, but
  // the same size checked as a three-byte-per-pixel format is not.
  Mem mem(12288);
  QVVideoFrameInfo dst{};
  dst.enPixelFormat = QV_PIXEL_FORMAT_NV12;
  EXPECT_EQ(ResizeFrame(&mem.m, &src.f, &dst, {128, 64}), 0);
  LogCapture log;
  dst.enPixelFormat = QV_PIXEL_FORMAT_I420;
  EXPECT_EQ(ResizeFrame(&mem.m, &src.f, &dst, {128, 64}), -1);
  EXPECT_NE(log.Text().find("resize mem size 12288 is not enough, need 24576"), std::string::npos);
}

TEST(ResizeFrame, BetweenDescriptorsRefusesOddOrNarrowTargets) {
  Frame src(640, 480);
  Frame dst(320, 240);
  EXPECT_EQ(ResizeFrame(&src.f, &dst.f), 0);
  Frame odd(322, 240);
  odd.f.width = 321;
  LogCapture log;
  EXPECT_EQ(ResizeFrame(&src.f, &odd.f), -1);
  Frame narrow(48, 48);
  EXPECT_EQ(ResizeFrame(&src.f, &narrow.f), -1);
  std::string text = log.Text();
  EXPECT_NE(text.find("dst frame size width, height will auto align with 2"), std::string::npos);
  EXPECT_NE(text.find("dst width should large than 64"), std::string::npos);
}

TEST(CropFrame, AlignsTheWindow) {
  Frame src(640, 480);
  Mem mem(1 << 20);
  struct Case {
    QVRect rect;
    uint32_t w, h;
    uint64_t origin;  // source luma offset of the result's first pixel
    const char* warning;
  } cases[] = {
      {{8, 0, 128, 64}, 128, 64, 16, "crop x, y will auto align with 16"},
      {{16, 16, 127, 63}, 128, 64, 16 * 640 + 16, "crop width, height should align with 2"},
      {{0, 0, 32, 32}, 64, 32, 0, "crop width should large than 64, auto set"},
      // Past the right edge only: both sides are corrected, the height down to the bottom.
      {{576, 32, 128, 64}, 64, 448, 32 * 640 + 576, "out of frame boundary [640, 480], auto correct"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    QVVideoFrameInfo dst{};
    dst.enPixelFormat = QV_PIXEL_FORMAT_NV12;
    ASSERT_EQ(CropFrame(&mem.m, &src.f, &dst, c.rect), 0) << c.rect.x;
    EXPECT_EQ(dst.width, c.w);
    EXPECT_EQ(dst.height, c.h);
    EXPECT_EQ(dst.stride[0], AlignUp(c.w, 16));
    EXPECT_NE(log.Text().find(c.warning), std::string::npos) << c.warning;
    // Same size crop: a straight copy of the source's pixels.
    EXPECT_EQ(mem.p()[0], src.mem.p()[c.origin]);
    EXPECT_EQ(mem.p()[5], src.mem.p()[c.origin + 5]);
  }
}

TEST(CropFrame, OriginOutsideTheFrameIsRefused) {
  Frame src(640, 480);
  Mem mem(1 << 20);
  QVVideoFrameInfo dst{};
  dst.enPixelFormat = QV_PIXEL_FORMAT_NV12;
  EXPECT_EQ(CropFrame(&mem.m, &src.f, &dst, {640, 0, 64, 64}), -1);
  EXPECT_EQ(CropFrame(&mem.m, &src.f, &dst, {0, 496, 64, 64}), -1);
  EXPECT_EQ(CropFrame(&mem.m, &src.f, &dst, {-16, 0, 64, 64}), -1);
}

TEST(ExpandFrame, AddsBlackRows) {
  Frame src(1920, 1080);
  Mem mem(1920ull * 1200 * 3 / 2);
  for (QVExpandPos pos : {QV_EXPAND_TOP, QV_EXPAND_BOTTOM}) {
    memset(mem.p(), 0x55, mem.m.size);
    QVVideoFrameInfo dst{};
    src.f.u64PTS = 1234;
    src.f.u32TimeRef = 7;
    ASSERT_EQ(ExpandFrame(&mem.m, &src.f, &dst, 120, pos), 0);
    EXPECT_EQ(dst.width, 1920u);
    EXPECT_EQ(dst.height, 1200u);
    EXPECT_EQ(dst.bufSize, 1920u * 1200 * 3 / 2);
    EXPECT_EQ(dst.u64PTS, 1234u);
    EXPECT_EQ(dst.u32TimeRef, 7u);
    const uint8_t* y = mem.p();
    const uint8_t* uv = mem.p() + 1920 * 1200;
    const size_t fill_y = pos == QV_EXPAND_TOP ? 0 : 1920 * 1080, pic_y = pos == QV_EXPAND_TOP ? 1920 * 120 : 0;
    const size_t fill_uv = pos == QV_EXPAND_TOP ? 0 : 1920 * 540, pic_uv = pos == QV_EXPAND_TOP ? 1920 * 60 : 0;
    for (size_t i = 0; i < 1920 * 120; i += 101) ASSERT_EQ(y[fill_y + i], 0);
    for (size_t i = 0; i < 1920 * 60; i += 101) ASSERT_EQ(uv[fill_uv + i], 0x80);
    EXPECT_EQ(memcmp(y + pic_y, src.mem.p(), 1920 * 1080), 0);
    EXPECT_EQ(memcmp(uv + pic_uv, src.mem.p() + 1920 * 1080, 1920 * 540), 0);
  }
  LogCapture log;
  QVVideoFrameInfo dst{};
  EXPECT_EQ(ExpandFrame(&mem.m, &src.f, &dst, 120, QV_EXPAND_NONE), -1);
  EXPECT_NE(log.Text().find("no need do expand"), std::string::npos);
  // A buffer too small for the result is refused rather than overrun.
  Mem small(4096);
  EXPECT_EQ(ExpandFrame(&small.m, &src.f, &dst, 120, QV_EXPAND_TOP), -1);
}

TEST(LayoutConversion, SemiPlanarToI420AndBack) {
  const uint32_t w = 64, h = 32, stride = 64, l = stride * h;
  std::vector<uint8_t> nv(l * 3 / 2), i420(l * 3 / 2), back(l * 3 / 2);
  for (uint32_t i = 0; i < nv.size(); ++i) nv[i] = static_cast<uint8_t>(i * 7);
  for (QVPixelFormat fmt : {QV_PIXEL_FORMAT_NV12, QV_PIXEL_FORMAT_NV21}) {
    ASSERT_EQ(ConvertYUV420SPToI420(w, h, stride, fmt, nv.data(), nv.size(), i420.data(), i420.size()), 0);
    const int ui = fmt == QV_PIXEL_FORMAT_NV12 ? 0 : 1;
    EXPECT_EQ(i420[l + 3], nv[l + 6 + ui]);            // U of the 4th pair of the first row
    EXPECT_EQ(i420[l + l / 4 + 3], nv[l + 6 + 1 - ui]);  // its V
    ASSERT_EQ(ConvertYUVPlanarToYUV420SP(w, h, stride, QV_PIXEL_FORMAT_I420, i420.data(), i420.size(), fmt,
                                         back.data(), back.size()),
              0);
    EXPECT_EQ(back, nv);
  }
  // Grey pictures get neutral chroma.
  ASSERT_EQ(ConvertYUVPlanarToYUV420SP(w, h, stride, QV_PIXEL_FORMAT_GRAY, nv.data(), l, QV_PIXEL_FORMAT_NV12,
                                       back.data(), back.size()),
            0);
  EXPECT_EQ(back[l], 128);
  EXPECT_EQ(back.back(), 128);
}

TEST(LayoutConversion, RefusesBadArguments) {
  std::vector<uint8_t> a(6144), b(6144);
  LogCapture log;
  EXPECT_EQ(ConvertYUV420SPToI420(64, 64, 64, QV_PIXEL_FORMAT_NV12, a.data(), a.size(), b.data(), 100), -1);
  EXPECT_EQ(ConvertYUV420SPToI420(64, 64, 64, QV_PIXEL_FORMAT_I420, a.data(), a.size(), b.data(), b.size()), -1);
  EXPECT_EQ(ConvertYUV420SPToI420(64, 64, 64, QV_PIXEL_FORMAT_NV12, nullptr, a.size(), b.data(), b.size()), -1);
  // A source shorter than the picture it is said to hold.
  EXPECT_EQ(ConvertYUV420SPToI420(64, 64, 64, QV_PIXEL_FORMAT_NV12, a.data(), 4096, b.data(), b.size()), -1);
  EXPECT_EQ(ConvertYUVPlanarToYUV420SP(64, 64, 64, QV_PIXEL_FORMAT_I420, a.data(), a.size(), QV_PIXEL_FORMAT_I420,
                                       b.data(), b.size()),
            -1);
  std::string text = log.Text();
  EXPECT_NE(text.find("dst buf size smaller than 6144"), std::string::npos);
  EXPECT_NE(text.find("unsupported pixel format"), std::string::npos);
  EXPECT_NE(text.find("invalid parameter, src_buf"), std::string::npos);
  EXPECT_NE(text.find("unsupported dst pixel format: 13"), std::string::npos);
}

TEST(Resolution, BothDirections) {
  QVSize size{1, 1};
  EXPECT_EQ(ConvertResolution(QV_RESO_720P, &size), 0);
  EXPECT_EQ(size.width, 1280u);
  EXPECT_EQ(size.height, 720u);
  QV_RESO_TYPE code = QV_RESO_QCIF;
  QVSize s720{1280, 720}, s721{1280, 721}, s2880v{1620, 2880};
  EXPECT_EQ(ConvertResolution(&s720, &code), 0);
  EXPECT_EQ(code, 9);
  EXPECT_EQ(ConvertResolution(&s2880v, &code), 0);
  EXPECT_EQ(code, 23);
  LogCapture log;
  EXPECT_EQ(ConvertResolution(&s721, &code), -1);
  EXPECT_EQ(code, 24);
  EXPECT_EQ(ConvertResolution(static_cast<QV_RESO_TYPE>(7), &size), -1);
  EXPECT_EQ(size.width, 0u);
  EXPECT_EQ(size.height, 0u);
  std::string text = log.Text();
  EXPECT_NE(text.find("convert failed, size: [1280, 721]"), std::string::npos);
  EXPECT_NE(text.find("convert failed, resolution: 7"), std::string::npos);
  // Every code of the table maps back to itself.
  for (int c = 0; c < 24; ++c) {
    QVSize s;
    if (ConvertResolution(static_cast<QV_RESO_TYPE>(c), &s) != 0) continue;
    QV_RESO_TYPE back;
    ASSERT_EQ(ConvertResolution(&s, &back), 0);
    EXPECT_EQ(back, c);
  }
}

TEST(PlatformConversion, FormatsFieldsAndModules) {
  QVPixelFormat f;
  MI_SYS_PixelFormat_e m;
  ASSERT_EQ(ConvertPixelFormat(MI_SYS_PIXEL_NV12, f), 0);
  EXPECT_EQ(f, 19u);
  ASSERT_EQ(ConvertPixelFormat(f, m), 0);
  EXPECT_EQ(m, MI_SYS_PIXEL_NV12);
  ASSERT_EQ(ConvertPixelFormat(MI_SYS_PIXEL_YUV422SP, f), 0);
  EXPECT_EQ(f, 18u);
  ASSERT_EQ(ConvertPixelFormat(MI_SYS_PIXEL_NV21, f), 0);
  EXPECT_EQ(f, 16u);
  QVVideoFiled field;
  MI_SYS_FieldType_e mf;
  ASSERT_EQ(ConvertVideoField(E_MI_SYS_FIELDTYPE_NONE, field), 0);
  EXPECT_EQ(field, 4u);
  ASSERT_EQ(ConvertVideoField(field, mf), 0);
  EXPECT_EQ(mf, E_MI_SYS_FIELDTYPE_NONE);
  QVPlatformModChn chn{};
  MI_SYS_ChnPort_t port{E_MI_MODULE_ID_VPE, 0, 1, 2};
  ASSERT_EQ(ConvertPlatformChn(port, chn), 0);
  EXPECT_EQ(chn.modType, 3u);
  EXPECT_EQ(chn.portId, 2u);
  LogCapture log;
  f = QV_PIXEL_FORMAT_I420;
  EXPECT_EQ(ConvertPixelFormat(MI_SYS_PIXEL_I8, f), -1);
  EXPECT_EQ(f, QV_PIXEL_FORMAT_I420);  // untouched
  MI_SYS_ChnPort_t ldc{E_MI_MODULE_ID_LDC, 0, 0, 0};
  EXPECT_EQ(ConvertPlatformChn(ldc, chn), -1);
  std::string text = log.Text();
  EXPECT_NE(text.find("convert failed, pixel format 9 is not in support list"), std::string::npos);
  EXPECT_NE(text.find("not support convert mod type: 23"), std::string::npos);
}

TEST(PlatformConversion, FrameRecordsRoundTrip) {
  MI_SYS_BufInfo_t mi{};
  mi.u64Pts = 99;
  mi.eBufType = E_MI_SYS_BUFDATA_FRAME;
  mi.u32SequenceNumber = 5;
  mi.stFrameData.ePixelFormat = MI_SYS_PIXEL_NV12;
  mi.stFrameData.u16Width = 640;
  mi.stFrameData.u16Height = 480;
  mi.stFrameData.phyAddr[0] = 0x20000000;
  mi.stFrameData.phyAddr[1] = 0x2004B000;
  mi.stFrameData.u32Stride[0] = mi.stFrameData.u32Stride[1] = 640;
  mi.stFrameData.u32BufSize = 640 * 480 * 3 / 2;
  QVVideoFrameInfo f;
  ASSERT_EQ(ConvertVideoFrameInfo(&mi, &f), 0);
  EXPECT_EQ(f.modType, 1u);
  EXPECT_EQ(f.platform, 2u);
  EXPECT_EQ(f.enPixelFormat, 19u);
  EXPECT_EQ(f.enField, 4u);
  EXPECT_EQ(f.bufSize, 0u);  // the SDK's size stays in its own record
  EXPECT_EQ(f.u32TimeRef, 5u);
  MI_SYS_BufInfo_t back;
  ASSERT_EQ(ConvertVideoFrameInfo(&f, &back), 0);
  EXPECT_EQ(memcmp(&back, &mi, sizeof(mi)), 0);
  // A frame in the layer's own memory becomes a user buffer described field by field.
  f.modType = 0;
  f.bufSize = 1234;
  ASSERT_EQ(ConvertVideoFrameInfo(&f, &back), 0);
  EXPECT_EQ(back.bUsrBuf, 1);
  EXPECT_EQ(back.stFrameData.u32BufSize, 1234u);
  EXPECT_EQ(back.stFrameData.ePixelFormat, MI_SYS_PIXEL_NV12);
  // An SDK format outside the table: the frame still converts, with format 0.
  mi.stFrameData.ePixelFormat = MI_SYS_PIXEL_I8;
  ASSERT_EQ(ConvertVideoFrameInfo(&mi, &f), 0);
  EXPECT_EQ(f.enPixelFormat, 0u);
}

TEST(SaveYUVFile, WritesPlanesInOrder) {
  Frame src(64, 32);
  baseplat_testing::TempDir dir;
  std::string path = dir.path() + "/f.yuv";
  FILE* fp = fopen(path.c_str(), "wb");
  ASSERT_TRUE(fp);
  SaveYUVFile_Linear8Bit(fp, &src.f, true);
  fclose(fp);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 64u * 32 * 3 / 2);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), src.mem.p()[0]);
  EXPECT_EQ(static_cast<uint8_t>(bytes[64 * 32]), 100);           // all U first
  EXPECT_EQ(static_cast<uint8_t>(bytes[64 * 32 + 64 * 8]), 150);  // then all V
}
