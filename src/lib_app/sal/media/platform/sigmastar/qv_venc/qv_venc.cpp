#include "qv_venc/qv_venc.h"

#include <sys/select.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "cache/cowmr_queue.h"
#include "common/sal_log.h"
#include "inner_common/inner_common.h"
#include "mi/mi_divp.h"
#include "mi/mi_divp_chn.h"
#include "mi/mi_sys.h"
#include "shmc/shm_alloc.h"

namespace SAL {
namespace {

// Packs one encoded frame is taken with at most, whatever the channel reports.
constexpr uint32_t kMinScaleWidth = 64;
constexpr int kWrongStatusPauseMs = 10;

int Check(MI_S32 ret, const char* what) {
  if (ret != MI_SUCCESS) {
    SAL_ERR("%s, err: 0x%X", what, static_cast<unsigned>(ret));
    return -1;
  }
  return 0;
}

bool PicSizes(const MI_VENC_ChnAttr_t& a, uint32_t* max_w, uint32_t* max_h, uint32_t* w, uint32_t* h) {
  switch (a.stVeAttr.eType) {
    case E_MI_VENC_MODTYPE_H264E:
    case E_MI_VENC_MODTYPE_H265E: {
      const MI_VENC_AttrH26x_t& x =
          a.stVeAttr.eType == E_MI_VENC_MODTYPE_H264E ? a.stVeAttr.stAttrH264e : a.stVeAttr.stAttrH265e;
      *max_w = x.u32MaxPicWidth, *max_h = x.u32MaxPicHeight, *w = x.u32PicWidth, *h = x.u32PicHeight;
      return true;
    }
    case E_MI_VENC_MODTYPE_JPEGE: {
      const MI_VENC_AttrJpeg_t& j = a.stVeAttr.stAttrJpeg;
      *max_w = j.u32MaxPicWidth, *max_h = j.u32MaxPicHeight, *w = j.u32PicWidth, *h = j.u32PicHeight;
      return true;
    }
  }
  SAL_ERR("wrong encode type: %d", static_cast<int>(a.stVeAttr.eType));
  return false;
}

// Microseconds since `from`, for the send-frame timing lines.
long long UsSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - from).count();
}

// The SEI queue of this process: attached on first use, for writing only.
struct SeiQueue {
  cache::CowmrQueue queue;
  bool ready = false;
};

SeiQueue& Sei() {
  static SeiQueue* q = new SeiQueue;
  return *q;
}

}  // namespace

const uint32_t QVVenc::s_vbr_qp_arr[7][4] = {{38, 48, 38, 48}, {36, 48, 36, 48}, {33, 48, 33, 48}, {30, 48, 30, 48},
                                              {25, 48, 25, 48}, {20, 48, 20, 48}, {16, 48, 16, 48}};

#define WRONG_STATUS()                      \
  do {                                      \
    SAL_ERR("wrong status, %d", status_);   \
    return -1;                              \
  } while (0)

QVVenc::VencChannel::~VencChannel() {
  Stop();
  Destroy();
}

MI_SYS_ChnPort_t QVVenc::VencChannel::InputPort() const {
  if (with_scaler_) return {E_MI_MODULE_ID_DIVP, 0, chnId, 0};
  MI_U32 dev = 0;
  MI_VENC_GetChnDevid(static_cast<MI_VENC_CHN>(chnId), &dev);
  return {E_MI_MODULE_ID_VENC, dev, chnId, 0};
}

