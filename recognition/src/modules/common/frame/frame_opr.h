// Moving image data between frames: on the CPU (OpenCV) or on the chip (DMA copy, image-engine
// colour conversion, scaler). AutoHwResize picks the path by the destination's size.
#pragma once

#include <memory>
#include <opencv2/core/types.hpp>

#include "common/frame/frame.h"
#include "mi/mi_divp.h"

namespace qvas {

using FramePtr = std::shared_ptr<Frame>;

class FrameOpr {
 public:
  // Same size required. Copies the Y and UV planes of semi-planar frames (other kinds: nothing).
  static bool FrameCopy(const FramePtr& src, const FramePtr& dst);
  // The roi of src (its size that of dst) into the whole of dst.
  static bool FrameCopy(const FramePtr& src, const FramePtr& dst, const cv::Rect& roi);
  // Semi-planar YUV into planar RGB or BGR.
  static bool CvCsc(const FramePtr& src, const FramePtr& dst);
  // Bilinear scaling of a source rectangle into the whole destination on the CPU.
  static bool CvResize(const FramePtr& src, const FramePtr& dst, cv::Rect roi);
  static bool CvResize(const FramePtr& src, const FramePtr& dst);
  static bool HwCopy(const FramePtr& src, const FramePtr& dst);
  static bool HwCsc(const FramePtr& src, const FramePtr& dst);
  // CPU for destinations of at most kSmallFrameSide x kSmallFrameSide (or when force_cpu),
  // the scaler otherwise. The rectangle is first clipped to the source.
  static bool AutoHwResize(const FramePtr& src, const FramePtr& dst, cv::Rect roi, bool force_cpu);
  static bool AutoHwResize(const FramePtr& src, const FramePtr& dst, bool force_cpu);
  static void DestroyStaticResource();
};

// Largest downscale of one scaler pass (the crop must be less than this many times the
// destination), and the size of the intermediate of two passes in destination sizes.
constexpr int kDivpOnePassMaxW = MI_DIVP_MAX_DOWNSCALE_W;
constexpr int kDivpOnePassMaxH = MI_DIVP_MAX_DOWNSCALE_H;
constexpr int kDivpTmpScaleW = 3;
constexpr int kDivpTmpScaleH = 2;

class SigmastarFrameOpr {
 public:
  SigmastarFrameOpr();

  static bool SysDMACopy(const FramePtr& src, const FramePtr& dst);
  static bool IveCsc(const FramePtr& src, const FramePtr& dst);
  static bool DivpResizeRoi(MI_IVE_Image_t& src, MI_IVE_Image_t& dst, cv::Rect roi);
  static bool DivpResize(MI_IVE_Image_t& src, MI_IVE_Image_t& dst);
  static bool DivpResize(const FramePtr& src, const FramePtr& dst);
  static bool DivpResizeRoi(const FramePtr& src, const FramePtr& dst, cv::Rect roi);
  // Scales src_roi of src into dst_roi of dst and paints the rest of dst black.
  static bool DivpResizeRoi(const FramePtr& src, cv::Rect src_roi, const FramePtr& dst, cv::Rect dst_roi);
  // Scaler pixel format of an image-engine kind; MI_SYS_PIXEL_NONE when not supported.
  static MI_SYS_PixelFormat_e getPixelFormatByImage_type(MI_IVE_ImageType_e type);
  static void DestroyStaticResource();

  // Intermediate frame of two-pass scaling, reused while its size fits.
  static std::shared_ptr<HwFrame> m_tmp_frame_ptr;
};

}  // namespace qvas
