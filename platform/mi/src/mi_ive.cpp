// Image engine of the media SDK stand-in: colour-space conversion on the CPU with OpenCV.
#include "mi/mi_ive.h"

#include <mutex>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "mi_internal.h"

using mi_internal::Format;

namespace {

struct Handles {
  std::mutex mu;  // guards `live`
  bool live[MI_IVE_MAX_HANDLE] = {};
};

Handles& GetHandles() {
  static Handles* h = new Handles;
  return *h;
}

bool HandleLive(MI_IVE_HANDLE h) {
  Handles& hs = GetHandles();
  std::lock_guard<std::mutex> lock(hs.mu);
  return h >= 0 && h < MI_IVE_MAX_HANDLE && hs.live[h];
}

// Plane `i` of an image as a matrix of `rows` x `cols` elements of `type`, over media memory.
bool Plane(const MI_IVE_Image_t& img, int i, int rows, int cols, int type, cv::Mat* out) {
  size_t elem = CV_ELEM_SIZE(type);
  if (img.stride[i] < cols * elem) return false;
  uint64_t len = static_cast<uint64_t>(img.stride[i]) * (rows - 1) + cols * elem;
  uint8_t* p = mi_internal::PhyToPtr(img.phy[i], len);
  if (!p) return false;
  *out = cv::Mat(rows, cols, type, p, img.stride[i]);
  return true;
}

MI_S32 Csc(const MI_IVE_Image_t& src, const MI_IVE_Image_t& dst, MI_IVE_CscMode_e mode) {
  int w = src.width, h = src.height;
  if (w < 2 || h < 2 || ((w | h) & 1) || dst.width != w || dst.height != h) return MI_ERR_ILLEGAL_PARAM;
  switch (mode) {
    case MI_IVE_CSC_YUV2RGB_PLANAR:
    case MI_IVE_CSC_YUV2BGR_PLANAR: {
      if (src.type != MI_IVE_IMAGE_YUV420SP || dst.type != MI_IVE_IMAGE_U8C3_PLANAR) return MI_ERR_NOT_SUPPORT;
      cv::Mat y, uv, p0, p1, p2;
      if (!Plane(src, 0, h, w, CV_8UC1, &y) || !Plane(src, 1, h / 2, w / 2, CV_8UC2, &uv) ||
          !Plane(dst, 0, h, w, CV_8UC1, &p0) || !Plane(dst, 1, h, w, CV_8UC1, &p1) ||
          !Plane(dst, 2, h, w, CV_8UC1, &p2))
        return MI_ERR_NOT_FOUND;
      cv::Mat colour;
      cv::cvtColorTwoPlane(y, uv, colour, mode == MI_IVE_CSC_YUV2RGB_PLANAR ? cv::COLOR_YUV2RGB_NV12
                                                                           : cv::COLOR_YUV2BGR_NV12);
      std::vector<cv::Mat> planes;
      cv::split(colour, planes);
      planes[0].copyTo(p0);
      planes[1].copyTo(p1);
      planes[2].copyTo(p2);
      return MI_SUCCESS;
    }
    case MI_IVE_CSC_RGB2YUV: {
      if (src.type != MI_IVE_IMAGE_U8C3_PLANAR || dst.type != MI_IVE_IMAGE_YUV420SP) return MI_ERR_NOT_SUPPORT;
      cv::Mat r, g, b, y, uv;
      if (!Plane(src, 0, h, w, CV_8UC1, &r) || !Plane(src, 1, h, w, CV_8UC1, &g) ||
          !Plane(src, 2, h, w, CV_8UC1, &b) || !Plane(dst, 0, h, w, CV_8UC1, &y) ||
          !Plane(dst, 1, h / 2, w / 2, CV_8UC2, &uv))
        return MI_ERR_NOT_FOUND;
      cv::Mat rgb, i420;
      cv::merge(std::vector<cv::Mat>{r, g, b}, rgb);
      cv::cvtColor(rgb, i420, cv::COLOR_RGB2YUV_I420);
      i420.rowRange(0, h).copyTo(y);
      cv::Mat u(h / 2, w / 2, CV_8UC1, i420.ptr(h));
      cv::Mat v(h / 2, w / 2, CV_8UC1, i420.ptr(h) + (w / 2) * (h / 2));
      cv::merge(std::vector<cv::Mat>{u, v}, uv);
      return MI_SUCCESS;
    }
  }
  return MI_ERR_NOT_SUPPORT;
}

}  // namespace

extern "C" {

MI_S32 MI_IVE_Create(MI_IVE_HANDLE handle) {
  MI_CALL_BEGIN("MI_IVE_Create", Format("handle=%d", handle));
  if (handle < 0 || handle >= MI_IVE_MAX_HANDLE) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  Handles& hs = GetHandles();
  std::lock_guard<std::mutex> lock(hs.mu);
  if (hs.live[handle]) return MI_CALL_END(MI_ERR_BUSY);
  hs.live[handle] = true;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_IVE_Destroy(MI_IVE_HANDLE handle) {
  MI_CALL_BEGIN("MI_IVE_Destroy", Format("handle=%d", handle));
  if (handle < 0 || handle >= MI_IVE_MAX_HANDLE) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  Handles& hs = GetHandles();
  std::lock_guard<std::mutex> lock(hs.mu);
  if (!hs.live[handle]) return MI_CALL_END(MI_ERR_UNEXIST);
  hs.live[handle] = false;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_IVE_Csc(MI_IVE_HANDLE handle, MI_IVE_Image_t* src, MI_IVE_Image_t* dst, MI_IVE_CscCtrl_t* ctrl,
                  MI_BOOL instant) {
  MI_CALL_BEGIN("MI_IVE_Csc", src && dst && ctrl
                                  ? Format("handle=%d mode=%d src=%d:%ux%u dst=%d:%ux%u instant=%d", handle,
                                           ctrl->mode, src->type, src->width, src->height, dst->type,
                                           dst->width, dst->height, instant ? 1 : 0)
                                  : std::string("null"));
  if (!src || !dst || !ctrl) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  if (!HandleLive(handle)) return MI_CALL_END(MI_ERR_UNEXIST);
  return MI_CALL_END(Csc(*src, *dst, ctrl->mode));
}

}  // extern "C"