int QVVenc::VencChannel::Create(const MI_VENC_ChnAttr_t* attr, bool with_scaler) {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_ != kNotCreated) WRONG_STATUS();
  if (!attr) {
    SAL_INVALID("attr", attr);
    return -1;
  }
  MI_VENC_ChnAttr_t a = *attr;
  if (Check(MI_VENC_CreateChn(static_cast<MI_VENC_CHN>(chnId), &a), "MI_VENC_CreateChn")) return -1;
  if (with_scaler) {
    uint32_t max_w, max_h, w, h;
    if (!PicSizes(a, &max_w, &max_h, &w, &h)) {
      MI_VENC_DestroyChn(static_cast<MI_VENC_CHN>(chnId));
      return -1;
    }
    MI_DIVP_ChnAttr_t d{};
    d.u32MaxWidth = max_w;
    d.u32MaxHeight = max_h;
    MI_DIVP_OutputPortAttr_t out{};
    out.u32Width = w;
    out.u32Height = h;
    out.ePixelFormat = MI_SYS_PIXEL_NV12;
    out.eCompMode = E_MI_SYS_COMPRESS_MODE_NONE;
    if (Check(MI_DIVP_CreateChn(chnId, &d), "MI_DIVP_CreateChn")) {
      MI_VENC_DestroyChn(static_cast<MI_VENC_CHN>(chnId));
      return -1;
    }
    if (Check(MI_DIVP_SetOutputPortAttr(chnId, &out), "MI_DIVP_SetOutputPortAttr")) {
      MI_DIVP_DestroyChn(chnId);
      MI_VENC_DestroyChn(static_cast<MI_VENC_CHN>(chnId));
      return -1;
    }
  }
  with_scaler_ = with_scaler;
  fd_ = -1;
  status_ = kCreated;
  return 0;
}

int QVVenc::VencChannel::Destroy() {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_ != kCreated) return -1;
  if (fd_ >= 0) MI_VENC_CloseFd(static_cast<MI_VENC_CHN>(chnId));
  fd_ = -1;
  int ret = Check(MI_VENC_DestroyChn(static_cast<MI_VENC_CHN>(chnId)), "MI_VENC_DestroyChn");
  if (with_scaler_ && Check(MI_DIVP_DestroyChn(chnId), "MI_DIVP_DestroyChn")) ret = -1;
  status_ = kNotCreated;
  return ret;
}

int QVVenc::VencChannel::StartLocked(const MI_VENC_RecvPicParam_t& recv_param) {
  if (status_ != kCreated && status_ != kStarted) WRONG_STATUS();
  MI_VENC_CHN c = static_cast<MI_VENC_CHN>(chnId);
  if (with_scaler_ && Check(MI_DIVP_StartChn(chnId), "MI_DIVP_StartChn")) return -1;
  MI_VENC_RecvPicParam_t p = recv_param;
  if (Check(MI_VENC_StartRecvPicEx(c, &p), "MI_VENC_StartRecvPicEx")) return -1;
  MI_VENC_ChnAttr_t attr{};
  if (Check(MI_VENC_GetChnAttr(c, &attr), "MI_VENC_GetChnAttr")) return -1;
  if (attr.stVeAttr.eType == E_MI_VENC_MODTYPE_H264E || attr.stVeAttr.eType == E_MI_VENC_MODTYPE_H265E) {
    if (Check(MI_VENC_RequestIdr(c, 1), "MI_VENC_RequestIdr")) return -1;
  }
  if (with_scaler_ && status_ != kStarted) {
    MI_SYS_ChnPort_t src{E_MI_MODULE_ID_DIVP, 0, chnId, 0};
    MI_U32 dev = 0;
    MI_VENC_GetChnDevid(c, &dev);
    MI_SYS_ChnPort_t dst{E_MI_MODULE_ID_VENC, dev, chnId, 0};
    if (Check(MI_SYS_SetChnOutputPortDepth(&src, 0, 1), "MI_SYS_SetChnOutputPortDepth")) return -1;
    SAL_INFO("frame rate: [%d, %d]", src_rate_, dst_rate_);
    if (Check(MI_SYS_BindChnPort2(&src, &dst, src_rate_, dst_rate_, E_MI_SYS_BIND_TYPE_FRAME_BASE, 0),
              "MI_SYS_BindChnPort2"))
      return -1;
  }
  status_ = kStarted;
  return 0;
}

