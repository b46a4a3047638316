#include "common/frame/frame_opr.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "common/geometry/geometry.h"
#include "common/timing/debug_log_printer.h"
#include "common/timing/time_dur.h"

namespace qvas {

namespace {

int EvenUp(int v) { return (v + 1) & ~1; }
int EvenDown(int v) { return v & ~1; }
int Align16Up(int v) { return (v + 15) & ~15; }
int Align16Down(int v) { return v & ~15; }

bool IsSmall(const Frame& f) { return f.width_ <= kSmallFrameSide && f.height_ <= kSmallFrameSide; }

// The intermediate of two-pass scaling is shared by every thread of the process; one two-pass
// scaling runs at a time.
std::mutex g_tmp_frame_mu;
// Engine handle 0 is one handle for the whole process: conversions run one at a time.
std::mutex g_ive_mu;
constexpr MI_IVE_HANDLE kIveHandle = 0;

MI_DIVP_DirectBuf_t ToDivpBuf(const MI_IVE_Image_t& img) {
  MI_DIVP_DirectBuf_t b{};
  b.format = SigmastarFrameOpr::getPixelFormatByImage_type(img.type);
  b.width = EvenUp(img.width);
  b.height = EvenUp(img.height);
  for (int i = 0; i < 3; ++i) {
    b.phy[i] = img.phy[i];
    b.stride[i] = img.stride[i];
  }
  return b;
}

// One pass of the scaler over an already rounded crop.
bool StretchOnce(MI_DIVP_DirectBuf_t& src, MI_SYS_WindowRect_t& crop, MI_DIVP_DirectBuf_t& dst) {
  TimeDurMs t;
  MI_S32 ret = MI_DIVP_StretchBuf(&src, &crop, &dst);
  if (ret != MI_SUCCESS) {
    ALG_WARN(" MI_DIVP_StretchBuf  failed return %X", static_cast<unsigned>(ret));
    return false;
  }
  t.getLastDur(true, "MI_DIVP_StretchBuf", LP_LEVEL_INFO);
  return true;
}

// Bilinear scaling on the CPU through the records' virtual addresses, for crops too large for
// two scaler passes.
bool CpuStretch(const MI_IVE_Image_t& src, const cv::Rect& crop, const MI_IVE_Image_t& dst) {
  if (src.type != MI_IVE_IMAGE_YUV420SP || dst.type != MI_IVE_IMAGE_YUV420SP || !src.vir[0] || !src.vir[1] ||
      !dst.vir[0] || !dst.vir[1])
    return false;
  cv::Rect c = crop & cv::Rect(0, 0, src.width, src.height);
  c.x &= ~1;
  c.y &= ~1;
  c.width &= ~1;
  c.height &= ~1;
  if (c.width < 2 || c.height < 2 || dst.width < 2 || dst.height < 2) return false;
  cv::Mat sy(src.height, src.width, CV_8UC1, src.vir[0], src.stride[0]);
  cv::Mat suv(src.height / 2, src.width / 2, CV_8UC2, src.vir[1], src.stride[1]);
  cv::Mat dy(dst.height, dst.width, CV_8UC1, dst.vir[0], dst.stride[0]);
  cv::Mat duv(dst.height / 2, dst.width / 2, CV_8UC2, dst.vir[1], dst.stride[1]);
  cv::resize(sy(c), dy, dy.size(), 0, 0, cv::INTER_LINEAR);
  cv::resize(suv(cv::Rect(c.x / 2, c.y / 2, c.width / 2, c.height / 2)), duv, duv.size(), 0, 0, cv::INTER_LINEAR);
  return true;
}

}  // namespace

std::shared_ptr<HwFrame> SigmastarFrameOpr::m_tmp_frame_ptr;

SigmastarFrameOpr::SigmastarFrameOpr() { DestroyStaticResource(); }

void SigmastarFrameOpr::DestroyStaticResource() {
  std::lock_guard<std::mutex> lock(g_tmp_frame_mu);
  m_tmp_frame_ptr.reset();
}

MI_SYS_PixelFormat_e SigmastarFrameOpr::getPixelFormatByImage_type(MI_IVE_ImageType_e type) {
  if (type == MI_IVE_IMAGE_YUV420SP) return MI_SYS_PIXEL_NV12;
  ALG_WARN(" getPixelFormatByImage_type failed, current image_type not supported %d", static_cast<int>(type));
  return MI_SYS_PIXEL_NONE;
}

bool SigmastarFrameOpr::SysDMACopy(const FramePtr& src, const FramePtr& dst) {
  if (!src || !dst) return false;
  TimeDurMs t;
  struct Plane {
    uint32_t rows;
    const char* fail;
  } planes[2] = {{src->height_, " MI_SYS_MemcpyPa first failed return %X"},
                 {src->height_ / 2, " MI_SYS_MemcpyPa second failed return %X"}};
  for (int p = 0; p < 2; ++p) {
    uint32_t s_stride = src->stride_[p], d_stride = dst->stride_[p];
    MI_S32 ret = MI_SUCCESS;
    if (s_stride == d_stride) {
      ret = MI_SYS_MemcpyPa(dst->phy_addr_[p], src->phy_addr_[p], s_stride * planes[p].rows);
    } else {
      // Rows of different lengths: copy row by row so no row runs into the next one.
      uint32_t row = std::min(std::min(s_stride, d_stride), src->width_);
      for (uint32_t r = 0; r < planes[p].rows && ret == MI_SUCCESS; ++r)
        ret = MI_SYS_MemcpyPa(dst->phy_addr_[p] + static_cast<uint64_t>(r) * d_stride,
                              src->phy_addr_[p] + static_cast<uint64_t>(r) * s_stride, row);
    }
    if (ret != MI_SUCCESS) {
      ALG_WARN(planes[p].fail, static_cast<unsigned>(ret));
      return false;
    }
  }
  t.getLastDur(true, "MI_SYS_MemcpyPa", LP_LEVEL_INFO);
  return true;
}

bool SigmastarFrameOpr::IveCsc(const FramePtr& src, const FramePtr& dst) {
  if (!src || !dst) return false;
  MI_IVE_CscMode_e mode;
  if (src->frame_type_ == FRAME_TYPE_YUV420SP && dst->frame_type_ == FRAME_TYPE_U8C3_PLANAR_RGB) {
    mode = MI_IVE_CSC_YUV2RGB_PLANAR;
  } else if (src->frame_type_ == FRAME_TYPE_YUV420SP && dst->frame_type_ == FRAME_TYPE_U8C3_PLANAR_BGR) {
    mode = MI_IVE_CSC_YUV2BGR_PLANAR;
  } else if (src->frame_type_ == FRAME_TYPE_U8C3_PLANAR_RGB && dst->frame_type_ == FRAME_TYPE_YUV420SP) {
    mode = MI_IVE_CSC_RGB2YUV;
  } else {
    ALG_ERROR("SigmastarFrameOpr::IveCsc frameType is unsupported.");
    return false;
  }
  MI_IVE_Image_t s = FrameToIveImage(*src), d = FrameToIveImage(*dst);
  MI_IVE_CscCtrl_t ctrl{mode};
  std::lock_guard<std::mutex> lock(g_ive_mu);
  MI_IVE_Create(kIveHandle);  // status not checked: the handle may exist from an earlier call
  bool ok = true;
  MI_S32 ret = MI_IVE_Csc(kIveHandle, &s, &d, &ctrl, 1);
  if (ret != MI_SUCCESS) {
    ALG_ERROR("MI_IVE_Csc error. code: %d\n", ret);
    ok = false;
  }
  ret = MI_IVE_Destroy(kIveHandle);
  if (ret != MI_SUCCESS) {
    ALG_ERROR("MI_IVE_Destroy error. code: %d\n", ret);
    ok = false;
  }
  return ok;
}

bool SigmastarFrameOpr::DivpResizeRoi(MI_IVE_Image_t& src, MI_IVE_Image_t& dst, cv::Rect roi) {
  MI_DIVP_DirectBuf_t sbuf = ToDivpBuf(src), dbuf = ToDivpBuf(dst);
  int x = EvenDown(roi.x), y = EvenDown(roi.y);
  int w = Align16Up(roi.width), h = EvenUp(roi.height);
  if (x + w > static_cast<int>(sbuf.width)) x = Align16Down(roi.x);
  x = std::max(x, 0);
  y = std::max(y, 0);
  MI_SYS_WindowRect_t crop{static_cast<MI_U16>(x), static_cast<MI_U16>(y), static_cast<MI_U16>(std::max(w, 0)),
                           static_cast<MI_U16>(std::max(h, 0))};
  int dw = dbuf.width, dh = dbuf.height;
  if (crop.width < kDivpOnePassMaxW * dw && crop.height < kDivpOnePassMaxH * dh) return StretchOnce(sbuf, crop, dbuf);

  int tw = kDivpTmpScaleW * dw, th = kDivpTmpScaleH * dh;
  if (crop.width >= kDivpOnePassMaxW * tw || crop.height >= kDivpOnePassMaxH * th) {
    // Even the intermediate would be more than one pass away: scale on the CPU instead.
    ALG_WARN("divp crop w:%d h:%d too large for dst w:%d h:%d, scaling on the cpu", crop.width, crop.height, dw, dh);
    return CpuStretch(src, cv::Rect(crop.x, crop.y, crop.width, crop.height), dst);
  }
  ALG_INFO("use tmp buffer, stSrcCrop w:%d, h:%d, stDstBuf w:%d h:%d\n", crop.width, crop.height, dw, dh);
  std::lock_guard<std::mutex> lock(g_tmp_frame_mu);
  if (!m_tmp_frame_ptr || static_cast<int>(m_tmp_frame_ptr->width_) != tw ||
      static_cast<int>(m_tmp_frame_ptr->height_) != th) {
    m_tmp_frame_ptr.reset();
    m_tmp_frame_ptr = MmaFrame::InitMmaFrame(tw, th, FRAME_TYPE_YUV420SP, 0, kMmaStrideAlign, 0);
    if (!m_tmp_frame_ptr) {
      ALG_WARN("InitMmaFrame wh(%d, %d) failed", tw, th);
      return false;
    }
  }
  MI_IVE_Image_t tmp = m_tmp_frame_ptr->To_MI_IVE_IMAGE();
  MI_DIVP_DirectBuf_t tbuf = ToDivpBuf(tmp);
  if (!StretchOnce(sbuf, crop, tbuf)) return false;
  MI_SYS_WindowRect_t whole{0, 0, static_cast<MI_U16>(tbuf.width), static_cast<MI_U16>(tbuf.height)};
  return StretchOnce(tbuf, whole, dbuf);
}

bool SigmastarFrameOpr::DivpResize(MI_IVE_Image_t& src, MI_IVE_Image_t& dst) {
  return DivpResizeRoi(src, dst, cv::Rect(0, 0, src.width, src.height));
}

bool SigmastarFrameOpr::DivpResize(const FramePtr& src, const FramePtr& dst) {
  if (!src || !dst) {
    ALG_ERROR("AutoHwResize src_frame or dst_frame is nullptr");
    return false;
  }
  if (src->width_ == dst->width_ && src->height_ == dst->height_ && src->stride_[0] == dst->stride_[0] &&
      src->width_ == src->stride_[0])
    return SysDMACopy(src, dst);
  MI_IVE_Image_t s = FrameToIveImage(*src), d = FrameToIveImage(*dst);
  return DivpResize(s, d);
}

bool SigmastarFrameOpr::DivpResizeRoi(const FramePtr& src, const FramePtr& dst, cv::Rect roi) {
  if (!src || !dst) {
    ALG_ERROR("AutoHwResize src_frame or dst_frame is nullptr");
    return false;
  }
  MI_IVE_Image_t s = FrameToIveImage(*src), d = FrameToIveImage(*dst);
  return DivpResizeRoi(s, d, roi);
}

bool SigmastarFrameOpr::DivpResizeRoi(const FramePtr& src, cv::Rect src_roi, const FramePtr& dst, cv::Rect dst_roi) {
  if (!src || !dst) {
    ALG_ERROR("AutoHwResize src_frame or dst_frame is nullptr");
    return false;
  }
  struct Fill {
    uint64_t phy;
    uint32_t val;
    uint32_t len;
  } fills[2] = {{dst->phy_addr_[0], 0u, dst->stride_[0] * dst->height_},
                {dst->phy_addr_[1], 0x80808080u, dst->stride_[1] * dst->height_ / 2}};
  for (const auto& f : fills) {
    MI_S32 ret = MI_SYS_MemsetPa(f.phy, f.val, f.len);
    if (ret != MI_SUCCESS) {
      ALG_WARN("MI_SYS_MemsetPa failed phy_addr:%llu val:%d length %d", static_cast<unsigned long long>(f.phy),
               static_cast<int>(f.val & 0xFF), static_cast<int>(f.len));
      return false;
    }
  }
  int x = Align16Down(dst_roi.x), y = EvenDown(dst_roi.y);
  int w = Align16Up(dst_roi.width), h = EvenUp(dst_roi.height);
  // The rounded rectangle stays inside the destination, or the scaler would write past its rows.
  int dw = EvenDown(dst->width_), dh = EvenDown(dst->height_);
  x = std::max(0, std::min(x, dw));
  y = std::max(0, std::min(y, dh));
  if (x + w > dw) w = dw - x;
  if (y + h > dh) h = dh - y;
  MI_IVE_Image_t d = FrameToIveImage(*dst);
  d.phy[0] += x + static_cast<uint64_t>(y) * dst->stride_[0];
  d.vir[0] += x + static_cast<size_t>(y) * dst->stride_[0];
  d.phy[1] += x + static_cast<uint64_t>(y / 2) * dst->stride_[1];
  d.vir[1] += x + static_cast<size_t>(y / 2) * dst->stride_[1];
  d.width = static_cast<MI_U16>(std::max(w, 0));
  d.height = static_cast<MI_U16>(std::max(h, 0));
  MI_IVE_Image_t s = FrameToIveImage(*src);
  return DivpResizeRoi(s, d, src_roi);
}

bool FrameOpr::FrameCopy(const FramePtr& src, const FramePtr& dst) {
  if (!src || !dst || src->width_ != dst->width_ || src->height_ != dst->height_) return false;
  return FrameCopy(src, dst, cv::Rect(0, 0, src->width_, src->height_));
}

bool FrameOpr::FrameCopy(const FramePtr& src, const FramePtr& dst, const cv::Rect& roi) {
  if (!src || !dst) return false;
  if (roi.width != static_cast<int>(dst->width_) || roi.height != static_cast<int>(dst->height_)) return false;
  TimeDurMs t;
  if (src->frame_type_ == FRAME_TYPE_YUV420SP && dst->frame_type_ == FRAME_TYPE_YUV420SP) {
    cv::Mat sy = src->YToCvMat(roi), suv = src->UVToMat(roi);
    cv::Mat dy = dst->YToCvMat(), duv = dst->UVToMat();
    if (sy.empty() || suv.empty() || dy.empty() || duv.empty()) return false;
    sy.copyTo(dy);
    suv.copyTo(duv);
  }
  dst->Fflush();
  t.getLastDur(true, "FrameCopy use", LP_LEVEL_INFO);
  return true;
}

bool FrameOpr::CvCsc(const FramePtr& src, const FramePtr& dst) {
  if (!src || !dst || src->frame_type_ != FRAME_TYPE_YUV420SP) return false;
  if (dst->frame_type_ != FRAME_TYPE_U8C3_PLANAR_RGB && dst->frame_type_ != FRAME_TYPE_U8C3_PLANAR_BGR) return false;
  if (src->width_ != dst->width_ || src->height_ != dst->height_) return false;
  cv::Mat colour = src->YUVToBgrMat(dst->frame_type_ == FRAME_TYPE_U8C3_PLANAR_RGB);
  if (colour.empty()) return false;
  std::vector<cv::Mat> ch;
  cv::split(colour, ch);
  for (int i = 0; i < 3; ++i) {
    if (!dst->vir_addr_[i]) return false;
    ch[i].copyTo(cv::Mat(dst->height_, dst->width_, CV_8UC1, dst->vir_addr_[i]));
  }
  return true;
}

bool FrameOpr::CvResize(const FramePtr& src, const FramePtr& dst) {
  if (!src || !dst) {
    ALG_WARN("src_frame or dst_frame is nullptr, resize failed");
    return false;
  }
  return CvResize(src, dst, cv::Rect(0, 0, src->width_, src->height_));
}

bool FrameOpr::CvResize(const FramePtr& src, const FramePtr& dst, cv::Rect roi) {
  if (!src || !dst) {
    ALG_WARN("src_frame or dst_frame is nullptr, resize failed");
    return false;
  }
  ALG_INFO("CvResize roi (%d, %d, %d, %d)", roi.x, roi.y, roi.width, roi.height);
  int sw = src->width_, sh = src->height_;
  if (roi.x < 0 || roi.x >= sw || roi.y < 0 || roi.y >= sh) {
    ALG_WARN("CvResize roi error (%d, %d, %d, %d)", roi.x, roi.y, roi.width, roi.height);
    return false;
  }
  if (roi.width == 0 || roi.height == 0) roi = cv::Rect(0, 0, sw, sh);
  // A rectangle reaching past the right or bottom edge is cut at the edge.
  roi.width = std::min(roi.width, sw - roi.x);
  roi.height = std::min(roi.height, sh - roi.y);
  if (roi.width < 2 || roi.height < 2) {
    ALG_WARN("CvResize roi error (%d, %d, %d, %d)", roi.x, roi.y, roi.width, roi.height);
    return false;
  }
  TimeDurMs t;
  const char* name = nullptr;
  try {
    cv::Mat sy = src->YToCvMat(roi), dy = dst->YToCvMat();
    if (sy.empty() || dy.empty()) return false;
    if (src->frame_type_ == FRAME_TYPE_YUV420SP && dst->frame_type_ == FRAME_TYPE_YUV420SP) {
      cv::Mat suv = src->UVToMat(roi), duv = dst->UVToMat();
      if (suv.empty() || duv.empty()) return false;
      cv::resize(sy, dy, dy.size(), 0, 0, cv::INTER_LINEAR);
      cv::resize(suv, duv, duv.size(), 0, 0, cv::INTER_LINEAR);
      name = "sp->sp CvResize";
    } else if (src->frame_type_ == FRAME_TYPE_YUV420SP && dst->frame_type_ == FRAME_TYPE_YUV420P) {
      cv::Mat suv = src->UVToMat(roi), du = dst->UToMat(), dv = dst->VToMat();
      if (suv.empty() || du.empty() || dv.empty()) return false;
      std::vector<cv::Mat> ch;
      cv::split(suv, ch);
      cv::resize(sy, dy, dy.size(), 0, 0, cv::INTER_LINEAR);
      cv::resize(ch[0], du, du.size(), 0, 0, cv::INTER_LINEAR);
      cv::resize(ch[1], dv, dv.size(), 0, 0, cv::INTER_LINEAR);
      name = "sp->p CvResize use";
    } else if (src->frame_type_ == FRAME_TYPE_YUV420P && dst->frame_type_ == FRAME_TYPE_YUV420P) {
      cv::Mat su = src->UToMat(roi), sv = src->VToMat(roi), du = dst->UToMat(), dv = dst->VToMat();
      if (su.empty() || sv.empty() || du.empty() || dv.empty()) return false;
      cv::resize(sy, dy, dy.size(), 0, 0, cv::INTER_LINEAR);
      cv::resize(su, du, du.size(), 0, 0, cv::INTER_LINEAR);
      cv::resize(sv, dv, dv.size(), 0, 0, cv::INTER_LINEAR);
      name = "p->p CvResize use";
    } else {
      ALG_WARN("CvResize roi frame_type_ error (%d)", static_cast<int>(src->frame_type_));
      return false;
    }
  } catch (const cv::Exception& e) {
    ALG_WARN("CvResize failed: %s", e.what());
    return false;
  }
  dst->Fflush();
  t.getLastDur(true, name, LP_LEVEL_INFO);
  return true;
}

bool FrameOpr::HwCopy(const FramePtr& src, const FramePtr& dst) {
  if (!src || !dst || src->width_ != dst->width_ || src->height_ != dst->height_) return false;
  return SigmastarFrameOpr::SysDMACopy(src, dst);
}

bool FrameOpr::HwCsc(const FramePtr& src, const FramePtr& dst) { return SigmastarFrameOpr::IveCsc(src, dst); }

bool FrameOpr::AutoHwResize(const FramePtr& src, const FramePtr& dst, cv::Rect roi, bool force_cpu) {
  if (!src || !dst) {
    ALG_ERROR("AutoHwResize src_frame or dst_frame is nullptr");
    return false;
  }
  clipRect(roi, src->width_, src->height_);
  if (!IsSmall(*dst) && !force_cpu) return SigmastarFrameOpr::DivpResizeRoi(src, dst, roi);
  return CvResize(src, dst, roi);
}

bool FrameOpr::AutoHwResize(const FramePtr& src, const FramePtr& dst, bool force_cpu) {
  if (!src || !dst) {
    ALG_ERROR("AutoHwResize src_frame or dst_frame is nullptr");
    return false;
  }
  if (IsSmall(*dst)) return CvResize(src, dst);
  if (!force_cpu) return SigmastarFrameOpr::DivpResize(src, dst);
  return CvResize(src, dst);
}

void FrameOpr::DestroyStaticResource() { SigmastarFrameOpr::DestroyStaticResource(); }

}  // namespace qvas
