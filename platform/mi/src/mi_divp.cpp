// Scaler of the media SDK stand-in: crop and bilinear scale on the CPU with OpenCV.
#include "mi/mi_divp.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "mi_internal.h"

using mi_internal::Format;

namespace {

// Sizes the scaler accepts on either side.
constexpr MI_U32 kMaxSide = 8192;

bool SemiPlanar(MI_SYS_PixelFormat_e f) { return f == MI_SYS_PIXEL_NV12 || f == MI_SYS_PIXEL_NV21; }

bool ValidBuf(const MI_DIVP_DirectBuf_t& b) {
  if (b.format != MI_SYS_PIXEL_I8 && !SemiPlanar(b.format)) return false;
  if (b.width < 2 || b.height < 2 || b.width > kMaxSide || b.height > kMaxSide) return false;
  if ((b.width | b.height) & 1) return false;
  if (b.stride[0] < b.width) return false;
  if (SemiPlanar(b.format) && b.stride[1] < b.width) return false;
  return true;
}

// The buffer's planes as matrices over media memory; false when a plane is not in a block.
bool Planes(const MI_DIVP_DirectBuf_t& b, cv::Mat* y, cv::Mat* uv) {
  uint64_t ylen = static_cast<uint64_t>(b.stride[0]) * (b.height - 1) + b.width;
  uint8_t* yp = mi_internal::PhyToPtr(b.phy[0], ylen);
  if (!yp) return false;
  *y = cv::Mat(b.height, b.width, CV_8UC1, yp, b.stride[0]);
  if (SemiPlanar(b.format)) {
    uint64_t uvlen = static_cast<uint64_t>(b.stride[1]) * (b.height / 2 - 1) + b.width;
    uint8_t* uvp = mi_internal::PhyToPtr(b.phy[1], uvlen);
    if (!uvp) return false;
    *uv = cv::Mat(b.height / 2, b.width / 2, CV_8UC2, uvp, b.stride[1]);
  }
  return true;
}

MI_S32 Stretch(const MI_DIVP_DirectBuf_t& src, MI_SYS_WindowRect_t crop, const MI_DIVP_DirectBuf_t& dst) {
  if (!ValidBuf(src) || !ValidBuf(dst)) return MI_ERR_NOT_SUPPORT;
  if (SemiPlanar(src.format) != SemiPlanar(dst.format)) return MI_ERR_NOT_SUPPORT;
  // Clip the crop to the source, keeping it on even pixels.
  MI_U32 x = std::min<MI_U32>(crop.x & ~1u, src.width);
  MI_U32 y = std::min<MI_U32>(crop.y & ~1u, src.height);
  MI_U32 w = std::min<MI_U32>(crop.width, src.width - x) & ~1u;
  MI_U32 h = std::min<MI_U32>(crop.height, src.height - y) & ~1u;
  if (w == 0 || h == 0) return MI_ERR_ILLEGAL_PARAM;
  if (w >= MI_DIVP_MAX_DOWNSCALE_W * dst.width || h >= MI_DIVP_MAX_DOWNSCALE_H * dst.height)
    return MI_ERR_NOT_SUPPORT;
  cv::Mat sy, suv, dy, duv;
  if (!Planes(src, &sy, &suv) || !Planes(dst, &dy, &duv)) return MI_ERR_NOT_FOUND;
  cv::resize(sy(cv::Rect(x, y, w, h)), dy, dy.size(), 0, 0, cv::INTER_LINEAR);
  if (SemiPlanar(src.format)) {
    cv::Mat uv_crop = suv(cv::Rect(x / 2, y / 2, w / 2, h / 2));
    if (src.format == dst.format) {
      cv::resize(uv_crop, duv, duv.size(), 0, 0, cv::INTER_LINEAR);
    } else {
      cv::Mat tmp;
      cv::resize(uv_crop, tmp, duv.size(), 0, 0, cv::INTER_LINEAR);
      int from_to[] = {0, 1, 1, 0};  // NV12 <-> NV21: swap the chroma pair
      cv::mixChannels(&tmp, 1, &duv, 1, from_to, 2);
    }
  }
  return MI_SUCCESS;
}

}  // namespace

extern "C" MI_S32 MI_DIVP_StretchBuf(MI_DIVP_DirectBuf_t* src, MI_SYS_WindowRect_t* crop,
                                     MI_DIVP_DirectBuf_t* dst) {
  MI_CALL_BEGIN("MI_DIVP_StretchBuf",
                src && crop && dst
                    ? Format("src=%d:%ux%u crop=(%u,%u,%u,%u) dst=%d:%ux%u", src->format, src->width,
                             src->height, crop->x, crop->y, crop->width, crop->height, dst->format,
                             dst->width, dst->height)
                    : std::string("null"));
  if (!src || !crop || !dst) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  return MI_CALL_END(Stretch(*src, *crop, *dst));
}