int QVVenc::VencChannel::Start(const MI_VENC_RecvPicParam_t& recv_param) {
  std::lock_guard<std::mutex> lock(mu_);
  return StartLocked(recv_param);
}

int QVVenc::VencChannel::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  MI_VENC_RecvPicParam_t p{0};
  return StartLocked(p);
}

int QVVenc::VencChannel::StopLocked() {
  if (status_ == kNotCreated) return -1;
  if (status_ == kCreated) return 0;
  MI_VENC_CHN c = static_cast<MI_VENC_CHN>(chnId);
  if (with_scaler_) {
    MI_SYS_ChnPort_t src{E_MI_MODULE_ID_DIVP, 0, chnId, 0};
    MI_U32 dev = 0;
    MI_VENC_GetChnDevid(c, &dev);
    MI_SYS_ChnPort_t dst{E_MI_MODULE_ID_VENC, dev, chnId, 0};
    if (Check(MI_SYS_UnBindChnPort(&src, &dst), "MI_SYS_UnBindChnPort")) return -1;
  }
  if (Check(MI_VENC_StopRecvPic(c), "MI_VENC_StopRecvPic")) return -1;
  if (MI_VENC_ResetChn(c) != MI_SUCCESS) SAL_WARN("venc reset chn failed");
  if (with_scaler_ && Check(MI_DIVP_StopChn(chnId), "MI_DIVP_StopChn")) return -1;
  status_ = kCreated;
  return 0;
}

int QVVenc::VencChannel::Stop() {
  std::lock_guard<std::mutex> lock(mu_);
  return StopLocked();
}

int QVVenc::VencChannel::SetFrameRate(uint32_t src, uint32_t dst) {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_ != kNotCreated && status_ != kCreated) WRONG_STATUS();
  src_rate_ = src;
  dst_rate_ = dst;
  return 0;
}

int QVVenc::VencChannel::SetAttr(const MI_VENC_ChnAttr_t* attr) {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_ != kCreated && status_ != kStarted) WRONG_STATUS();
  if (!attr) {
    SAL_INVALID("attr", attr);
    return -1;
  }
  MI_VENC_ChnAttr_t a = *attr;
  return Check(MI_VENC_SetChnAttr(static_cast<MI_VENC_CHN>(chnId), &a), "MI_VENC_SetChnAttr");
}

int QVVenc::VencChannel::GetAttr(MI_VENC_ChnAttr_t* attr) {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_ != kCreated && status_ != kStarted) WRONG_STATUS();
  if (!attr) {
    SAL_INVALID("attr", attr);
    return -1;
  }
  return Check(MI_VENC_GetChnAttr(static_cast<MI_VENC_CHN>(chnId), attr), "MI_VENC_GetChnAttr");
}

