#include "sys/hw/qv_ive.h"

#include <algorithm>
#include <cstdio>

#include "sys/common/alg_mod_log.h"

namespace {

bool IsKind(const hiIVE_IMAGE_S* img, int32_t kind) { return img && img->enType == kind; }

void Advance(hiIVE_IMAGE_S& img, int plane, uint64_t by) {
  img.u64PhyAddr[plane] += by;
  img.u64VirAddr[plane] += by;
}

}  // namespace

int QvIveCscImg(hiIVE_IMAGE_S*, hiIVE_IMAGE_S*, hiIVE_CSC_MODE_E) { return 0; }
int QvIveCscImgBatched(hiIVE_IMAGE_S*, hiIVE_IMAGE_S*, int, hiIVE_CSC_MODE_E) { return 0; }

int QvIveCvtColor(hiIVE_IMAGE_S* src, hiIVE_IMAGE_S* dst, _QV_CVT_MODE_E mode) {
  if (!src || !dst) return -1;
  const bool ok = (src->enType == IVE_IMAGE_TYPE_YUV420SP &&
                   (dst->enType == IVE_IMAGE_TYPE_U8C3_PLANAR || dst->enType == IVE_IMAGE_TYPE_U8C3_PACKAGE) &&
                   mode == QV_CVT_YUV2RGB) ||
                  (src->enType == IVE_IMAGE_TYPE_U8C3_PLANAR && dst->enType == IVE_IMAGE_TYPE_YUV420SP &&
                   mode == QV_CVT_RGB2YUV);
  if (!ok) {
    ALG_TRACE(3, "QvIveCvtColor Input image type is invalid : src %d dst %d mode %d\n", src->enType, dst->enType,
              mode);
    return -1;
  }
  if (dst->u64PhyAddr[0] == 0 || dst->u64VirAddr[0] == 0) {
    ALG_TRACE(3, "Output address is NULL\n");
    return -1;
  }
  return QvIveCscImg(src, dst, mode);
}

int QvIveCvtColorBatched(hiIVE_IMAGE_S* src, hiIVE_IMAGE_S* dst, int count, _QV_CVT_MODE_E mode) {
  if (!src || !dst) return -1;
  const bool ok = (src->enType == IVE_IMAGE_TYPE_YUV420SP && dst->enType == IVE_IMAGE_TYPE_U8C3_PLANAR &&
                   mode == QV_CVT_YUV2RGB) ||
                  (src->enType == IVE_IMAGE_TYPE_U8C3_PLANAR && dst->enType == IVE_IMAGE_TYPE_YUV420SP &&
                   mode == QV_CVT_RGB2YUV);
  if (!ok) {
    printf("QvIveCvtColorBatched Input image type is invalid %d\n", src->enType);
    return -1;
  }
  if (dst->u64PhyAddr[0] == 0 || dst->u64VirAddr[0] == 0) {
    printf("Output address is NULL");
    return -1;
  }
  if (count <= 0) return -1;
  return QvIveCscImgBatched(src, dst, count, mode);
}

int QvIveResize(hiIVE_IMAGE_S*, hiIVE_IMAGE_S*, hiIVE_MEM_INFO_S*) { return 0; }

void IveResizeRoiImage(const hiIVE_IMAGE_S& src, const int* roi, hiIVE_IMAGE_S& out) {
  auto round16 = [](int v) {
    const int rem = v % 16;
    return rem <= 8 ? v - rem : v - rem + 16;
  };
  const int left = round16(roi[0]), right = round16(roi[2]);
  int height = roi[3] - roi[1];
  if (height % 2) height -= 1;
  out = src;
  out.enType = IVE_IMAGE_TYPE_U8C3_PLANAR;
  out.u32Width = static_cast<uint32_t>(right - left);
  out.u32Height = static_cast<uint32_t>(height);
  const uint64_t by = static_cast<uint64_t>(left) + static_cast<uint64_t>(roi[1]) * src.u32Stride[0];
  for (int p = 0; p < 3; ++p) Advance(out, p, by);
}

int QvIveResizeRoi(hiIVE_IMAGE_S* src, const int* roi, hiIVE_IMAGE_S* dst, hiIVE_MEM_INFO_S* mem) {
  if (!src || !roi) return -1;
  hiIVE_IMAGE_S img;
  IveResizeRoiImage(*src, roi, img);
  return QvIveResize(&img, dst, mem);
}

int QvVgsResize(hiIVE_IMAGE_S* src, hiIVE_IMAGE_S* dst, int, hiMOD_ID_E) {
  if (!IsKind(src, IVE_IMAGE_TYPE_YUV420SP) || !IsKind(dst, IVE_IMAGE_TYPE_YUV420SP)) {
    ALG_TRACE(3, "QvVgsResize single Input image type is invalid %d %d\n", src ? src->enType : -1,
              dst ? dst->enType : -1);
    return -1;
  }
  return 0;
}

int QvVgsResize(hiVIDEO_FRAME_INFO_S*, hiIVE_IMAGE_S*, int) { return 0; }

void VgsResizeRoiImage(const hiIVE_IMAGE_S& src, const int* roi, hiIVE_IMAGE_S& out) {
  const int left = roi[0] & ~1, top = roi[1] & ~1;
  out = src;
  out.enType = IVE_IMAGE_TYPE_YUV420SP;
  out.u32Width = static_cast<uint32_t>((roi[2] - left) & ~3);
  out.u32Height = static_cast<uint32_t>((roi[3] - top) & ~3);
  Advance(out, 0, static_cast<uint64_t>(left) + static_cast<uint64_t>(top) * src.u32Stride[0]);
  Advance(out, 1, static_cast<uint64_t>(left) + static_cast<uint64_t>(top / 2) * src.u32Stride[0]);
}

