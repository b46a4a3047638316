// Scaler channels: frames injected into a channel are cropped and scaled to its output size on
// the CPU and handed to the port the channel is bound to.
#include "mi/mi_divp_chn.h"

#include <mutex>

#include "mi/mi_divp.h"
#include "mi_internal.h"
#include "video_internal.h"

using mi_internal::Format;

namespace {

struct Chn {
  bool created = false;
  bool started = false;
  MI_DIVP_ChnAttr_t attr{};
  MI_DIVP_OutputPortAttr_t out{};
};

struct Divp {
  std::mutex mu;  // guards the channels
  Chn chn[MI_DIVP_MAX_CHN_NUM];
};

Divp& D() {
  static Divp* d = new Divp;
  return *d;
}

}  // namespace

namespace mi_video {

MI_S32 DivpReceive(const MI_SYS_ChnPort_t& port, const MI_SYS_BufInfo_t& frame) {
  if (port.u32ChnId >= MI_DIVP_MAX_CHN_NUM) return MI_ERR_ILLEGAL_PARAM;
  Chn c;
  {
    Divp& d = D();
    std::lock_guard<std::mutex> lock(d.mu);
    c = d.chn[port.u32ChnId];
  }
  if (!c.created) return MI_ERR_UNEXIST;
  if (!c.started) return MI_ERR_BUSY;
  const MI_SYS_FrameBuf_t& f = frame.stFrameData;
  MI_U32 w = c.out.u32Width ? c.out.u32Width : f.u16Width;
  MI_U32 h = c.out.u32Height ? c.out.u32Height : f.u16Height;
  MI_U32 stride = (w + 15) & ~15u;
  uint64_t bytes = Nv12Bytes(stride, h);
  MI_PHY phy = 0;
  MI_S32 ret = mi_internal::MmaAlloc(bytes, &phy);
  if (ret != MI_SUCCESS) return ret;
  MI_DIVP_DirectBuf_t src{f.ePixelFormat, f.u16Width, f.u16Height, {f.phyAddr[0], f.phyAddr[1], 0},
                          {f.u32Stride[0], f.u32Stride[1], 0}};
  MI_DIVP_DirectBuf_t dst{f.ePixelFormat, w, h, {phy, phy + static_cast<uint64_t>(stride) * h, 0}, {stride, stride, 0}};
  MI_SYS_WindowRect_t crop = c.attr.stCropRect;
  if (crop.width == 0 || crop.height == 0) crop = {0, 0, f.u16Width, f.u16Height};
  ret = MI_DIVP_StretchBuf(&src, &crop, &dst);
  MI_SYS_ChnPort_t next;
  MI_SYS_ChnPort_t out_port{E_MI_MODULE_ID_DIVP, 0, port.u32ChnId, 0};
  if (ret == MI_SUCCESS && BoundDest(out_port, &next)) {
    MI_SYS_BufInfo_t scaled = frame;
    MI_SYS_FrameBuf_t& sf = scaled.stFrameData;
    sf.u16Width = static_cast<MI_U16>(w);
    sf.u16Height = static_cast<MI_U16>(h);
    sf.phyAddr[0] = dst.phy[0];
    sf.phyAddr[1] = dst.phy[1];
    sf.pVirAddr[0] = sf.pVirAddr[1] = sf.pVirAddr[2] = nullptr;
    sf.u32Stride[0] = sf.u32Stride[1] = stride;
    sf.u32BufSize = static_cast<MI_U32>(bytes);
    ret = next.eModId == E_MI_MODULE_ID_VENC ? VencReceive(next, scaled) : MI_ERR_NOT_SUPPORT;
  }
  mi_internal::MmaFree(phy);
  return ret;
}

}  // namespace mi_video

#define DIVP_OP(name, chn)                                               \
  MI_CALL_BEGIN(name, Format("chn=%u", chn));                            \
  if (chn >= MI_DIVP_MAX_CHN_NUM) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM); \
  Divp& d = D();                                                         \
  std::lock_guard<std::mutex> lock(d.mu);                                \
  Chn& c = d.chn[chn]

extern "C" {

MI_S32 MI_DIVP_CreateChn(MI_DIVP_CHN chn, MI_DIVP_ChnAttr_t* attr) {
  DIVP_OP("MI_DIVP_CreateChn", chn);
  if (!attr) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  if (c.created) return MI_CALL_END(MI_ERR_BUSY);
  c = Chn();
  c.created = true;
  c.attr = *attr;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_DIVP_DestroyChn(MI_DIVP_CHN chn) {
  DIVP_OP("MI_DIVP_DestroyChn", chn);
  if (!c.created) return MI_CALL_END(MI_ERR_UNEXIST);
  c = Chn();
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_DIVP_StartChn(MI_DIVP_CHN chn) {
  DIVP_OP("MI_DIVP_StartChn", chn);
  if (!c.created) return MI_CALL_END(MI_ERR_UNEXIST);
  c.started = true;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_DIVP_StopChn(MI_DIVP_CHN chn) {
  DIVP_OP("MI_DIVP_StopChn", chn);
  if (!c.created) return MI_CALL_END(MI_ERR_UNEXIST);
  c.started = false;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_DIVP_GetChnAttr(MI_DIVP_CHN chn, MI_DIVP_ChnAttr_t* attr) {
  DIVP_OP("MI_DIVP_GetChnAttr", chn);
  if (!c.created) return MI_CALL_END(MI_ERR_UNEXIST);
  if (!attr) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  *attr = c.attr;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_DIVP_SetChnAttr(MI_DIVP_CHN chn, MI_DIVP_ChnAttr_t* attr) {
  DIVP_OP("MI_DIVP_SetChnAttr", chn);
  if (!c.created) return MI_CALL_END(MI_ERR_UNEXIST);
  if (!attr) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  c.attr = *attr;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_DIVP_SetOutputPortAttr(MI_DIVP_CHN chn, MI_DIVP_OutputPortAttr_t* attr) {
  DIVP_OP("MI_DIVP_SetOutputPortAttr", chn);
  if (!c.created) return MI_CALL_END(MI_ERR_UNEXIST);
  if (!attr || (attr->u32Width | attr->u32Height) & 1) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  c.out = *attr;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_DIVP_GetOutputPortAttr(MI_DIVP_CHN chn, MI_DIVP_OutputPortAttr_t* attr) {
  DIVP_OP("MI_DIVP_GetOutputPortAttr", chn);
  if (!c.created) return MI_CALL_END(MI_ERR_UNEXIST);
  if (!attr) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  *attr = c.out;
  return MI_CALL_END(MI_SUCCESS);
}

}  // extern "C"