int QVVenc::VencChannel::SetAttrEx(const MI_VENC_ChnAttr_t* attr, const QVCrop* crop) {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_ != kCreated && status_ != kStarted) WRONG_STATUS();
  if (!attr) {
    SAL_INVALID("attr", attr);
    return -1;
  }
  if (!crop) {
    SAL_INVALID("crop", crop);
    return -1;
  }
  uint32_t max_w, max_h, w, h;
  if (!PicSizes(*attr, &max_w, &max_h, &w, &h)) return -1;
  MI_VENC_ChnAttr_t a = *attr;
  if (Check(MI_VENC_SetChnAttr(static_cast<MI_VENC_CHN>(chnId), &a), "MI_VENC_SetChnAttr")) return -1;
  if (with_scaler_) {
    MI_DIVP_ChnAttr_t d{};
    if (Check(MI_DIVP_GetChnAttr(chnId, &d), "MI_DIVP_GetChnAttr")) return -1;
    d.stCropRect = crop->enable ? MI_SYS_WindowRect_t{static_cast<MI_U16>(crop->x), static_cast<MI_U16>(crop->y),
                                                      static_cast<MI_U16>(crop->width), static_cast<MI_U16>(crop->height)}
                                : MI_SYS_WindowRect_t{0, 0, 0, 0};
    SAL_INFO("crop enable: %d, rect: [%d, %d, %d, %d]", crop->enable, d.stCropRect.x, d.stCropRect.y,
             d.stCropRect.width, d.stCropRect.height);
    if (Check(MI_DIVP_SetChnAttr(chnId, &d), "MI_DIVP_SetChnAttr")) return -1;
    MI_DIVP_OutputPortAttr_t out{};
    out.u32Width = w;
    out.u32Height = h;
    out.ePixelFormat = MI_SYS_PIXEL_NV12;
    SAL_INFO("divp out port size: [%d, %d]", w, h);
    return Check(MI_DIVP_SetOutputPortAttr(chnId, &out), "MI_DIVP_SetOutputPortAttr");
  }
  MI_VENC_CropCfg_t c{};
  c.bEnable = 1;
  if (crop->enable) {
    c.stRect = {static_cast<MI_U16>(crop->x), static_cast<MI_U16>(crop->y), static_cast<MI_U16>(crop->width),
                static_cast<MI_U16>(crop->height)};
  } else {
    c.stRect = {0, 0, static_cast<MI_U16>(AlignUp(w, 8)), static_cast<MI_U16>(AlignUp(h, 2))};
  }
  MI_S32 ret = MI_VENC_SetCrop(static_cast<MI_VENC_CHN>(chnId), &c);
  if (ret != MI_SUCCESS) {
    SAL_ERR("%s, err: 0x%X", "MI_VENC_SetCrop", static_cast<unsigned>(ret));
    SAL_ERR("crop: %d, rect: [%d, %d, %d, %d]", crop->enable, c.stRect.x, c.stRect.y, c.stRect.width,
            c.stRect.height);
    return -1;
  }
  return 0;
}

int QVVenc::VencChannel::SetVbrQpLevel(uint32_t level) {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_ != kCreated) WRONG_STATUS();
  if (level > kVbrQpLevelMax) {
    SAL_ERR("invalid param, level: %d", level);
    return -1;
  }
  MI_VENC_CHN c = static_cast<MI_VENC_CHN>(chnId);
  const uint32_t* row = s_vbr_qp_arr[level];
  MI_VENC_ChnAttr_t a{};
  if (Check(MI_VENC_GetChnAttr(c, &a), "MI_VENC_GetChnAttr")) return -1;
  const bool h264 = a.stVeAttr.eType == E_MI_VENC_MODTYPE_H264E && a.stRcAttr.eRcMode == E_MI_VENC_RC_MODE_H264VBR;
  const bool h265 = a.stVeAttr.eType == E_MI_VENC_MODTYPE_H265E && a.stRcAttr.eRcMode == E_MI_VENC_RC_MODE_H265VBR;
  if (h264) a.stRcAttr.stAttrH264Vbr.u32MinQp = row[0], a.stRcAttr.stAttrH264Vbr.u32MaxQp = row[1];
  if (h265) a.stRcAttr.stAttrH265Vbr.u32MinQp = row[0], a.stRcAttr.stAttrH265Vbr.u32MaxQp = row[1];
  if (Check(MI_VENC_SetChnAttr(c, &a), "MI_VENC_SetChnAttr")) return -1;
  MI_VENC_RcParam_t rc{};
  if (Check(MI_VENC_GetRcParam(c, &rc), "MI_VENC_GetRcParam")) return -1;
  if (h264) rc.stParamH264Vbr.u32MinIQp = row[2], rc.stParamH264Vbr.u32MaxIQp = row[3];
  if (h265) rc.stParamH265Vbr.u32MinIQp = row[2], rc.stParamH265Vbr.u32MaxIQp = row[3];
  return Check(MI_VENC_SetRcParam(c, &rc), "MI_VENC_SetRcParam");
}

