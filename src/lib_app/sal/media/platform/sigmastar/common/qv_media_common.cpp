#include "common/qv_media_common.h"

#include <cstdlib>
#include <cstring>

#include "common/sal_log.h"
#include "inner_common/inner_common.h"
#include "mi/mi_divp.h"
#include "mi/mi_sys.h"
#include "qv_sys/qv_sys.h"
#include "qves/singleton.h"

namespace SAL {
namespace {

// Smallest width the scaler writes.
constexpr uint32_t kMinScaleWidth = 64;
// Row alignment of the size check and of scaled output strides.
constexpr uint32_t kCheckAlign = 64;
constexpr uint32_t kStrideAlign = 16;
// Crop origins sit on whole 4:2:0 blocks.
constexpr uint32_t kCropOriginAlign = 16;

struct Reso {
  QV_RESO_TYPE code;
  uint32_t w, h;
};
constexpr Reso kResolutions[] = {
    {QV_RESO_QCIF, 176, 144},     {QV_RESO_QVGA, 320, 240},      {QV_RESO_CIF, 352, 288},
    {QV_RESO_360P, 640, 360},     {QV_RESO_VGA, 640, 480},       {QV_RESO_D1_PAL, 704, 576},
    {QV_RESO_D1, 720, 576},       {QV_RESO_720P, 1280, 720},     {QV_RESO_1080P, 1920, 1080},
    {QV_RESO_3M, 2304, 1296},     {QV_RESO_4M, 2560, 1440},      {QV_RESO_5M, 2592, 1944},
    {QV_RESO_4K, 3840, 2160},     {QV_RESO_360P_V, 360, 640},    {QV_RESO_D1_V, 576, 704},
    {QV_RESO_720P_V, 720, 1280},  {QV_RESO_1080P_V, 1080, 1920}, {QV_RESO_4K_V, 2160, 3840},
    {QV_RESO_2688, 2688, 1512},   {QV_RESO_2688_V, 1512, 2688},  {QV_RESO_2880, 2880, 1620},
    {QV_RESO_2880_V, 1620, 2880},
};

void* P(uint64_t phy) { return reinterpret_cast<void*>(static_cast<uintptr_t>(phy)); }

// The scaler's view of a descriptor; false when its format has no platform equivalent.
bool ToDirect(const QVVideoFrameInfo& f, MI_DIVP_DirectBuf_t* d) {
  memset(d, 0, sizeof(*d));
  if (ConvertPixelFormat(f.enPixelFormat, d->format) != 0) return false;
  d->width = f.width;
  d->height = f.height;
  for (int i = 0; i < 3; ++i) {
    d->phy[i] = f.phyAddr[i];
    d->stride[i] = f.stride[i];
  }
  return true;
}

// Describes a scaled or cropped NV picture of w x h at mem with stride s.
void DescribeScaled(const QVMediaMem& mem, QVPixelFormat fmt, uint32_t w, uint32_t h, uint32_t s,
                    QVVideoFrameInfo* dst) {
  memset(dst, 0, sizeof(*dst));
  dst->platform = kPlatformSigmastar;
  dst->poolId = -1;
  dst->enPixelFormat = fmt;
  dst->width = w;
  dst->height = h;
  dst->stride[0] = dst->stride[1] = s;
  dst->phyAddr[0] = mem.phyAddr;
  dst->phyAddr[1] = mem.phyAddr + static_cast<uint64_t>(h) * s;
  dst->virAddr[0] = mem.virAddr;
  dst->virAddr[1] = mem.virAddr ? static_cast<uint8_t*>(mem.virAddr) + static_cast<size_t>(h) * s : nullptr;
  dst->bufSize = h * s * 3 / 2;
}

int Stretch(const QVMediaMem& mem, const QVVideoFrameInfo& src, uint32_t w, uint32_t h, MI_SYS_WindowRect_t crop,
            QVVideoFrameInfo* dst, bool cropping) {
  uint32_t s = AlignUp(w, kStrideAlign);
  MI_DIVP_DirectBuf_t in, out;
  if (!ToDirect(src, &in)) return -1;
  out = in;
  out.width = w;
  out.height = h;
  out.stride[0] = out.stride[1] = s;
  out.stride[2] = 0;
  out.phy[0] = mem.phyAddr;
  out.phy[1] = mem.phyAddr + static_cast<uint64_t>(h) * s;
  out.phy[2] = 0;
  MI_S32 ret = MI_DIVP_StretchBuf(&in, &crop, &out);
  if (ret != MI_SUCCESS) {
    if (cropping) {
      SAL_ERR("%s, err: 0x%X", "MI_DIVP_StretchBuf", static_cast<unsigned>(ret));
    } else {
      SAL_ERR("MI_DIVP_StretchBuf Err %X", static_cast<unsigned>(ret));
    }
    return -1;
  }
  DescribeScaled(mem, src.enPixelFormat, w, h, s, dst);
  return 0;
}

}  // namespace

void DumpVideoFrame(const QVVideoFrameInfo* vframe) {
  if (!vframe) {
    SAL_INVALID("vframe", vframe);
    return;
  }
  SAL_INFO("video frame info dump:");
  SAL_INFO("platform: %d, pool id: %d, mod type: %d, size: [%d, %d]", vframe->platform, vframe->poolId,
           vframe->modType, vframe->width, vframe->height);
  SAL_INFO("phyAddr: [%p, %p, %p]", P(vframe->phyAddr[0]), P(vframe->phyAddr[1]), P(vframe->phyAddr[2]));
  SAL_INFO("virAddr: [%p, %p, %p]", vframe->virAddr[0], vframe->virAddr[1], vframe->virAddr[2]);
  SAL_INFO("stride: [%d, %d, %d], enPixelFormat: %d, u64PTS: %llu, u32TimeRef: %d", vframe->stride[0],
           vframe->stride[1], vframe->stride[2], vframe->enPixelFormat,
           static_cast<unsigned long long>(vframe->u64PTS), vframe->u32TimeRef);
}

int ExpandFrame(const QVMediaMem* mem, const QVVideoFrameInfo* src, QVVideoFrameInfo* dst, uint32_t rows,
                QVExpandPos pos) {
  if (!mem || !src || !dst) {
    SAL_ERR("invalid parameter");
    return -1;
  }
  if (pos == QV_EXPAND_NONE) {
    SAL_WARN("no need do expand");
    return -1;
  }
  if (pos != QV_EXPAND_TOP && pos != QV_EXPAND_BOTTOM) {
    SAL_ERR("invalid parameter");
    return -1;
  }
  const uint32_t s = AlignUp(src->width, kStrideAlign);
  const uint32_t h = src->height + rows;
  // The block copy below needs the source rows laid out as the result's, and room in mem.
  if (src->stride[0] != s || src->stride[1] != s || mem->size < static_cast<uint64_t>(s) * h * 3 / 2) {
    SAL_ERR("invalid parameter");
    return -1;
  }
  QVVideoFrameInfo out = *src;
  out.platform = kPlatformSigmastar;
  out.modType = kModTypeMemory;
  out.poolId = -1;
  out.bufHandle = 0;
  out.height = h;
  out.stride[0] = out.stride[1] = s;
  out.stride[2] = 0;
  out.phyAddr[0] = mem->phyAddr;
  out.phyAddr[1] = mem->phyAddr + static_cast<uint64_t>(s) * h;
  out.phyAddr[2] = 0;
  out.virAddr[0] = mem->virAddr;
  out.virAddr[1] = mem->virAddr ? static_cast<uint8_t*>(mem->virAddr) + static_cast<size_t>(s) * h : nullptr;
  out.virAddr[2] = nullptr;
  out.bufSize = s * h * 3 / 2;
  const uint64_t fill_y = static_cast<uint64_t>(rows) * s, fill_uv = fill_y / 2;
  const uint64_t pic_y = static_cast<uint64_t>(src->stride[0]) * src->height;
  const uint64_t pic_uv = static_cast<uint64_t>(src->stride[1]) * src->height / 2;
  const bool top = pos == QV_EXPAND_TOP;
  MI_S32 r;
  if (fill_y) {
    r = MI_SYS_MemsetPa(out.phyAddr[0] + (top ? 0 : pic_y), 0, static_cast<MI_U32>(fill_y));
    if (r != MI_SUCCESS) {
      SAL_ERR("MI_SYS_MemsetPa Y failed :0x%x, format :%d", static_cast<unsigned>(r), src->enPixelFormat);
      return -1;
    }
    r = MI_SYS_MemsetPa(out.phyAddr[1] + (top ? 0 : pic_uv), 0x80808080u, static_cast<MI_U32>(fill_uv));
    if (r != MI_SUCCESS) {
      SAL_ERR("MI_SYS_MemsetPa UV failed :0x%x, format :%d", static_cast<unsigned>(r), src->enPixelFormat);
      return -1;
    }
  }
  r = MI_SYS_MemcpyPa(out.phyAddr[0] + (top ? fill_y : 0), src->phyAddr[0], static_cast<MI_U32>(pic_y));
  if (r != MI_SUCCESS) {
    SAL_ERR("MI_SYS_MemcpyPa Y failed :0x%x, format :%d", static_cast<unsigned>(r), src->enPixelFormat);
    return -1;
  }
  r = MI_SYS_MemcpyPa(out.phyAddr[1] + (top ? fill_uv : 0), src->phyAddr[1], static_cast<MI_U32>(pic_uv));
  if (r != MI_SUCCESS) {
    SAL_ERR("MI_SYS_MemcpyPa UV failed :0x%x, format :%d", static_cast<unsigned>(r), src->enPixelFormat);
    return -1;
  }
  *dst = out;
  return 0;
}

int GenYUV420SPFrame(const QVMediaMem* mem, QVVideoFrameInfo* out, QVPixelFormat fmt, QVSize size) {
  if (!mem || !out) {
    SAL_ERR("invalid parameter");
    return -1;
  }
  if (fmt != QV_PIXEL_FORMAT_NV21 && fmt != QV_PIXEL_FORMAT_NV12) {
    SAL_ERR("unsupported pixel format");
    return -1;
  }
  uint32_t w = AlignUp(size.width, 8), h = AlignUp(size.height, 2), s = AlignUp(w, 32);
  SAL_INFO("align size from [%d, %d] to [%d, %d]", size.width, size.height, w, h);
  memset(out, 0, sizeof(*out));
  out->enPixelFormat = fmt;
  out->platform = kPlatformSigmastar;
  out->poolId = -1;
  out->width = w;
  out->height = h;
  out->stride[0] = out->stride[1] = s;
  out->phyAddr[0] = mem->phyAddr;
  out->phyAddr[1] = mem->phyAddr + static_cast<uint64_t>(s) * h;
  out->virAddr[0] = mem->virAddr;
  out->virAddr[1] = mem->virAddr ? static_cast<uint8_t*>(mem->virAddr) + static_cast<size_t>(s) * h : nullptr;
  out->enField = QV_VIDEO_FIELD_FRAME;
  out->bufSize = s * h * 3 / 2;
  return 0;
}

int ResizeFrame(const QVVideoFrameInfo* src, QVVideoFrameInfo* dst) {
  if (!src || !dst) {
    SAL_ERR("invalid parameter");
    return -1;
  }
  if ((dst->width | dst->height) & 1) {
    SAL_WARN("dst frame size width, height will auto align with 2");
    return -1;
  }
  if (dst->width < kMinScaleWidth) {
    SAL_WARN("dst width should large than 64");
    return -1;
  }
  MI_DIVP_DirectBuf_t in, out;
  if (!ToDirect(*src, &in) || !ToDirect(*dst, &out)) return -1;
  MI_SYS_WindowRect_t whole{0, 0, static_cast<MI_U16>(src->width), static_cast<MI_U16>(src->height)};
  MI_S32 ret = MI_DIVP_StretchBuf(&in, &whole, &out);
  if (ret != MI_SUCCESS) {
    SAL_ERR("MI_DIVP_StretchBuf Err %X", static_cast<unsigned>(ret));
    return -1;
  }
  return 0;
}

int ResizeFrame(const QVMediaMem* mem, const QVVideoFrameInfo* src, QVVideoFrameInfo* dst, QVSize size) {
  if (!mem || !src || !dst) {
    SAL_ERR("invalid parameter");
    return -1;
  }
  uint32_t w = size.width, h = size.height;
  if ((w | h) & 1) {
    w = AlignUp(w, 2);
    h = AlignUp(h, 2);
    SAL_WARN("output size width, height will auto align with 2");
  }
  if (w < kMinScaleWidth) {
    w = kMinScaleWidth;
    SAL_WARN("output width should large than 64, auto set");
  }
  uint64_t need = QVSys::GetBufferSize(dst->enPixelFormat, w, h, kCheckAlign);
  if (mem->size < need) {
    SAL_ERR("resize mem size %d is not enough, need %d", static_cast<int>(mem->size), static_cast<int>(need));
    return -1;
  }
  MI_SYS_WindowRect_t whole{0, 0, static_cast<MI_U16>(src->width), static_cast<MI_U16>(src->height)};
  return Stretch(*mem, *src, w, h, whole, dst, false);
}

int CropFrame(const QVMediaMem* mem, const QVVideoFrameInfo* src, QVVideoFrameInfo* dst, QVRect rect) {
  if (!mem || !src || !dst) {
    SAL_ERR("invalid parameter");
    return -1;
  }
  if (rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0) {
    SAL_ERR("invalid parameter");
    return -1;
  }
  uint32_t x = rect.x, y = rect.y, w = rect.width, h = rect.height;
  if (x % kCropOriginAlign || y % kCropOriginAlign) {
    x = AlignUp(x, kCropOriginAlign);
    y = AlignUp(y, kCropOriginAlign);
    SAL_WARN("crop x, y will auto align with 16");
  }
  if ((w | h) & 1) {
    w = AlignUp(w, 2);
    h = AlignUp(h, 2);
    SAL_WARN("crop width, height should align with 2");
  }
  if (w < kMinScaleWidth) {
    w = kMinScaleWidth;
    SAL_WARN("crop width should large than 64, auto set");
  }
  // An origin outside the frame leaves nothing to cut (the correction below would wrap).
  if (x >= src->width || y >= src->height) {
    SAL_ERR("crop rect [%d, %d, %d, %d], out of frame boundary [%d, %d]", x, y, w, h, src->width, src->height);
    return -1;
  }
  if (x + w > src->width || y + h > src->height) {
    SAL_WARN("crop rect [%d, %d, %d, %d], out of frame boundary [%d, %d], auto correct", x, y, w, h, src->width,
             src->height);
    w = src->width - x;
    h = src->height - y;
  }
  uint64_t need = QVSys::GetBufferSize(dst->enPixelFormat, w, h, kCheckAlign);
  if (mem->size < need) {
    SAL_ERR("crop mem size %d is not enough, need %d", static_cast<int>(mem->size), static_cast<int>(need));
    return -1;
  }
  MI_SYS_WindowRect_t win{static_cast<MI_U16>(x), static_cast<MI_U16>(y), static_cast<MI_U16>(w),
                          static_cast<MI_U16>(h)};
  return Stretch(*mem, *src, w, h, win, dst, true);
}

int ConvertYUV420SPToI420(uint32_t, uint32_t height, uint32_t stride, QVPixelFormat fmt, const uint8_t* src,
                          uint32_t src_len, uint8_t* dst, uint32_t dst_len) {
  const uint64_t l = static_cast<uint64_t>(height) * stride;
  if (dst_len < l * 3 / 2) {
    SAL_ERR("dst buf size smaller than %d", static_cast<int>(l * 3 / 2));
    return -1;
  }
  if (fmt != QV_PIXEL_FORMAT_NV21 && fmt != QV_PIXEL_FORMAT_NV12) {
    SAL_ERR("unsupported pixel format");
    return -1;
  }
  if (!src) {
    SAL_INVALID("src_buf", src);
    return -1;
  }
  if (!dst) {
    SAL_INVALID("dst_buf", dst);
    return -1;
  }
  // The source must hold the whole picture it is said to hold.
  if (src_len < l * 3 / 2) {
    SAL_ERR("src buf size smaller than %d", static_cast<int>(l * 3 / 2));
    return -1;
  }
  memcpy(dst, src, l);
  uint8_t* u = dst + l;
  uint8_t* v = dst + l + l / 4;
  const int ui = fmt == QV_PIXEL_FORMAT_NV12 ? 0 : 1;
  const uint32_t half = stride / 2;
  for (uint32_t r = 0; r < height / 2; ++r) {
    const uint8_t* row = src + l + static_cast<size_t>(r) * stride;
    for (uint32_t c = 0; c < half; ++c) {
      u[static_cast<size_t>(r) * half + c] = row[2 * c + ui];
      v[static_cast<size_t>(r) * half + c] = row[2 * c + 1 - ui];
    }
  }
  return 0;
}

int ConvertYUVPlanarToYUV420SP(uint32_t, uint32_t height, uint32_t stride, QVPixelFormat src_fmt,
                               const uint8_t* src, uint32_t src_len, QVPixelFormat dst_fmt, uint8_t* dst,
                               uint32_t dst_len) {
  const uint64_t l = static_cast<uint64_t>(height) * stride;
  if (dst_len < l * 3 / 2) {
    SAL_ERR("dst buf size smaller than %d", static_cast<int>(l * 3 / 2));
    return -1;
  }
  if (dst_fmt != QV_PIXEL_FORMAT_NV21 && dst_fmt != QV_PIXEL_FORMAT_NV12) {
    SAL_ERR("unsupported dst pixel format: %d", dst_fmt);
    return -1;
  }
  if (!src) {
    SAL_INVALID("src_buf", src);
    return -1;
  }
  if (!dst) {
    SAL_INVALID("dst_buf", dst);
    return -1;
  }
  // Bytes each source layout needs: the conversion reads no further than this.
  uint64_t need = l;
  switch (src_fmt) {
    case QV_PIXEL_FORMAT_I420:
    case QV_PIXEL_FORMAT_YUV420P_ALT:
      need = l * 3 / 2;
      break;
    case QV_PIXEL_FORMAT_YUV422P:
      need = l * 2;
      break;
    case QV_PIXEL_FORMAT_YUV444P:
      need = l * 3;
      break;
    default:
      break;
  }
  if (src_len < need) {
    SAL_ERR("src buf size smaller than %d", static_cast<int>(need));
    return -1;
  }
  memcpy(dst, src, l);
  uint8_t* uv = dst + l;
  const bool u_first = dst_fmt == QV_PIXEL_FORMAT_NV12;
  const uint32_t half = stride / 2;
  auto put = [&](uint32_t r, uint32_t c, uint8_t u, uint8_t v) {
    uv[static_cast<size_t>(r) * stride + 2 * c] = u_first ? u : v;
    uv[static_cast<size_t>(r) * stride + 2 * c + 1] = u_first ? v : u;
  };
  switch (src_fmt) {
    case QV_PIXEL_FORMAT_I420:
    case QV_PIXEL_FORMAT_YUV420P_ALT: {
      const uint8_t* up = src + l;
      const uint8_t* vp = up + l / 4;
      for (uint32_t r = 0; r < height / 2; ++r)
        for (uint32_t c = 0; c < half; ++c) put(r, c, up[static_cast<size_t>(r) * half + c], vp[static_cast<size_t>(r) * half + c]);
      break;
    }
    case QV_PIXEL_FORMAT_YUV422P: {
      // Chroma planes are half as wide and full height: take every second row.
      const uint8_t* up = src + l;
      const uint8_t* vp = up + l / 2;
      for (uint32_t r = 0; r < height / 2; ++r)
        for (uint32_t c = 0; c < half; ++c)
          put(r, c, up[static_cast<size_t>(2 * r) * half + c], vp[static_cast<size_t>(2 * r) * half + c]);
      break;
    }
    case QV_PIXEL_FORMAT_YUV444P: {
      // Full-size chroma planes: take the top-left sample of each 2 x 2 block.
      const uint8_t* up = src + l;
      const uint8_t* vp = up + l;
      for (uint32_t r = 0; r < height / 2; ++r)
        for (uint32_t c = 0; c < half; ++c)
          put(r, c, up[static_cast<size_t>(2 * r) * stride + 2 * c], vp[static_cast<size_t>(2 * r) * stride + 2 * c]);
      break;
    }
    case QV_PIXEL_FORMAT_GRAY:
      memset(uv, 128, l / 2);
      break;
    default:
      break;
  }
  return 0;
}

void SaveYUVFile_Linear8Bit(FILE* file, const QVVideoFrameInfo* frame, bool map_physical) {
  if (!frame || !file) {
    SAL_INVALID("frame", frame);
    return;
  }
  QVSys* sys = qves::Singleton<QVSys>::GetInstance();
  const uint32_t w = frame->width, h = frame->height;
  const uint8_t* planes[3] = {static_cast<uint8_t*>(frame->virAddr[0]), static_cast<uint8_t*>(frame->virAddr[1]),
                              static_cast<uint8_t*>(frame->virAddr[2])};
  uint64_t lens[3] = {static_cast<uint64_t>(frame->stride[0]) * h, static_cast<uint64_t>(frame->stride[1]) * h / 2,
                      static_cast<uint64_t>(frame->stride[2]) * h / 2};
  void* maps[3] = {nullptr, nullptr, nullptr};
  if (map_physical) {
    for (int i = 0; i < 3; ++i) {
      if (!frame->phyAddr[i] || !lens[i]) continue;
      maps[i] = sys->Mmap(frame->phyAddr[i], lens[i], false);
      planes[i] = static_cast<uint8_t*>(maps[i]);
      if (i == 0 && !maps[0]) {
        printf("HI_MPI_SYS_Mmap for pY_map fail!!\n");
        return;
      }
    }
  }
  auto unmap = [&] {
    for (int i = 0; i < 3; ++i)
      if (maps[i]) sys->Munmap(maps[i], lens[i]);
  };
  const QVPixelFormat fmt = frame->enPixelFormat;
  const bool semi = fmt == QV_PIXEL_FORMAT_NV21 || fmt == QV_PIXEL_FORMAT_NV12;
  const bool planar = fmt == QV_PIXEL_FORMAT_I420 || fmt == QV_PIXEL_FORMAT_YUV420P_ALT;
  const bool luma_only = fmt == QV_PIXEL_FORMAT_YUV422_2P || fmt == QV_PIXEL_FORMAT_GRAY;
  if (!semi && !planar && !luma_only) {
    printf("%s %d: This YUV format is not support!\n", __func__, __LINE__);
    unmap();
    return;
  }
  if (!planes[0] || ((semi || planar) && !planes[1]) || (planar && !planes[2])) {
    unmap();
    return;
  }
  fprintf(stderr, "saving......Y......");
  for (uint32_t r = 0; r < h; ++r) fwrite(planes[0] + static_cast<size_t>(r) * frame->stride[0], 1, w, file);
  if (semi) {
    uint8_t* tmp = static_cast<uint8_t*>(malloc(frame->stride[0]));
    if (!tmp) {
      printf("malloc pTmpBuff (size=%d) fail!!!\n", frame->stride[0]);
      unmap();
      return;
    }
    const int ui = fmt == QV_PIXEL_FORMAT_NV12 ? 0 : 1;
    fprintf(stderr, "U......");
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) fprintf(stderr, "V......");
      int off = pass == 0 ? ui : 1 - ui;
      for (uint32_t r = 0; r < h / 2; ++r) {
        const uint8_t* row = planes[1] + static_cast<size_t>(r) * frame->stride[1];
        for (uint32_t c = 0; c < w / 2; ++c) tmp[c] = row[2 * c + off];
        fwrite(tmp, 1, w / 2, file);
      }
    }
    free(tmp);
  } else if (planar) {
    fprintf(stderr, "U......");
    for (uint32_t r = 0; r < h / 2; ++r) fwrite(planes[1] + static_cast<size_t>(r) * frame->stride[1], 1, w / 2, file);
    fprintf(stderr, "V......");
    for (uint32_t r = 0; r < h / 2; ++r) fwrite(planes[2] + static_cast<size_t>(r) * frame->stride[2], 1, w / 2, file);
  }
  fprintf(stderr, "done!\n");
  unmap();
}

