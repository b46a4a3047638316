// Video encoder: channel state, received frames encoded to JPEG with TurboJPEG, streams handed
// out one pack per frame through a descriptor that is readable while a frame waits.
#include "mi/mi_venc.h"

#include <sys/eventfd.h>
#include <sys/select.h>
#include <turbojpeg.h>

#include <opencv2/imgproc.hpp>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "mi_internal.h"
#include "video_internal.h"

using mi_internal::Format;

namespace {

// Frames a channel keeps waiting unless told otherwise.
constexpr MI_U32 kDefaultMaxStreams = 3;
constexpr MI_U32 kDefaultQfactor = 90;

struct Encoded {
  std::vector<uint8_t> bytes;
  MI_U64 pts = 0;
  MI_U32 seq = 0;
};

struct Chn {
  bool created = false;
  bool started = false;
  MI_VENC_ChnAttr_t attr{};
  MI_VENC_ParamJpeg_t jpeg{};
  MI_VENC_RcParam_t rc{};
  MI_VENC_CropCfg_t crop{};
  MI_VENC_InputSourceConfig_t input{};
  MI_S32 recv_left = -1;  // pictures still taken; negative: no limit
  MI_U32 max_streams = kDefaultMaxStreams;
  MI_U32 seq = 0;
  std::deque<Encoded> waiting;
  bool held = false;  // the front frame is out with the caller
  int efd = -1;
};

struct Venc {
  std::mutex mu;  // guards the channels
  Chn chn[MI_VENC_MAX_CHN_NUM];
};

Venc& V() {
  static Venc* v = new Venc;
  return *v;
}

bool Valid(MI_VENC_CHN c) { return c >= 0 && c < MI_VENC_MAX_CHN_NUM; }

void PicSize(const MI_VENC_ChnAttr_t& a, MI_U32* w, MI_U32* h) {
  switch (a.stVeAttr.eType) {
    case E_MI_VENC_MODTYPE_H264E:
      *w = a.stVeAttr.stAttrH264e.u32PicWidth, *h = a.stVeAttr.stAttrH264e.u32PicHeight;
      break;
    case E_MI_VENC_MODTYPE_H265E:
      *w = a.stVeAttr.stAttrH265e.u32PicWidth, *h = a.stVeAttr.stAttrH265e.u32PicHeight;
      break;
    default:
      *w = a.stVeAttr.stAttrJpeg.u32PicWidth, *h = a.stVeAttr.stAttrJpeg.u32PicHeight;
  }
}

bool ValidAttr(const MI_VENC_ChnAttr_t& a) {
  MI_U32 w, h;
  PicSize(a, &w, &h);
  MI_ModuleId_e unused = E_MI_MODULE_ID_VENC;
  (void)unused;
  bool type_ok = a.stVeAttr.eType == E_MI_VENC_MODTYPE_H264E || a.stVeAttr.eType == E_MI_VENC_MODTYPE_H265E ||
                 a.stVeAttr.eType == E_MI_VENC_MODTYPE_JPEGE;
  return type_ok && w >= 2 && h >= 2 && w <= 8192 && h <= 8192;
}

// Keeps the descriptor readable exactly while a frame waits that is not held.
void SignalLocked(Chn& c) {
  uint64_t v = 1;
  bool want = c.waiting.size() > (c.held ? 1u : 0u);
  (void)!read(c.efd, &v, sizeof(v));
  if (want) {
    v = 1;
    (void)!write(c.efd, &v, sizeof(v));
  }
}

// JPEG of the frame's region: the crop window when set, cut to the picture size.
bool EncodeJpeg(const MI_SYS_BufInfo_t& frame, const MI_VENC_CropCfg_t& crop, MI_U32 pic_w, MI_U32 pic_h,
                int quality, std::vector<uint8_t>* out) {
  const MI_SYS_FrameBuf_t& f = frame.stFrameData;
  if (f.ePixelFormat != MI_SYS_PIXEL_NV12 && f.ePixelFormat != MI_SYS_PIXEL_NV21) return false;
  MI_U32 x = 0, y = 0, w = f.u16Width, h = f.u16Height;
  if (crop.bEnable) {
    x = std::min<MI_U32>(crop.stRect.x, f.u16Width);
    y = std::min<MI_U32>(crop.stRect.y, f.u16Height);
    w = std::min<MI_U32>(crop.stRect.width, f.u16Width - x);
    h = std::min<MI_U32>(crop.stRect.height, f.u16Height - y);
  }
  x &= ~1u;
  y &= ~1u;
  w &= ~1u;
  h &= ~1u;
  if (w < 2 || h < 2) return false;
  // A region larger than the picture is scaled down to it, as the encoder's own scaler would;
  // a smaller one is encoded at its size.
  const MI_U32 out_w = w > pic_w || h > pic_h ? pic_w & ~1u : w;
  const MI_U32 out_h = w > pic_w || h > pic_h ? pic_h & ~1u : h;
  if (out_w < 2 || out_h < 2) return false;
  uint64_t ylen = static_cast<uint64_t>(f.u32Stride[0]) * f.u16Height;
  uint64_t clen = static_cast<uint64_t>(f.u32Stride[1]) * (f.u16Height / 2);
  const uint8_t* sy = mi_internal::PhyToPtr(f.phyAddr[0], ylen);
  const uint8_t* suv = mi_internal::PhyToPtr(f.phyAddr[1], clen);
  if (!sy || !suv) return false;
  const int ui = f.ePixelFormat == MI_SYS_PIXEL_NV12 ? 0 : 1;
  cv::Mat src_y(static_cast<int>(h), static_cast<int>(w), CV_8UC1, const_cast<uint8_t*>(sy) + static_cast<size_t>(y) * f.u32Stride[0] + x,
                f.u32Stride[0]);
  cv::Mat src_uv(static_cast<int>(h / 2), static_cast<int>(w / 2), CV_8UC2,
                 const_cast<uint8_t*>(suv) + static_cast<size_t>(y / 2) * f.u32Stride[1] + x, f.u32Stride[1]);
  cv::Mat py, puv;
  cv::resize(src_y, py, cv::Size(static_cast<int>(out_w), static_cast<int>(out_h)), 0, 0, cv::INTER_AREA);
  cv::resize(src_uv, puv, cv::Size(static_cast<int>(out_w / 2), static_cast<int>(out_h / 2)), 0, 0, cv::INTER_AREA);
  cv::Mat chroma[2];
  cv::split(puv, chroma);
  cv::Mat pu = chroma[ui], pv = chroma[1 - ui];
  w = out_w;
  h = out_h;
  tjhandle tj = tjInitCompress();
  if (!tj) return false;
  const unsigned char* planes[3] = {py.data, pu.data, pv.data};
  int strides[3] = {static_cast<int>(w), static_cast<int>(w / 2), static_cast<int>(w / 2)};
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  int rc = tjCompressFromYUVPlanes(tj, planes, static_cast<int>(w), strides, static_cast<int>(h), TJSAMP_420, &jpeg,
                                   &size, quality, 0);
  if (rc == 0) out->assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return rc == 0;
}

}  // namespace