int QVVenc::VencChannel::SetStreamBufferCnt(uint32_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_ != kCreated) WRONG_STATUS();
  return Check(MI_VENC_SetMaxStreamCnt(static_cast<MI_VENC_CHN>(chnId), n), "MI_VENC_SetMaxStreamCnt");
}

int QVVenc::VencChannel::SetSrcBufMode(uint32_t mode) {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_ != kCreated) WRONG_STATUS();
  MI_VENC_InputSourceConfig_t cfg{static_cast<MI_VENC_InputSrcBufferMode_e>(mode)};
  if (Check(MI_VENC_SetInputSourceConfig(static_cast<MI_VENC_CHN>(chnId), &cfg), "MI_VENC_SetInputSourceConfig"))
    return -1;
  src_buf_mode_ = mode;
  return 0;
}

int QVVenc::VencChannel::SetCrop(const QVCrop* crop) {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_ != kCreated) WRONG_STATUS();
  if (!crop) {
    SAL_INVALID("crop", crop);
    return -1;
  }
  MI_VENC_CropCfg_t c{};
  c.bEnable = crop->enable;
  c.stRect = {static_cast<MI_U16>(crop->x), static_cast<MI_U16>(crop->y), static_cast<MI_U16>(crop->width),
              static_cast<MI_U16>(crop->height)};
  return Check(MI_VENC_SetCrop(static_cast<MI_VENC_CHN>(chnId), &c), "MI_VENC_SetCrop");
}

int QVVenc::VencChannel::SendFrame(uint32_t handle) {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_ != kStarted) WRONG_STATUS();
  MI_SYS_BUF_HANDLE dup = 0;
  if (Check(MI_SYS_DupBuf(handle, &dup), "MI_SYS_DupBuf")) return -1;
  MI_SYS_ChnPort_t port = InputPort();
  return Check(MI_SYS_ChnPortInjectBuf(dup, &port), "MI_SYS_ChnPortInjectBuf");
}

int QVVenc::VencChannel::GetInputBuf(uint32_t w, uint32_t h, MI_SYS_PixelFormat_e fmt, MI_SYS_FrameScanMode_e scan,
                                     int32_t timeout_ms, MI_SYS_BufInfo_t* buf, MI_SYS_BUF_HANDLE* handle) {
  MI_SYS_BufConf_t conf{};
  conf.eBufType = E_MI_SYS_BUFDATA_FRAME;
  MI_SYS_GetCurPts(&conf.u64TargetPts);
  conf.ePixelFormat = fmt;
  conf.eFrameScanMode = scan;
  conf.u16Width = static_cast<MI_U16>(w);
  conf.u16Height = static_cast<MI_U16>(h);
  MI_SYS_ChnPort_t port = InputPort();
  return Check(MI_SYS_ChnInputPortGetBuf(&port, &conf, buf, handle, timeout_ms), "MI_SYS_ChnInputPortGetBuf");
}

