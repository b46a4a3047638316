// The scaler and the image engine against OpenCV's own results on the same pixels.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "mi/mi_divp.h"
#include "mi/mi_ive.h"
#include "mi/mi_sys.h"
#include "mi_testing/domain_environment.h"

namespace {

// One media-memory block with a mapping; freed at the end of the test.
struct Block {
  explicit Block(MI_U32 size) : size(size) {
    EXPECT_EQ(MI_SYS_MMA_Alloc(nullptr, size, &phy), MI_SUCCESS);
    EXPECT_EQ(MI_SYS_Mmap(phy, size, reinterpret_cast<void**>(&vir), 0), MI_SUCCESS);
  }
  ~Block() {
    MI_SYS_Munmap(vir, size);
    MI_SYS_MMA_Free(phy);
  }
  MI_U32 size;
  MI_PHY phy = 0;
  uint8_t* vir = nullptr;
};

// An NV12 frame in one block: Y (stride x h), then UV (stride x h/2).
struct Nv12 {
  Nv12(int w, int h, int stride) : w(w), h(h), stride(stride), mem(stride * h * 3 / 2) {}
  cv::Mat Y() { return cv::Mat(h, w, CV_8UC1, mem.vir, stride); }
  cv::Mat UV() { return cv::Mat(h / 2, w / 2, CV_8UC2, mem.vir + stride * h, stride); }
  MI_DIVP_DirectBuf_t Buf(MI_SYS_PixelFormat_e f = MI_SYS_PIXEL_NV12) {
    return MI_DIVP_DirectBuf_t{f, static_cast<MI_U32>(w), static_cast<MI_U32>(h),
                               {mem.phy, mem.phy + static_cast<MI_PHY>(stride) * h, 0},
                               {static_cast<MI_U32>(stride), static_cast<MI_U32>(stride), 0}};
  }
  void Fill() {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Y().at<uint8_t>(y, x) = static_cast<uint8_t>(64 + ((x * 3 + y * 5) & 127));  // no clipping in RGB
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) UV().at<cv::Vec2b>(y, x) = cv::Vec2b(100 + (x & 31), 150 - (y & 31));
  }
  int w, h, stride;
  Block mem;
};

double MaxDiff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  double mx = 0;
  cv::minMaxLoc(d.reshape(1), nullptr, &mx);
  return mx;
}

TEST(MiDivp, ScalesACropLikeOpenCv) {
  Nv12 src(640, 360, 640), dst(320, 180, 336);
  src.Fill();
  MI_DIVP_DirectBuf_t s = src.Buf(), d = dst.Buf();
  MI_SYS_WindowRect_t crop{64, 36, 480, 270};
  ASSERT_EQ(MI_DIVP_StretchBuf(&s, &crop, &d), MI_SUCCESS);
  cv::Mat ey, euv;
  cv::resize(src.Y()(cv::Rect(64, 36, 480, 270)), ey, cv::Size(320, 180), 0, 0, cv::INTER_LINEAR);
  cv::resize(src.UV()(cv::Rect(32, 18, 240, 135)), euv, cv::Size(160, 90), 0, 0, cv::INTER_LINEAR);
  EXPECT_EQ(MaxDiff(dst.Y(), ey), 0);
  EXPECT_EQ(MaxDiff(dst.UV(), euv), 0);
  // Padding bytes of the destination's rows stay untouched.
  EXPECT_EQ(dst.mem.vir[320], 0);
}

TEST(MiDivp, ConvertsBetweenNv12AndNv21) {
  Nv12 src(64, 32, 64), dst(64, 32, 64);
  src.Fill();
  MI_DIVP_DirectBuf_t s = src.Buf(), d = dst.Buf(MI_SYS_PIXEL_NV21);
  MI_SYS_WindowRect_t crop{0, 0, 64, 32};
  ASSERT_EQ(MI_DIVP_StretchBuf(&s, &crop, &d), MI_SUCCESS);
  cv::Vec2b a = src.UV().at<cv::Vec2b>(3, 5), b = dst.UV().at<cv::Vec2b>(3, 5);
  EXPECT_EQ(a[0], b[1]);
  EXPECT_EQ(a[1], b[0]);
}

TEST(MiDivp, RefusesWhatTheScalerCannotDo) {
  Nv12 big(1920, 64, 1920), small(300, 64, 304), odd(302, 64, 304);
  MI_DIVP_DirectBuf_t b = big.Buf(), s = small.Buf();
  MI_SYS_WindowRect_t whole{0, 0, 1920, 64};
  EXPECT_EQ(MI_DIVP_StretchBuf(&b, &whole, &s), MI_ERR_NOT_SUPPORT);  // 6.4 times in one pass
  MI_SYS_WindowRect_t part{0, 0, 1792, 64};
  EXPECT_EQ(MI_DIVP_StretchBuf(&b, &part, &s), MI_SUCCESS);  // under 6 times
  MI_DIVP_DirectBuf_t none = s;
  none.format = MI_SYS_PIXEL_NONE;
  EXPECT_EQ(MI_DIVP_StretchBuf(&b, &part, &none), MI_ERR_NOT_SUPPORT);
  MI_DIVP_DirectBuf_t o = odd.Buf();
  o.width = 301;
  EXPECT_EQ(MI_DIVP_StretchBuf(&b, &part, &o), MI_ERR_NOT_SUPPORT);
  MI_SYS_WindowRect_t outside{1920, 0, 16, 16};
  EXPECT_EQ(MI_DIVP_StretchBuf(&b, &outside, &s), MI_ERR_ILLEGAL_PARAM);
  MI_DIVP_DirectBuf_t stray = s;
  stray.phy[1] = 0x1000;  // not media memory
  EXPECT_EQ(MI_DIVP_StretchBuf(&b, &part, &stray), MI_ERR_NOT_FOUND);
  EXPECT_EQ(MI_DIVP_StretchBuf(nullptr, &part, &s), MI_ERR_ILLEGAL_PARAM);
  // A crop reaching past the source is clipped to it.
  MI_SYS_WindowRect_t past{1800, 0, 400, 64};
  EXPECT_EQ(MI_DIVP_StretchBuf(&b, &past, &s), MI_SUCCESS);
}