namespace mi_video {

MI_S32 VencReceive(const MI_SYS_ChnPort_t& port, const MI_SYS_BufInfo_t& frame) {
  MI_VENC_CHN n = static_cast<MI_VENC_CHN>(port.u32ChnId);
  if (!Valid(n)) return MI_ERR_ILLEGAL_PARAM;
  MI_VENC_ChnAttr_t attr;
  MI_VENC_CropCfg_t crop;
  int quality;
  {
    Venc& v = V();
    std::lock_guard<std::mutex> lock(v.mu);
    Chn& c = v.chn[n];
    if (!c.created) return MI_ERR_UNEXIST;
    if (!c.started || c.recv_left == 0) return MI_ERR_BUSY;  // not taking pictures now
    if (c.recv_left > 0) --c.recv_left;
    attr = c.attr;
    crop = c.crop;
    quality = static_cast<int>(std::min<MI_U32>(std::max<MI_U32>(c.jpeg.u32Qfactor, 1), 100));
  }
  // H.264/H.265 channels take the picture but make no stream on this host.
  if (attr.stVeAttr.eType != E_MI_VENC_MODTYPE_JPEGE) return MI_SUCCESS;
  MI_U32 pw, ph;
  PicSize(attr, &pw, &ph);
  Encoded e;
  e.pts = frame.u64Pts;
  if (!EncodeJpeg(frame, crop, pw, ph, quality, &e.bytes)) return MI_ERR_NOT_SUPPORT;
  Venc& v = V();
  std::lock_guard<std::mutex> lock(v.mu);
  Chn& c = v.chn[n];
  if (!c.created) return MI_ERR_UNEXIST;
  e.seq = c.seq++;
  // A full channel drops its oldest frame that is not out with the caller.
  if (c.waiting.size() >= c.max_streams && c.waiting.size() > (c.held ? 1u : 0u))
    c.waiting.erase(c.waiting.begin() + (c.held ? 1 : 0));
  c.waiting.push_back(std::move(e));
  SignalLocked(c);
  return MI_SUCCESS;
}

}  // namespace mi_video

