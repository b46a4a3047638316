// An image of up to three planes in media memory, mapped into the process. Always held by a
// std::shared_ptr; MmaFrame owns its memory, ShellFrame wraps someone else's (the host's).
#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

#include "mi/mi_ive.h"
#include "mi/mi_sys.h"

namespace qvas {

// Pixel kinds.
enum FRAME_TYPE_E : int32_t {
  FRAME_TYPE_YUV420P = 0,             // Y, then U and V at half width and height
  FRAME_TYPE_YUV420SP = 1,            // Y, then interleaved U,V at half height
  FRAME_TYPE_U8C3_PLANAR_RGB = 2,     // R, G, B planes
  FRAME_TYPE_U8C3_PACKAGE = 3,        // packed B, G, R bytes in plane 0
  FRAME_TYPE_U8C1 = 4,                // one 8-bit plane
  FRAME_TYPE_U8C3_PLANAR_BGR = 7,     // B, G, R planes
};

// Side up to which frames are small: mapped uncached, scaled on the CPU.
constexpr uint32_t kSmallFrameSide = 128;
// Rows of every MMA frame are a multiple of this many bytes.
constexpr uint32_t kMmaStrideAlign = 16;
// MMA blocks and cache flushes come in whole pages.
constexpr uint32_t kMmaPageSize = 4096;

class Frame {
 public:
  // One contiguous buffer; the planes are placed after each other (see frame.cpp).
  Frame(uint64_t phy, uint8_t* vir, uint32_t width, uint32_t height, uint32_t stride, uint32_t stride_align,
        uint32_t plane_align, FRAME_TYPE_E type, uint64_t time_stamp, bool cached);
  // Three given planes.
  Frame(const uint64_t phys[3], uint8_t* const virs[3], uint32_t width, uint32_t height, uint32_t stride,
        uint32_t stride_align, uint32_t plane_align, FRAME_TYPE_E type, uint64_t time_stamp, bool cached);
  virtual ~Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Makes CPU writes visible to the hardware. A plain frame cannot: false.
  virtual bool Fflush();

  // A new MMA frame (empty on failure).
  static std::shared_ptr<Frame> InitAutoHwFrame(int width, int height, FRAME_TYPE_E type, uint64_t time_stamp,
                                                int stride_align, int plane_align);
  // A shell over planes someone else owns (empty on failure).
  static std::shared_ptr<Frame> InitShellHwFrame(const uint64_t phys[3], uint8_t* const virs[3], uint32_t width,
                                                 uint32_t height, uint32_t stride, FRAME_TYPE_E type,
                                                 uint64_t time_stamp, uint32_t stride_align, uint32_t plane_align);

  std::string ToString() const;

  // Views without copies; a roi of zero width or height means the whole frame. Wrong kinds
  // give an empty matrix.
  cv::Mat YToCvMat(cv::Rect roi = cv::Rect()) const;
  cv::Mat UVToMat(cv::Rect roi = cv::Rect()) const;
  cv::Mat UToMat(cv::Rect roi = cv::Rect()) const;
  cv::Mat VToMat(cv::Rect roi = cv::Rect()) const;
  // New matrices.
  cv::Mat BGRToMat(cv::Rect roi = cv::Rect()) const;
  cv::Mat YUVToBgrMat(bool to_rgb, cv::Rect roi = cv::Rect()) const;

  // Debug dump to and from dir/<name><stride>x<height>.yuv.
  void SaveToNfsroot(const std::string& name, const std::string& dir) const;
  void LoadFromNfsroot(const std::string& name, const std::string& dir);
  std::string NfsrootPath(const std::string& name, const std::string& dir) const;

  uint64_t phy_addr_[3] = {0, 0, 0};
  uint8_t* vir_addr_[3] = {nullptr, nullptr, nullptr};
  uint32_t stride_[3] = {0, 0, 0};
  uint32_t plane_align_[3] = {0, 0, 0};
  uint32_t stride_align_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  FRAME_TYPE_E frame_type_ = FRAME_TYPE_YUV420SP;
  uint64_t time_stamp_ = 0;
  bool cached_ = false;
  Json::Value ext_json_;
  // Kept alive with the frame on behalf of other modules; empty here.
  std::shared_ptr<void> ext_ref_[3];
  int32_t detect_seq_ = 0;

 protected:
  // The zero-roi rule of the views.
  cv::Rect WholeIfEmpty(cv::Rect roi) const;
};

class HwFrame : public Frame {
 public:
  HwFrame(uint64_t phy, uint8_t* vir, uint32_t width, uint32_t height, uint32_t stride, uint32_t stride_align,
          uint32_t plane_align, FRAME_TYPE_E type, uint64_t time_stamp);
  HwFrame(const uint64_t phys[3], uint8_t* const virs[3], uint32_t width, uint32_t height, uint32_t stride,
          uint32_t stride_align, uint32_t plane_align, FRAME_TYPE_E type, uint64_t time_stamp);

  bool Fflush() override;
  MI_IVE_Image_t To_MI_IVE_IMAGE() const;
  MI_SYS_FrameData_t To_MI_SYS_IMAGE() const;
};

class ShellFrame : public HwFrame {
 public:
  ShellFrame(const uint64_t phys[3], uint8_t* const virs[3], uint32_t width, uint32_t height, uint32_t stride,
             uint32_t stride_align, uint32_t plane_align, FRAME_TYPE_E type, uint64_t time_stamp);
};

class MmaFrame : public HwFrame {
 public:
  MmaFrame(uint64_t phy, uint8_t* vir, uint32_t width, uint32_t height, uint32_t stride, uint32_t stride_align,
           uint32_t plane_align, FRAME_TYPE_E type, int alloc_size, uint64_t time_stamp);
  ~MmaFrame() override;

  static std::shared_ptr<MmaFrame> InitMmaFrame(int width, int height, FRAME_TYPE_E type, uint64_t time_stamp,
                                                int stride_align, int plane_align);
  // Stride and block size of an allocation; (-1, -1) for a kind without an allocation rule.
  static void GetFrameTypeAllocInfo(uint32_t width, uint32_t height, FRAME_TYPE_E type, int& stride, int& size);

  int alloc_size_ = 0;
};

// The image-engine record of any frame (what HwFrame::To_MI_IVE_IMAGE gives).
MI_IVE_Image_t FrameToIveImage(const Frame& frame);

}  // namespace qvas