int QvVgsResizeRoi(hiIVE_IMAGE_S* src, const int* roi, hiIVE_IMAGE_S* dst) {
  if (!src || !roi) return -1;
  hiIVE_IMAGE_S img;
  VgsResizeRoiImage(*src, roi, img);
  return QvVgsResize(&img, dst, 1, 30);
}

int QvVgsResizeRoiBatched(hiIVE_IMAGE_S* src, hiIVE_IMAGE_S* rois_out, const int* rois, unsigned step, int count,
                          hiIVE_IMAGE_S* dst) {
  if (count <= 0 || !src || !rois_out || !rois) return -1;
  for (int i = 0; i < count; ++i) VgsResizeRoiImage(*src, rois + static_cast<size_t>(i) * step, rois_out[i]);
  return QvVgsResize(rois_out, dst, count, 30);
}

int QvIveDmaCopySeriesByVir(void*, void*, int, int) { return 0; }

int QvIveDmaCopySeriesByPhy(uint64_t src, uint64_t dst, int width, int height) {
  if (src == 0 || dst == 0) {
    ALG_TRACE(2, "dst or src is nullptr");
    return -1;
  }
  if (width <= 0 || height <= 0 || width % 16 != 0 || height % 2 != 0 || width > kIveDmaMaxW ||
      height > kIveDmaMaxH) {
    ALG_TRACE(2, "QvIveDmaCopySeries Not Support %d %d\n", width, height);
    return -1;
  }
  int64_t remain = static_cast<int64_t>(width) * height;
  const int64_t block = static_cast<int64_t>(kIveDmaBlockW) * kIveDmaBlockH;
  while (remain > 0) {
    if (remain < block) {
      int n = 0;
      for (int w = kIveDmaBlockW; w >= 16; w -= 16) {
        if (remain % w == 0) {
          n = w;
          break;
        }
      }
      if (n == 0) {
        ALG_TRACE(2, "QvIveDmaCopySeries unknow error");
        return -1;
      }
      const int64_t rows = std::min<int64_t>(remain / n, kIveDmaBlockH);
      remain -= rows * n;
    } else {
      remain -= block;
    }
  }
  return 0;
}

int QvIveDmaCopyStride(void*, void*, int, int, int, int) { return 0; }

int QvIveDmaCopyImg(hiIVE_IMAGE_S* src, hiIVE_IMAGE_S* dst) {
  if (!src || !dst) return -1;
  const int k = src->enType;
  if (k != IVE_IMAGE_TYPE_U8C1 && k != IVE_IMAGE_TYPE_YUV420SP && k != IVE_IMAGE_TYPE_U8C3_PLANAR) return -1;
  if (src->u32Width != dst->u32Width || src->u32Height != dst->u32Height || k != dst->enType) return -1;
  return 0;
}

int QvIveCropImg(hiIVE_IMAGE_S* src, QvRoi* roi, hiIVE_IMAGE_S* dst) {
  const bool kind_ok = src && (src->enType == IVE_IMAGE_TYPE_U8C3_PLANAR || src->enType == IVE_IMAGE_TYPE_YUV420SP ||
                               src->enType == IVE_IMAGE_TYPE_U8C1);
  if (!kind_ok || !roi || !dst || roi->left < 0 || roi->top < 0 || roi->right > static_cast<int>(src->u32Width) ||
      roi->bottom > static_cast<int>(src->u32Height) || roi->left % 16 != 0 || roi->right % 16 != 0 ||
      (roi->bottom - roi->top) % 2 != 0) {
    ALG_TRACE(2, "QvIveCropImg input data is error");
    return -1;
  }
  hiIVE_IMAGE_S crop = *src;
  crop.u32Width = static_cast<uint32_t>(roi->right - roi->left);
  crop.u32Height = static_cast<uint32_t>(roi->bottom - roi->top);
  const uint64_t by0 = static_cast<uint64_t>(roi->left) + static_cast<uint64_t>(roi->top) * src->u32Stride[0];
  if (src->enType == IVE_IMAGE_TYPE_YUV420SP) {
    Advance(crop, 0, by0);
    Advance(crop, 1, static_cast<uint64_t>(roi->left) + static_cast<uint64_t>(roi->top / 2) * src->u32Stride[0]);
  } else {
    for (int p = 0; p < 3; ++p) Advance(crop, p, by0);
  }
  dst->enType = crop.enType;
  dst->u32Width = crop.u32Width;
  dst->u32Height = crop.u32Height;
  const uint64_t plane = static_cast<uint64_t>(crop.u32Width) * crop.u32Height;
  for (int p = 0; p < 3; ++p) {
    dst->u32Stride[p] = crop.u32Width;
    if (p > 0) {
      dst->u64PhyAddr[p] = dst->u64PhyAddr[0] + plane * p;
      dst->u64VirAddr[p] = dst->u64VirAddr[0] + plane * p;
    }
  }
  if (crop.u32Width <= static_cast<uint32_t>(kIveCropCopyMaxW) && crop.u32Height <= static_cast<uint32_t>(kIveCropCopyMaxH))
    return QvIveDmaCopyImg(&crop, dst);
  return QvVgsResize(&crop, dst, 1, 30);
}

int QvIveDmaSet(hiIVE_IMAGE_S*, uint64_t) { return 0; }