#define VENC_OP(name, chn)                                  \
  MI_CALL_BEGIN(name, Format("chn=%d", chn));               \
  if (!Valid(chn)) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM); \
  Venc& v = V();                                            \
  std::lock_guard<std::mutex> lock(v.mu);                   \
  Chn& c = v.chn[chn];                                      \
  if (!c.created) return MI_CALL_END(MI_ERR_UNEXIST)

extern "C" {

MI_S32 MI_VENC_SetModParam(MI_VENC_ModParam_t* param) {
  MI_CALL_BEGIN("MI_VENC_SetModParam", "");
  return MI_CALL_END(param ? MI_SUCCESS : MI_ERR_ILLEGAL_PARAM);
}

MI_S32 MI_VENC_CreateChn(MI_VENC_CHN chn, MI_VENC_ChnAttr_t* attr) {
  MI_CALL_BEGIN("MI_VENC_CreateChn", attr ? Format("chn=%d type=%d", chn, attr->stVeAttr.eType) : Format("chn=%d", chn));
  if (!Valid(chn) || !attr || !ValidAttr(*attr)) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  Venc& v = V();
  std::lock_guard<std::mutex> lock(v.mu);
  Chn& c = v.chn[chn];
  if (c.created) return MI_CALL_END(MI_ERR_BUSY);
  int efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (efd < 0) return MI_CALL_END(MI_ERR_SYS);
  c = Chn();
  c.created = true;
  c.attr = *attr;
  c.jpeg.u32Qfactor = kDefaultQfactor;
  if (attr->stRcAttr.eRcMode == E_MI_VENC_RC_MODE_MJPEGFIXQP && attr->stRcAttr.stAttrMjpegFixQp.u32Qfactor)
    c.jpeg.u32Qfactor = attr->stRcAttr.stAttrMjpegFixQp.u32Qfactor;
  c.efd = efd;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_DestroyChn(MI_VENC_CHN chn) {
  VENC_OP("MI_VENC_DestroyChn", chn);
  if (c.started) return MI_CALL_END(MI_ERR_BUSY);
  close(c.efd);
  c = Chn();
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_GetChnDevid(MI_VENC_CHN chn, MI_U32* dev) {
  VENC_OP("MI_VENC_GetChnDevid", chn);
  if (!dev) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  *dev = MI_VENC_DEV_ID;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_SetChnAttr(MI_VENC_CHN chn, MI_VENC_ChnAttr_t* attr) {
  VENC_OP("MI_VENC_SetChnAttr", chn);
  if (!attr || !ValidAttr(*attr) || attr->stVeAttr.eType != c.attr.stVeAttr.eType)
    return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  c.attr = *attr;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_GetChnAttr(MI_VENC_CHN chn, MI_VENC_ChnAttr_t* attr) {
  VENC_OP("MI_VENC_GetChnAttr", chn);
  if (!attr) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  *attr = c.attr;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_StartRecvPicEx(MI_VENC_CHN chn, MI_VENC_RecvPicParam_t* param) {
  VENC_OP("MI_VENC_StartRecvPicEx", chn);
  if (!param) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  c.started = true;
  c.recv_left = param->s32RecvPicNum > 0 ? param->s32RecvPicNum : -1;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_StartRecvPic(MI_VENC_CHN chn) {
  VENC_OP("MI_VENC_StartRecvPic", chn);
  c.started = true;
  c.recv_left = -1;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_StopRecvPic(MI_VENC_CHN chn) {
  VENC_OP("MI_VENC_StopRecvPic", chn);
  c.started = false;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_ResetChn(MI_VENC_CHN chn) {
  VENC_OP("MI_VENC_ResetChn", chn);
  if (c.held) return MI_CALL_END(MI_ERR_BUSY);
  c.waiting.clear();
  SignalLocked(c);
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_RequestIdr(MI_VENC_CHN chn, MI_BOOL instant) {
  VENC_OP("MI_VENC_RequestIdr", chn);
  (void)instant;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_SetMaxStreamCnt(MI_VENC_CHN chn, MI_U32 count) {
  VENC_OP("MI_VENC_SetMaxStreamCnt", chn);
  if (count == 0 || count > 64) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  c.max_streams = count;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_SetInputSourceConfig(MI_VENC_CHN chn, MI_VENC_InputSourceConfig_t* config) {
  VENC_OP("MI_VENC_SetInputSourceConfig", chn);
  if (!config) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  c.input = *config;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_SetCrop(MI_VENC_CHN chn, MI_VENC_CropCfg_t* crop) {
  VENC_OP("MI_VENC_SetCrop", chn);
  if (!crop) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  c.crop = *crop;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_GetJpegParam(MI_VENC_CHN chn, MI_VENC_ParamJpeg_t* param) {
  VENC_OP("MI_VENC_GetJpegParam", chn);
  if (!param || c.attr.stVeAttr.eType != E_MI_VENC_MODTYPE_JPEGE) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  *param = c.jpeg;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_SetJpegParam(MI_VENC_CHN chn, MI_VENC_ParamJpeg_t* param) {
  VENC_OP("MI_VENC_SetJpegParam", chn);
  if (!param || c.attr.stVeAttr.eType != E_MI_VENC_MODTYPE_JPEGE || param->u32Qfactor == 0 || param->u32Qfactor > 99)
    return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  c.jpeg = *param;
  mi_args_ += Format(" q=%u", param->u32Qfactor);
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_GetRcParam(MI_VENC_CHN chn, MI_VENC_RcParam_t* param) {
  VENC_OP("MI_VENC_GetRcParam", chn);
  if (!param) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  *param = c.rc;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_SetRcParam(MI_VENC_CHN chn, MI_VENC_RcParam_t* param) {
  VENC_OP("MI_VENC_SetRcParam", chn);
  if (!param) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  c.rc = *param;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_GetFd(MI_VENC_CHN chn) {
  MI_CALL_BEGIN("MI_VENC_GetFd", Format("chn=%d", chn));
  if (!Valid(chn)) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  Venc& v = V();
  std::lock_guard<std::mutex> lock(v.mu);
  Chn& c = v.chn[chn];
  if (!c.created) return MI_CALL_END(MI_ERR_UNEXIST);
  mi_internal::Record(mi_op_, mi_args_, MI_SUCCESS);
  return c.efd;
}

MI_S32 MI_VENC_CloseFd(MI_VENC_CHN chn) {
  VENC_OP("MI_VENC_CloseFd", chn);
  // The descriptor belongs to the channel and lives until it is destroyed.
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_Query(MI_VENC_CHN chn, MI_VENC_ChnStat_t* stat) {
  VENC_OP("MI_VENC_Query", chn);
  if (!stat) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  memset(stat, 0, sizeof(*stat));
  size_t avail = c.waiting.size() - (c.held ? 1 : 0);
  stat->u32LeftStreamFrames = static_cast<MI_U32>(avail);
  stat->u32CurPacks = avail ? 1 : 0;
  for (size_t i = c.held ? 1 : 0; i < c.waiting.size(); ++i)
    stat->u32LeftStreamBytes += static_cast<MI_U32>(c.waiting[i].bytes.size());
  stat->u32LeftRecvPics = c.recv_left < 0 ? 0 : static_cast<MI_U32>(c.recv_left);
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_GetStream(MI_VENC_CHN chn, MI_VENC_Stream_t* stream, MI_S32 timeout_ms) {
  MI_CALL_BEGIN("MI_VENC_GetStream", Format("chn=%d timeout=%d", chn, timeout_ms));
  if (!Valid(chn) || !stream || !stream->pstPack || stream->u32PackCount == 0) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  int efd;
  {
    Venc& v = V();
    std::lock_guard<std::mutex> lock(v.mu);
    if (!v.chn[chn].created) return MI_CALL_END(MI_ERR_UNEXIST);
    efd = v.chn[chn].efd;
  }
  if (timeout_ms >= 0) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(efd, &set);
    struct timeval tv = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    select(efd + 1, &set, nullptr, nullptr, &tv);
  }
  Venc& v = V();
  std::lock_guard<std::mutex> lock(v.mu);
  Chn& c = v.chn[chn];
  if (!c.created) return MI_CALL_END(MI_ERR_UNEXIST);
  if (c.held) return MI_CALL_END(MI_ERR_BUSY);  // one frame out at a time
  if (c.waiting.empty()) return MI_CALL_END(MI_ERR_NOT_FOUND);
  Encoded& e = c.waiting.front();
  c.held = true;
  MI_VENC_Pack_t& p = stream->pstPack[0];
  memset(&p, 0, sizeof(p));
  p.pu8Addr = e.bytes.data();
  p.u32Len = static_cast<MI_U32>(e.bytes.size());
  p.u64PTS = e.pts;
  p.bFrameEnd = 1;
  stream->u32PackCount = 1;
  stream->u32Seq = e.seq;
  SignalLocked(c);
  mi_args_ += Format(" len=%u", p.u32Len);
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VENC_ReleaseStream(MI_VENC_CHN chn, MI_VENC_Stream_t* stream) {
  VENC_OP("MI_VENC_ReleaseStream", chn);
  if (!stream) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  if (!c.held) return MI_CALL_END(MI_ERR_NOT_FOUND);
  c.held = false;
  c.waiting.pop_front();
  SignalLocked(c);
  return MI_CALL_END(MI_SUCCESS);
}

}  // extern "C"