MI_IVE_Image_t Planar(Block& m, int w, int h) {
  MI_IVE_Image_t img{};
  img.type = MI_IVE_IMAGE_U8C3_PLANAR;
  for (int i = 0; i < 3; ++i) {
    img.phy[i] = m.phy + static_cast<MI_PHY>(i) * w * h;
    img.vir[i] = m.vir + i * w * h;
    img.stride[i] = static_cast<MI_U16>(w);
  }
  img.width = static_cast<MI_U16>(w);
  img.height = static_cast<MI_U16>(h);
  return img;
}

MI_IVE_Image_t SemiPlanar(Nv12& f) {
  MI_IVE_Image_t img{};
  img.type = MI_IVE_IMAGE_YUV420SP;
  img.phy[0] = f.mem.phy;
  img.phy[1] = f.mem.phy + static_cast<MI_PHY>(f.stride) * f.h;
  img.vir[0] = f.mem.vir;
  img.vir[1] = f.mem.vir + f.stride * f.h;
  img.stride[0] = img.stride[1] = static_cast<MI_U16>(f.stride);
  img.width = static_cast<MI_U16>(f.w);
  img.height = static_cast<MI_U16>(f.h);
  return img;
}

TEST(MiIve, ConvertsSemiPlanarToPlanarColourAndBack) {
  const int w = 64, h = 48;
  Nv12 yuv(w, h, 80), back(w, h, 80);
  yuv.Fill();
  Block rgb_mem(w * h * 3), bgr_mem(w * h * 3);
  MI_IVE_Image_t src = SemiPlanar(yuv), rgb = Planar(rgb_mem, w, h), bgr = Planar(bgr_mem, w, h);
  ASSERT_EQ(MI_IVE_Create(0), MI_SUCCESS);
  MI_IVE_CscCtrl_t to_rgb{MI_IVE_CSC_YUV2RGB_PLANAR}, to_bgr{MI_IVE_CSC_YUV2BGR_PLANAR},
      to_yuv{MI_IVE_CSC_RGB2YUV};
  ASSERT_EQ(MI_IVE_Csc(0, &src, &rgb, &to_rgb, 1), MI_SUCCESS);
  ASSERT_EQ(MI_IVE_Csc(0, &src, &bgr, &to_bgr, 1), MI_SUCCESS);

  cv::Mat expect;
  cv::cvtColorTwoPlane(yuv.Y(), yuv.UV(), expect, cv::COLOR_YUV2RGB_NV12);
  std::vector<cv::Mat> ch;
  cv::split(expect, ch);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(MaxDiff(cv::Mat(h, w, CV_8UC1, rgb_mem.vir + i * w * h), ch[i]), 0) << i;
    EXPECT_EQ(MaxDiff(cv::Mat(h, w, CV_8UC1, bgr_mem.vir + (2 - i) * w * h), ch[i]), 0) << i;
  }

  MI_IVE_Image_t dst = SemiPlanar(back);
  ASSERT_EQ(MI_IVE_Csc(0, &rgb, &dst, &to_yuv, 1), MI_SUCCESS);
  EXPECT_LE(MaxDiff(back.Y(), yuv.Y()), 3);
  EXPECT_LE(MaxDiff(back.UV(), yuv.UV()), 4);
  EXPECT_EQ(MI_IVE_Destroy(0), MI_SUCCESS);
}

TEST(MiIve, HandlesAndKindsAreChecked) {
  Nv12 yuv(16, 16, 16);
  Block rgb_mem(16 * 16 * 3);
  MI_IVE_Image_t src = SemiPlanar(yuv), rgb = Planar(rgb_mem, 16, 16);
  MI_IVE_CscCtrl_t to_rgb{MI_IVE_CSC_YUV2RGB_PLANAR}, to_yuv{MI_IVE_CSC_RGB2YUV};
  EXPECT_EQ(MI_IVE_Csc(3, &src, &rgb, &to_rgb, 1), MI_ERR_UNEXIST);
  ASSERT_EQ(MI_IVE_Create(3), MI_SUCCESS);
  EXPECT_EQ(MI_IVE_Create(3), MI_ERR_BUSY);
  EXPECT_EQ(MI_IVE_Csc(3, &src, &rgb, &to_yuv, 1), MI_ERR_NOT_SUPPORT);  // wrong kinds for the mode
  MI_IVE_Image_t small = rgb;
  small.width = 8;
  EXPECT_EQ(MI_IVE_Csc(3, &src, &small, &to_rgb, 1), MI_ERR_ILLEGAL_PARAM);
  EXPECT_EQ(MI_IVE_Destroy(3), MI_SUCCESS);
  EXPECT_EQ(MI_IVE_Destroy(3), MI_ERR_UNEXIST);
  EXPECT_EQ(MI_IVE_Create(MI_IVE_MAX_HANDLE), MI_ERR_ILLEGAL_PARAM);
}

}  // namespace