int QVVenc::VencChannel::SendFrame(const MI_SYS_BufInfo_t* vframe_buf, int32_t timeout_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_ != kStarted) WRONG_STATUS();
  if (!vframe_buf) {
    SAL_INVALID("vframe_buf", vframe_buf);
    return -1;
  }
  if (vframe_buf->eBufType != E_MI_SYS_BUFDATA_FRAME) {
    SAL_ERR("wrong buf type: %d", vframe_buf->eBufType);
    return -1;
  }
  const MI_SYS_FrameBuf_t& f = vframe_buf->stFrameData;
  MI_SYS_BufInfo_t buf{};
  MI_SYS_BUF_HANDLE handle = 0;
  if (GetInputBuf(f.u16Width, f.u16Height, f.ePixelFormat, f.eFrameScanMode, timeout_ms, &buf, &handle)) return -1;
  const uint64_t luma = static_cast<uint64_t>(f.u16Height) * f.u32Stride[0];
  const uint64_t chroma = static_cast<uint64_t>(f.u16Height) * f.u32Stride[1] / 2;
  // The copy keeps the source's row layout, so the buffer must use the same strides.
  if (buf.stFrameData.u32BufSize < luma + chroma || buf.stFrameData.u32Stride[0] != f.u32Stride[0] ||
      buf.stFrameData.u32Stride[1] != f.u32Stride[1]) {
    SAL_ERR("buf size not enough, need: %d, get: %d", static_cast<int>(luma + chroma),
            static_cast<int>(buf.stFrameData.u32BufSize));
    DumpVideoFrame(vframe_buf);
    DumpVideoFrame(&buf);
    MI_SYS_ChnInputPortPutBuf(handle, &buf, 1);
    return -1;
  }
  if (Check(MI_SYS_MemcpyPa(buf.stFrameData.phyAddr[0], f.phyAddr[0], static_cast<MI_U32>(luma)), "MI_SYS_MemcpyPa") ||
      Check(MI_SYS_MemcpyPa(buf.stFrameData.phyAddr[1], f.phyAddr[1], static_cast<MI_U32>(chroma)), "MI_SYS_MemcpyPa")) {
    MI_SYS_ChnInputPortPutBuf(handle, &buf, 1);
    return -1;
  }
  return Check(MI_SYS_ChnInputPortPutBuf(handle, &buf, 0), "MI_SYS_ChnInputPortPutBuf");
}

int QVVenc::VencChannel::SendFrame(const MI_SYS_BufInfo_t* vframe_buf, const QVCrop& crop, const QVSize& window,
                                   int32_t timeout_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_ != kStarted) WRONG_STATUS();
  if (!vframe_buf) {
    SAL_INVALID("vframe_buf", vframe_buf);
    return -1;
  }
  if ((window.width | window.height) & 1) {
    SAL_ERR("output width, height should align with 2");
    return -1;
  }
  if (window.width < kMinScaleWidth) {
    SAL_ERR("output width should large than 64");
    return -1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const MI_SYS_FrameBuf_t& f = vframe_buf->stFrameData;
  MI_SYS_BufInfo_t buf{};
  MI_SYS_BUF_HANDLE handle = 0;
  MI_U32 dev = 0;
  MI_VENC_GetChnDevid(static_cast<MI_VENC_CHN>(chnId), &dev);
  MI_SYS_BufConf_t conf{};
  conf.eBufType = E_MI_SYS_BUFDATA_FRAME;
  MI_SYS_GetCurPts(&conf.u64TargetPts);
  conf.ePixelFormat = f.ePixelFormat;
  conf.eFrameScanMode = f.eFrameScanMode;
  conf.u16Width = static_cast<MI_U16>(window.width);
  conf.u16Height = static_cast<MI_U16>(window.height);
  MI_SYS_ChnPort_t port{E_MI_MODULE_ID_VENC, dev, chnId, 0};
  if (Check(MI_SYS_ChnInputPortGetBuf(&port, &conf, &buf, &handle, timeout_ms), "MI_SYS_ChnInputPortGetBuf"))
    return -1;
  const long long t_get = UsSince(t0);
  const uint64_t need = static_cast<uint64_t>(window.width) * window.height * 3 / 2;
  if (buf.stFrameData.u32BufSize < need) {
    SAL_ERR("buf size not enough, need: %d, get: %d", static_cast<int>(need), static_cast<int>(buf.stFrameData.u32BufSize));
    DumpVideoFrame(vframe_buf);
    DumpVideoFrame(&buf);
    MI_SYS_ChnInputPortPutBuf(handle, &buf, 1);
    return -1;
  }
  const uint32_t s = AlignUp(window.width, 16);
  MI_DIVP_DirectBuf_t src{f.ePixelFormat, f.u16Width, f.u16Height, {f.phyAddr[0], f.phyAddr[1], f.phyAddr[2]},
                          {f.u32Stride[0], f.u32Stride[1], f.u32Stride[2]}};
  MI_DIVP_DirectBuf_t dst{f.ePixelFormat, window.width, window.height,
                          {buf.stFrameData.phyAddr[0], buf.stFrameData.phyAddr[1], 0}, {s, s, 0}};
  MI_SYS_WindowRect_t win = crop.enable ? MI_SYS_WindowRect_t{static_cast<MI_U16>(crop.x), static_cast<MI_U16>(crop.y),
                                                              static_cast<MI_U16>(crop.width), static_cast<MI_U16>(crop.height)}
                                        : MI_SYS_WindowRect_t{0, 0, f.u16Width, f.u16Height};
  MI_S32 ret = MI_DIVP_StretchBuf(&src, &win, &dst);
  if (ret != MI_SUCCESS) {
    SAL_ERR("MI_DIVP_StretchBuf Err %X", static_cast<unsigned>(ret));
    MI_SYS_ChnInputPortPutBuf(handle, &buf, 1);
    return -1;
  }
  const long long t_stretch = UsSince(t0);
  SAL_DBG("crop: %d, [%d, %d, %d, %d], resize: [%d, %d], [%d, %d]", crop.enable, crop.x, crop.y, crop.width,
          crop.height, f.u16Width, f.u16Height, window.width, window.height);
  ret = MI_SYS_ChnInputPortPutBuf(handle, &buf, 0);
  SAL_DBG("send frame: get buf %lld us, stretch %lld us, put buf %lld us", t_get, t_stretch, UsSince(t0));
  return Check(ret, "MI_SYS_ChnInputPortPutBuf");
}

