#include "common/frame/frame.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "common/timing/debug_log_printer.h"

namespace qvas {

namespace {

uint32_t AlignUp(uint32_t v, uint32_t a) { return a ? (v + a - 1) / a * a : v; }
uint64_t AlignUp64(uint64_t v, uint64_t a) { return a ? (v + a - 1) / a * a : v; }

// Planes of the single-buffer layout, by kind.
int PlaneCount(FRAME_TYPE_E type) {
  switch (type) {
    case FRAME_TYPE_YUV420SP: return 2;
    case FRAME_TYPE_U8C3_PLANAR_RGB:
    case FRAME_TYPE_U8C3_PACKAGE:
    case FRAME_TYPE_U8C3_PLANAR_BGR: return 3;
    case FRAME_TYPE_U8C1: return 1;
    default: return 0;
  }
}

// Whether roi lies inside a w x h image.
bool Inside(const cv::Rect& roi, uint32_t w, uint32_t h) {
  return roi.x >= 0 && roi.y >= 0 && roi.width >= 0 && roi.height >= 0 &&
         static_cast<int64_t>(roi.x) + roi.width <= w && static_cast<int64_t>(roi.y) + roi.height <= h;
}

}  // namespace

Frame::Frame(uint64_t phy, uint8_t* vir, uint32_t width, uint32_t height, uint32_t stride, uint32_t stride_align,
             uint32_t plane_align, FRAME_TYPE_E type, uint64_t time_stamp, bool cached)
    : stride_align_(stride_align), width_(width), height_(height), frame_type_(type), time_stamp_(time_stamp),
      cached_(cached) {
  if (type == FRAME_TYPE_YUV420P && plane_align != 0) {
    uint64_t y_size = AlignUp64(static_cast<uint64_t>(stride) * height, plane_align);
    uint32_t uv_stride = AlignUp(width / 2, stride_align);
    if (stride_align == 0) uv_stride = 0;
    uint64_t u_size = AlignUp64(static_cast<uint64_t>(uv_stride) * height / 2, plane_align);
    uint64_t offsets[3] = {0, y_size, y_size + u_size};
    uint32_t strides[3] = {stride, uv_stride, uv_stride};
    for (int i = 0; i < 3; ++i) {
      phy_addr_[i] = phy + offsets[i];
      vir_addr_[i] = vir ? vir + offsets[i] : nullptr;
      stride_[i] = strides[i];
      plane_align_[i] = plane_align;
    }
    return;
  }
  int planes = PlaneCount(type);
  if (planes == 0) {
    ALG_ERROR("Frame unknow frame_type %d", static_cast<int>(type));
    planes = 1;
  }
  for (int i = 0; i < 3; ++i) {
    stride_[i] = stride;
    plane_align_[i] = plane_align;
    if (i < planes) {
      uint64_t off = static_cast<uint64_t>(stride) * i * height;
      phy_addr_[i] = phy + off;
      vir_addr_[i] = vir ? vir + off : nullptr;
    }
  }
}

Frame::Frame(const uint64_t phys[3], uint8_t* const virs[3], uint32_t width, uint32_t height, uint32_t stride,
             uint32_t stride_align, uint32_t plane_align, FRAME_TYPE_E type, uint64_t time_stamp, bool cached)
    : stride_align_(stride_align), width_(width), height_(height), frame_type_(type), time_stamp_(time_stamp),
      cached_(cached) {
  for (int i = 0; i < 3; ++i) {
    phy_addr_[i] = phys ? phys[i] : 0;
    vir_addr_[i] = virs ? virs[i] : nullptr;
    stride_[i] = stride;
    plane_align_[i] = plane_align;
  }
  if (type == FRAME_TYPE_YUV420P) stride_[1] = stride_[2] = stride_align ? AlignUp(width / 2, stride_align) : 0;
}

bool Frame::Fflush() {
  ALG_DEBUG("current Frame not support Flush");
  return false;
}

std::shared_ptr<Frame> Frame::InitAutoHwFrame(int width, int height, FRAME_TYPE_E type, uint64_t time_stamp,
                                              int stride_align, int plane_align) {
  return MmaFrame::InitMmaFrame(width, height, type, time_stamp, stride_align, plane_align);
}

std::shared_ptr<Frame> Frame::InitShellHwFrame(const uint64_t phys[3], uint8_t* const virs[3], uint32_t width,
                                               uint32_t height, uint32_t stride, FRAME_TYPE_E type,
                                               uint64_t time_stamp, uint32_t stride_align, uint32_t plane_align) {
  std::shared_ptr<Frame> f;
  try {
    f = std::make_shared<ShellFrame>(phys, virs, width, height, stride, stride_align, plane_align, type, time_stamp);
  } catch (const std::bad_alloc&) {
  }
  if (!f) ALG_ERROR("create mmz_frame ptr failed");
  return f;
}

std::string Frame::ToString() const {
  std::string s;
  char buf[160];
  for (int i = 0; i < 3; ++i) {
    snprintf(buf, sizeof(buf), "%d[phy:%p,vir:%p,std:%u],", i, reinterpret_cast<void*>(static_cast<uintptr_t>(phy_addr_[i])),
             static_cast<void*>(vir_addr_[i]), stride_[i]);
    s += buf;
  }
  snprintf(buf, sizeof(buf), "w,h(%d,%d),type(%d),time_stamp(%llu)", width_, height_, static_cast<int>(frame_type_),
           static_cast<unsigned long long>(time_stamp_));
  return s + buf;
}

cv::Rect Frame::WholeIfEmpty(cv::Rect roi) const {
  if (roi.width == 0 || roi.height == 0) return cv::Rect(0, 0, width_, height_);
  return roi;
}

cv::Mat Frame::YToCvMat(cv::Rect roi) const {
  if (frame_type_ != FRAME_TYPE_YUV420P && frame_type_ != FRAME_TYPE_YUV420SP) {
    ALG_ERROR("YToCvMat only support  FRAME_TYPE_YUV420SP!, cur %d", static_cast<int>(frame_type_));
    return cv::Mat();
  }
  roi = WholeIfEmpty(roi);
  // A view must not reach outside the plane.
  if (!Inside(roi, width_, height_) || !vir_addr_[0]) {
    ALG_ERROR("YToCvMat roi (%d, %d, %d, %d) outside %ux%u", roi.x, roi.y, roi.width, roi.height, width_, height_);
    return cv::Mat();
  }
  return cv::Mat(roi.height, roi.width, CV_8UC1, vir_addr_[0] + static_cast<size_t>(roi.y) * stride_[0] + roi.x,
                 stride_[0]);
}

cv::Mat Frame::UVToMat(cv::Rect roi) const {
  if (frame_type_ != FRAME_TYPE_YUV420SP) {
    ALG_ERROR("UVToMat only support  FRAME_TYPE_YUV420SP!, cur %d", static_cast<int>(frame_type_));
    return cv::Mat();
  }
  roi = WholeIfEmpty(roi);
  if (!Inside(roi, width_, height_) || !vir_addr_[1]) {
    ALG_ERROR("UVToMat roi (%d, %d, %d, %d) outside %ux%u", roi.x, roi.y, roi.width, roi.height, width_, height_);
    return cv::Mat();
  }
  return cv::Mat(roi.height / 2, roi.width / 2, CV_8UC2,
                 vir_addr_[1] + (roi.x / 2) * 2 + static_cast<size_t>(roi.y / 2) * stride_[1], stride_[1]);
}

namespace {
cv::Mat QuarterPlane(const Frame& f, int plane, cv::Rect roi, const char* name) {
  if (f.frame_type_ != FRAME_TYPE_YUV420P) {
    ALG_ERROR("%s only support  FRAME_TYPE_YUV420P!, cur %d", name, static_cast<int>(f.frame_type_));
    return cv::Mat();
  }
  if (!Inside(roi, f.width_, f.height_) || !f.vir_addr_[plane]) {
    ALG_ERROR("%s roi (%d, %d, %d, %d) outside %ux%u", name, roi.x, roi.y, roi.width, roi.height, f.width_, f.height_);
    return cv::Mat();
  }
  return cv::Mat(roi.height / 2, roi.width / 2, CV_8UC1,
                 f.vir_addr_[plane] + roi.x / 2 + static_cast<size_t>(roi.y / 2) * f.stride_[plane], f.stride_[plane]);
}
}  // namespace

cv::Mat Frame::UToMat(cv::Rect roi) const { return QuarterPlane(*this, 1, WholeIfEmpty(roi), "UToMat"); }
cv::Mat Frame::VToMat(cv::Rect roi) const { return QuarterPlane(*this, 2, WholeIfEmpty(roi), "VToMat"); }

cv::Mat Frame::BGRToMat(cv::Rect roi) const {
  roi = WholeIfEmpty(roi);
  if (frame_type_ != FRAME_TYPE_U8C3_PLANAR_BGR && frame_type_ != FRAME_TYPE_U8C3_PACKAGE) {
    ALG_ERROR("BGRToMat only support  FRAME_TYPE_U8C3_PLANAR_BGR or FRAME_TYPE_U8C3_PACKAGE!, cur %d",
              static_cast<int>(frame_type_));
    return cv::Mat();
  }
  if (!Inside(roi, width_, height_) || !vir_addr_[0]) return cv::Mat();
  if (frame_type_ == FRAME_TYPE_U8C3_PACKAGE)
    return cv::Mat(height_, width_, CV_8UC3, vir_addr_[0], static_cast<size_t>(width_) * 3)(roi);
  std::vector<cv::Mat> planes;
  for (int i = 0; i < 3; ++i) {
    if (!vir_addr_[i]) return cv::Mat();
    planes.push_back(cv::Mat(height_, width_, CV_8UC1, vir_addr_[i])(roi));
  }
  cv::Mat out;
  cv::merge(planes, out);
  return out;
}

cv::Mat Frame::YUVToBgrMat(bool to_rgb, cv::Rect roi) const {
  if (frame_type_ == FRAME_TYPE_YUV420SP) {
    cv::Mat y = YToCvMat(roi), uv = UVToMat(roi);
    if (y.empty() || uv.empty()) return cv::Mat();
    std::vector<cv::Mat> ch;
    cv::split(uv, ch);
    cv::Mat u, v, yuv, out;
    cv::resize(ch[0], u, y.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(ch[1], v, y.size(), 0, 0, cv::INTER_LINEAR);
    cv::merge(std::vector<cv::Mat>{y, u, v}, yuv);
    cv::cvtColor(yuv, out, to_rgb ? cv::COLOR_YUV2RGB : cv::COLOR_YUV2BGR);
    return out;
  }
  if (frame_type_ == FRAME_TYPE_YUV420P) {
    roi = WholeIfEmpty(roi);
    cv::Mat y = YToCvMat(), u = UToMat(), v = VToMat();
    if (y.empty() || u.empty() || v.empty() || !Inside(roi, width_, height_)) return cv::Mat();
    int w = width_, h = height_;
    cv::Mat i420 = cv::Mat::zeros(h * 3 / 2, w, CV_8UC1);
    y.copyTo(i420.rowRange(0, h));
    u.copyTo(cv::Mat(h / 2, w / 2, CV_8UC1, i420.data + w * h));
    v.copyTo(cv::Mat(h / 2, w / 2, CV_8UC1, i420.data + w * h * 5 / 4));
    cv::Mat out;
    cv::cvtColor(i420, out, cv::COLOR_YUV2BGR_I420);
    return roi == cv::Rect(0, 0, w, h) ? out : out(roi).clone();
  }
  ALG_ERROR("UVToMat only support  FRAME_TYPE_YUV420SP and FRAME_TYPE_YUV420P!, cur %d", static_cast<int>(frame_type_));
  return cv::Mat();
}

std::string Frame::NfsrootPath(const std::string& name, const std::string& dir) const {
  return dir + "/" + name + std::to_string(stride_[0]) + "x" + std::to_string(height_) + ".yuv";
}

void Frame::SaveToNfsroot(const std::string& name, const std::string& dir) const {
  if (frame_type_ != FRAME_TYPE_YUV420SP && frame_type_ != FRAME_TYPE_U8C1) {
    ALG_WARN("SaveFrameToNfsroot failed, current frame type not support %d", static_cast<int>(frame_type_));
    return;
  }
  FILE* f = fopen(NfsrootPath(name, dir).c_str(), "wb");
  if (!f) return;
  fwrite(vir_addr_[0], 1, static_cast<size_t>(stride_[0]) * height_, f);
  if (frame_type_ == FRAME_TYPE_YUV420SP) fwrite(vir_addr_[1], 1, static_cast<size_t>(stride_[1]) * height_ / 2, f);
  fclose(f);
}

void Frame::LoadFromNfsroot(const std::string& name, const std::string& dir) {
  if (frame_type_ != FRAME_TYPE_YUV420SP) {
    ALG_WARN("LoadFromNfsroot failed, support FRAME_TYPE_YUV420SP(1), current frame type %d", static_cast<int>(frame_type_));
    return;
  }
  FILE* f = fopen(NfsrootPath(name, dir).c_str(), "rb");
  if (!f) return;
  size_t y_len = static_cast<size_t>(stride_[0]) * height_;
  size_t uv_len = static_cast<size_t>(stride_[1]) * height_ / 2;
  size_t want = static_cast<size_t>(height_) * stride_[0] + static_cast<size_t>(height_) * stride_[1] / 2;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size < 0 || static_cast<size_t>(size) != want) {
    ALG_WARN("provided buffer size mismatched");
    fclose(f);
    return;
  }
  rewind(f);
  std::vector<uint8_t> scratch(want);
  size_t got = fread(scratch.data(), 1, want, f);
  fclose(f);
  if (got != want) {
    ALG_WARN("provided buffer size mismatched");
    return;
  }
  memcpy(vir_addr_[0], scratch.data(), y_len);
  memcpy(vir_addr_[1], scratch.data() + y_len, uv_len);
}

HwFrame::HwFrame(uint64_t phy, uint8_t* vir, uint32_t width, uint32_t height, uint32_t stride, uint32_t stride_align,
                 uint32_t plane_align, FRAME_TYPE_E type, uint64_t time_stamp)
    : Frame(phy, vir, width, height, stride, stride_align, plane_align, type, time_stamp, true) {}

HwFrame::HwFrame(const uint64_t phys[3], uint8_t* const virs[3], uint32_t width, uint32_t height, uint32_t stride,
                 uint32_t stride_align, uint32_t plane_align, FRAME_TYPE_E type, uint64_t time_stamp)
    : Frame(phys, virs, width, height, stride, stride_align, plane_align, type, time_stamp, true) {}

bool HwFrame::Fflush() {
  if (!cached_) return true;
  uint64_t plane = static_cast<uint64_t>(stride_[0]) * height_;
  uint64_t len;
  switch (frame_type_) {
    case FRAME_TYPE_YUV420SP: len = plane * 3 / 2; break;
    case FRAME_TYPE_U8C3_PACKAGE: len = plane * 3; break;
    default:
      ALG_ERROR("Fflush not support current frame_type %d", static_cast<int>(frame_type_));
      // The rest of the frame's own bytes: its planes as laid out by kind.
      len = frame_type_ == FRAME_TYPE_U8C1 ? plane
            : frame_type_ == FRAME_TYPE_YUV420P ? plane * 3 / 2
                                                : plane * 3;
      break;
  }
  len = AlignUp64(len, kMmaPageSize);
  MI_S32 ret = MI_SYS_FlushInvCache(vir_addr_[0], static_cast<MI_U32>(len));
  if (ret != MI_SUCCESS) {
    ALG_WARN("MI_SYS_FlushInvCache return failed 0x%X vir_addr_[0] %p, flush_size:%d, stride_[0] %d, height %d",
             static_cast<unsigned>(ret), static_cast<void*>(vir_addr_[0]), static_cast<int>(len), stride_[0], height_);
    return false;
  }
  ALG_INFO("MI_SYS_FlushInvCache %d %d", stride_[0], height_);
  return true;
}

MI_IVE_Image_t HwFrame::To_MI_IVE_IMAGE() const { return FrameToIveImage(*this); }

MI_IVE_Image_t FrameToIveImage(const Frame& f) {
  MI_IVE_Image_t img{};
  switch (static_cast<int>(f.frame_type_)) {
    case FRAME_TYPE_YUV420SP: img.type = MI_IVE_IMAGE_YUV420SP; break;
    case FRAME_TYPE_U8C3_PLANAR_RGB:
    case 5:
    case 6:
    case FRAME_TYPE_U8C3_PLANAR_BGR: img.type = MI_IVE_IMAGE_U8C3_PLANAR; break;
    case FRAME_TYPE_U8C1: img.type = MI_IVE_IMAGE_U8C1; break;
    default:
      ALG_WARN("current frame_type %d not supported!!", static_cast<int>(f.frame_type_));
      return MI_IVE_Image_t{};
  }
  for (int i = 0; i < 3; ++i) {
    img.phy[i] = f.phy_addr_[i];
    img.vir[i] = f.vir_addr_[i];
    img.stride[i] = static_cast<MI_U16>(f.stride_[i]);
  }
  img.width = static_cast<MI_U16>(f.width_);
  img.height = static_cast<MI_U16>(f.height_);
  return img;
}

MI_SYS_FrameData_t HwFrame::To_MI_SYS_IMAGE() const {
  MI_SYS_FrameData_t d{};
  if (frame_type_ == FRAME_TYPE_YUV420SP) {
    d.format = MI_SYS_PIXEL_NV12;
  } else if (frame_type_ == FRAME_TYPE_U8C1) {
    d.format = MI_SYS_PIXEL_I8;
  } else {
    ALG_WARN("current frame_type %d not supported!!", static_cast<int>(frame_type_));
    return d;
  }
  d.width = static_cast<MI_U16>(width_);
  d.height = static_cast<MI_U16>(height_);
  for (int i = 0; i < 3; ++i) {
    d.vir[i] = vir_addr_[i];
    d.phy[i] = phy_addr_[i];
    d.stride[i] = stride_[i];
  }
  return d;
}

ShellFrame::ShellFrame(const uint64_t phys[3], uint8_t* const virs[3], uint32_t width, uint32_t height,
                       uint32_t stride, uint32_t stride_align, uint32_t plane_align, FRAME_TYPE_E type,
                       uint64_t time_stamp)
    : HwFrame(phys, virs, width, height, stride, stride_align, plane_align, type, time_stamp) {}

MmaFrame::MmaFrame(uint64_t phy, uint8_t* vir, uint32_t width, uint32_t height, uint32_t stride,
                   uint32_t stride_align, uint32_t plane_align, FRAME_TYPE_E type, int alloc_size, uint64_t time_stamp)
    : HwFrame(phy, vir, width, height, stride, stride_align, plane_align, type, time_stamp), alloc_size_(alloc_size) {}

MmaFrame::~MmaFrame() {
  MI_S32 ret = MI_SYS_Munmap(vir_addr_[0], static_cast<MI_U32>(alloc_size_));
  if (ret != MI_SUCCESS)
    ALG_WARN("MI_SYS_Munmap failed 0x%X, vir_addr_[0]: %p, alloc_size_: %d", static_cast<unsigned>(ret),
             static_cast<void*>(vir_addr_[0]), alloc_size_);
  ALG_DEBUG("MI_SYS_MMA_Free, phy_addr:%llu timestamp:%llu", static_cast<unsigned long long>(phy_addr_[0]),
            static_cast<unsigned long long>(time_stamp_));
  ret = MI_SYS_MMA_Free(phy_addr_[0]);
  if (ret != MI_SUCCESS)
    ALG_WARN("MI_SYS_MMA_Free failed 0x%X, phy_addr_[0]: %p", static_cast<unsigned>(ret),
             reinterpret_cast<void*>(static_cast<uintptr_t>(phy_addr_[0])));
}

void MmaFrame::GetFrameTypeAllocInfo(uint32_t width, uint32_t height, FRAME_TYPE_E type, int& stride, int& size) {
  uint64_t s = AlignUp(width, kMmaStrideAlign);
  uint64_t plane = s * height, total;
  switch (type) {
    case FRAME_TYPE_YUV420SP: total = plane * 3 / 2; break;
    case FRAME_TYPE_U8C3_PLANAR_RGB:
    case FRAME_TYPE_U8C3_PACKAGE:
    case FRAME_TYPE_U8C3_PLANAR_BGR: total = plane * 3; break;
    case FRAME_TYPE_U8C1: total = plane; break;
    default:
      stride = -1;
      size = -1;
      return;
  }
  total = AlignUp64(total, kMmaPageSize);
  if (total > static_cast<uint64_t>(INT32_MAX)) {  // no block of that size can be asked for
    stride = -1;
    size = -1;
    return;
  }
  stride = static_cast<int>(s);
  size = static_cast<int>(total);
}

std::shared_ptr<MmaFrame> MmaFrame::InitMmaFrame(int width, int height, FRAME_TYPE_E type, uint64_t time_stamp,
                                                 int stride_align, int plane_align) {
  int stride = -1, size = -1;
  if (width > 0 && height > 0) GetFrameTypeAllocInfo(width, height, type, stride, size);
  if (size < 0) {
    ALG_WARN("GetFrameTypeAllocSize unknow frame_type:%d", static_cast<int>(type));
    return nullptr;
  }
  MI_PHY phy = 0;
  ALG_INFO("before MI_SYS_MMA_Alloc . u32BlkSize: %d phyAddr : llu\n", size);
  MI_S32 ret = MI_SYS_MMA_Alloc(nullptr, static_cast<MI_U32>(size), &phy);
  ALG_ERROR("MI_SYS_MMA_Alloc size:%d phy_addr:%llu", size, static_cast<unsigned long long>(phy));
  if (ret != MI_SUCCESS) {
    ALG_WARN("MI_SYS_MMA_Alloc failed return 0x%X", static_cast<unsigned>(ret));
    return nullptr;
  }
  bool cached = static_cast<uint32_t>(width) > kSmallFrameSide || static_cast<uint32_t>(height) > kSmallFrameSide;
  void* vir = nullptr;
  ret = MI_SYS_Mmap(phy, static_cast<MI_U32>(size), &vir, cached);
  if (ret != MI_SUCCESS) {
    ALG_WARN("MI_SYS_Mmap failed return 0x%X", static_cast<unsigned>(ret));
    MI_S32 r2 = MI_SYS_MMA_Free(phy);
    if (r2 != MI_SUCCESS) ALG_WARN("MI_SYS_MMA_Free failed return 0x%X", static_cast<unsigned>(r2));
    return nullptr;
  }
  std::shared_ptr<MmaFrame> f;
  try {
    f = std::make_shared<MmaFrame>(phy, static_cast<uint8_t*>(vir), width, height, stride, stride_align, plane_align,
                                   type, size, time_stamp);
  } catch (const std::bad_alloc&) {
    MI_SYS_Munmap(vir, static_cast<MI_U32>(size));
    MI_SYS_MMA_Free(phy);
    return nullptr;
  }
  f->cached_ = cached;
  return f;
}

}  // namespace qvas