int ConvertResolution(QV_RESO_TYPE resolution, QVSize* size) {
  if (!size) {
    SAL_INVALID("size", size);
    return -1;
  }
  for (const Reso& r : kResolutions) {
    if (r.code == resolution) {
      *size = {r.w, r.h};
      return 0;
    }
  }
  SAL_ERR("convert failed, resolution: %d", resolution);
  *size = {0, 0};
  return -1;
}

int ConvertResolution(const QVSize* size, QV_RESO_TYPE* resolution) {
  if (!size) {
    SAL_INVALID("size", size);
    return -1;
  }
  if (!resolution) {
    SAL_INVALID("resolution", resolution);
    return -1;
  }
  for (const Reso& r : kResolutions) {
    if (r.w == size->width && r.h == size->height) {
      *resolution = r.code;
      return 0;
    }
  }
  SAL_ERR("convert failed, size: [%d, %d]", size->width, size->height);
  *resolution = QV_RESO_BUTT;
  return -1;
}

int FastCopyFrame(const QVVideoFrameInfo*, QVVideoFrameInfo*, uint32_t) {
  SAL_ERR("not support temporary");
  return -1;
}
int FastCopyFrame(const QVVideoFrameInfo*, QVMediaMem*) {
  SAL_ERR("not support temporary");
  return -1;
}
int InitResize(const HwScalerChnInfo&, QVSize) { return 0; }
int ResizeFrameByChn(const QVVideoFrameInfo*, QVVideoFrameInfo*) { return -1; }
int ResizeFrameWithCropByChn(const QVVideoFrameInfo*, QVVideoFrameInfo*, QVRect) { return -1; }
int ReleaseResizeFrameByChn(QVVideoFrameInfo*) { return -1; }
int ResizeFrameWithCrop(const QVVideoFrameInfo*, QVVideoFrameInfo*, QVRect) { return -1; }
int ReleaseResizeFrame(QVVideoFrameInfo*) { return -1; }

}  // namespace SAL