int QVVenc::VencChannel::GetStream(MI_VENC_Stream_t* stream, int32_t timeout_ms) {
  if (!stream) {
    SAL_INVALID("stream", stream);
    return -1;
  }
  int fd;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (status_ == kNotCreated) WRONG_STATUS();
    if (fd_ < 0) fd_ = MI_VENC_GetFd(static_cast<MI_VENC_CHN>(chnId));
    fd = fd_;
  }
  if (fd < 0) {
    SAL_ERR("MI_VENC_GetFd faild, chn: %d, err: fd", chnId);
    return -1;
  }
  if (fd >= FD_SETSIZE) {
    SAL_ERR("MI_VENC_GetFd faild, chn: %d, err: fd", chnId);
    return -1;
  }
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  int32_t ms = timeout_ms < 0 ? 0 : timeout_ms;
  struct timeval tv = {ms / 1000, (ms % 1000) * 1000};
  int n = select(fd + 1, &set, nullptr, nullptr, &tv);
  if (n < 0) {
    SAL_ERR("select failed! err: %s", strerror(errno));
    return -1;
  }
  if (n == 0) {
    SAL_ERR("select time out!");
    return -1;
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (status_ != kStarted) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kWrongStatusPauseMs));
    SAL_ERR("wrong status: %d", status_);
    return -1;
  }
  MI_VENC_ChnStat_t stat{};
  if (Check(MI_VENC_Query(static_cast<MI_VENC_CHN>(chnId), &stat), "MI_VENC_Query")) return -1;
  if (stat.u32CurPacks == 0 || stat.u32LeftStreamFrames == 0) {
    SAL_ERR("NOTE: Current  frame is NULL!");
    return -1;
  }
  // The caller's pack array holds stream->u32PackCount packs: never ask for more than that.
  if (stream->u32PackCount == 0 || stat.u32CurPacks < stream->u32PackCount) stream->u32PackCount = stat.u32CurPacks;
  if (Check(MI_VENC_GetStream(static_cast<MI_VENC_CHN>(chnId), stream, -1), "MI_VENC_GetStream")) return -1;
  return 1;
}

int QVVenc::VencChannel::ReleaseStream(MI_VENC_Stream_t* stream) {
  std::lock_guard<std::mutex> lock(mu_);
  if (status_ != kStarted) WRONG_STATUS();
  if (!stream) {
    SAL_INVALID("stream", stream);
    return -1;
  }
  return Check(MI_VENC_ReleaseStream(static_cast<MI_VENC_CHN>(chnId), stream), "MI_VENC_ReleaseStream");
}

int QVVenc::VencChannel::GetDevId(uint32_t* out) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!out) return -1;
  return Check(MI_VENC_GetChnDevid(static_cast<MI_VENC_CHN>(chnId), out), "MI_VENC_GetChnDevid");
}

int QVVenc::SetModeParam(const MI_VENC_ModParam_t* param) {
  if (!param) {
    SAL_INVALID("param", param);
    return -1;
  }
  MI_VENC_ModParam_t p = *param;
  return Check(MI_VENC_SetModParam(&p), "MI_VENC_SetModParam");
}

QVVenc::VencChannel* QVVenc::GetVencChannelById(int id) {
  for (auto& c : chns_)
    if (static_cast<int>(c->chnId) == id) return c.get();
  return nullptr;
}

QVVenc::VencChannel* QVVenc::CreateVencChannel(int id) {
  if (id < 0 || id >= kMaxChannels) {
    SAL_ERR("invalid param, id(%d) should be less than VENC_MAX_CHN_NUM(%d)", id, kMaxChannels);
    return nullptr;
  }
  if (VencChannel* c = GetVencChannelById(id)) return c;
  chns_.push_back(std::make_unique<VencChannel>(static_cast<uint32_t>(id)));
  return chns_.back().get();
}

void QVVenc::Reset() {
  for (auto& c : chns_) c->Reset();
}

bool QVVenc::Destroy() {
  for (auto& c : chns_) {
    c->Stop();
    c->Destroy();
  }
  chns_.clear();
  return true;
}

int QVVenc::InsertSEIData(uint32_t, uint64_t pts, const char* type, uint16_t type_len, const uint8_t* data,
                          uint16_t data_len) {
  if (!type || !data || type_len == 0 || data_len == 0) return 0;
  if (type_len > kSeiMaxTypeLen) {
    SAL_ERR("type size out of limit, %d > %d", type_len, kSeiMaxTypeLen);
    return -1;
  }
  if (data_len > kSeiMaxDataLen) {
    SAL_ERR("data size out of limit, %d > %d", data_len, kSeiMaxDataLen);
    return -1;
  }
  uint8_t record[kSeiHeadSize + kSeiMaxDataLen] = {};
  memcpy(record, &pts, 8);
  memcpy(record + 8, type, type_len);
  memcpy(record + 22, &data_len, 2);
  memcpy(record + kSeiHeadSize, data, data_len);
  return InsertToShm(0, record, kSeiHeadSize + data_len, pts);
}

int QVVenc::InsertToShm(uint32_t, const uint8_t* data, uint32_t size, uint64_t pts) {
  SeiQueue& q = Sei();
  if (!q.ready) {
    // The media daemon makes the segment; this writer only attaches to it.
    int saved = shmc::impl::Utils<void>::create_flags;
    shmc::impl::Utils<void>::create_flags = 0;
    bool ok = q.queue.InitForWrite(kSeiQueueName, kSeiQueueDataSize);
    shmc::impl::Utils<void>::create_flags = saved;
    if (!ok) {
      SAL_ERR("shm queue init for reader failed");
      return -1;
    }
    q.ready = true;
    SAL_INFO("SEI shm queue inited");
  }
  int ret = q.queue.Write(pts, data, static_cast<int>(size));
  if (ret != static_cast<int>(size)) {
    SAL_ERR("shm_queue_.Write failed %d, %u", ret, size);
    return -1;
  }
  return 0;
}

int InsertSEIData(uint32_t chn, uint64_t pts, const char* type, uint16_t type_len, const uint8_t* data,
                  uint16_t data_len) {
  QVVenc v;
  return v.InsertSEIData(chn, pts, type, type_len, data, data_len);
}

}  // namespace SAL
