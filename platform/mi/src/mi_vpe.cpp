// Video processing and lens correction: channel state tables for programs that build their own
// pipeline, and port modes answered from the sensor file.
#include "mi/mi_vpe.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "mi_internal.h"
#include "video_internal.h"

using mi_internal::Format;

namespace {

struct VpeChn {
  bool started = false;
  MI_SYS_Rotate_e rotation = E_MI_SYS_ROTATE_NONE;
  std::map<MI_VPE_PORT, MI_VPE_PortMode_t> modes;
  std::set<MI_VPE_PORT> enabled;
};

struct LdcChn {
  bool started = false;
  std::vector<uint8_t> table;
};

struct State {
  std::mutex mu;  // guards everything below
  std::map<MI_VPE_CHANNEL, VpeChn> vpe;
  std::map<MI_VPE_CHANNEL, MI_SYS_Rotate_e> rotations;  // of channels the sensor feeds
  std::map<std::pair<MI_VPE_CHANNEL, MI_VPE_PORT>, MI_VPE_PortMode_t> set_modes;
  bool ldc_inited = false;
  std::set<MI_LDC_DEV> ldc_devs;
  std::map<std::pair<MI_LDC_DEV, MI_LDC_CHN>, LdcChn> ldc;
};

State& St() {
  static State* s = new State;
  return *s;
}

bool ValidChn(MI_VPE_CHANNEL c) { return c >= 0 && c < MI_VPE_MAX_CHANNEL_NUM; }
bool ValidPort(MI_VPE_PORT p) { return p >= 0 && p < MI_VPE_MAX_PORT_NUM; }

// Runs `fn` on an existing channel; MI_ERR_UNEXIST otherwise.
template <class F>
MI_S32 OnVpe(MI_VPE_CHANNEL chn, F fn) {
  if (!ValidChn(chn)) return MI_ERR_ILLEGAL_PARAM;
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.vpe.find(chn);
  if (it == s.vpe.end()) return MI_ERR_UNEXIST;
  return fn(it->second);
}

template <class F>
MI_S32 OnLdc(MI_LDC_DEV dev, MI_LDC_CHN chn, F fn) {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.ldc.find({dev, chn});
  if (it == s.ldc.end()) return MI_ERR_UNEXIST;
  return fn(it->second);
}

}  // namespace

extern "C" {

MI_S32 MI_VPE_CreateChannel(MI_VPE_CHANNEL chn, MI_VPE_ChannelAttr_t* attr) {
  MI_CALL_BEGIN("MI_VPE_CreateChannel", Format("chn=%d", chn));
  if (!ValidChn(chn) || !attr) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.vpe.count(chn)) return MI_CALL_END(MI_ERR_BUSY);
  s.vpe[chn] = VpeChn();
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VPE_DestroyChannel(MI_VPE_CHANNEL chn) {
  MI_CALL_BEGIN("MI_VPE_DestroyChannel", Format("chn=%d", chn));
  if (!ValidChn(chn)) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  return MI_CALL_END(s.vpe.erase(chn) ? MI_SUCCESS : MI_ERR_UNEXIST);
}

MI_S32 MI_VPE_StartChannel(MI_VPE_CHANNEL chn) {
  MI_CALL_BEGIN("MI_VPE_StartChannel", Format("chn=%d", chn));
  return MI_CALL_END(OnVpe(chn, [](VpeChn& c) {
    c.started = true;
    return MI_SUCCESS;
  }));
}

MI_S32 MI_VPE_StopChannel(MI_VPE_CHANNEL chn) {
  MI_CALL_BEGIN("MI_VPE_StopChannel", Format("chn=%d", chn));
  return MI_CALL_END(OnVpe(chn, [](VpeChn& c) {
    c.started = false;
    return MI_SUCCESS;
  }));
}

MI_S32 MI_VPE_SetChannelParam(MI_VPE_CHANNEL chn, MI_VPE_ChannelPara_t* param) {
  MI_CALL_BEGIN("MI_VPE_SetChannelParam", Format("chn=%d", chn));
  if (!param) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  return MI_CALL_END(OnVpe(chn, [](VpeChn&) { return MI_SUCCESS; }));
}

MI_S32 MI_VPE_SetChannelCrop(MI_VPE_CHANNEL chn, MI_SYS_WindowRect_t* crop) {
  MI_CALL_BEGIN("MI_VPE_SetChannelCrop", Format("chn=%d", chn));
  if (!crop) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  return MI_CALL_END(OnVpe(chn, [](VpeChn&) { return MI_SUCCESS; }));
}

MI_S32 MI_VPE_SetChannelRotation(MI_VPE_CHANNEL chn, MI_SYS_Rotate_e rotation) {
  MI_CALL_BEGIN("MI_VPE_SetChannelRotation", Format("chn=%d rot=%d", chn, rotation));
  if (!ValidChn(chn) || rotation < E_MI_SYS_ROTATE_NONE || rotation > E_MI_SYS_ROTATE_270)
    return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  s.rotations[chn] = rotation;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VPE_GetChannelRotation(MI_VPE_CHANNEL chn, MI_SYS_Rotate_e* rotation) {
  MI_CALL_BEGIN("MI_VPE_GetChannelRotation", Format("chn=%d", chn));
  if (!ValidChn(chn) || !rotation) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.rotations.find(chn);
  *rotation = it == s.rotations.end() ? E_MI_SYS_ROTATE_NONE : it->second;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VPE_SetPortCrop(MI_VPE_CHANNEL chn, MI_VPE_PORT port, MI_SYS_WindowRect_t* crop) {
  MI_CALL_BEGIN("MI_VPE_SetPortCrop", Format("chn=%d port=%d", chn, port));
  if (!crop || !ValidPort(port)) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  return MI_CALL_END(OnVpe(chn, [](VpeChn&) { return MI_SUCCESS; }));
}

MI_S32 MI_VPE_SetPortShowPosition(MI_VPE_CHANNEL chn, MI_VPE_PORT port, MI_SYS_WindowRect_t* rect) {
  MI_CALL_BEGIN("MI_VPE_SetPortShowPosition", Format("chn=%d port=%d", chn, port));
  if (!rect || !ValidPort(port)) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  return MI_CALL_END(OnVpe(chn, [](VpeChn&) { return MI_SUCCESS; }));
}

MI_S32 MI_VPE_EnablePort(MI_VPE_CHANNEL chn, MI_VPE_PORT port) {
  MI_CALL_BEGIN("MI_VPE_EnablePort", Format("chn=%d port=%d", chn, port));
  if (!ValidPort(port)) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  return MI_CALL_END(OnVpe(chn, [port](VpeChn& c) {
    c.enabled.insert(port);
    return MI_SUCCESS;
  }));
}

MI_S32 MI_VPE_DisablePort(MI_VPE_CHANNEL chn, MI_VPE_PORT port) {
  MI_CALL_BEGIN("MI_VPE_DisablePort", Format("chn=%d port=%d", chn, port));
  if (!ValidPort(port)) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  return MI_CALL_END(OnVpe(chn, [port](VpeChn& c) { return c.enabled.erase(port) ? MI_SUCCESS : MI_ERR_UNEXIST; }));
}

MI_S32 MI_VPE_GetPortMode(MI_VPE_CHANNEL chn, MI_VPE_PORT port, MI_VPE_PortMode_t* mode) {
  MI_CALL_BEGIN("MI_VPE_GetPortMode", Format("chn=%d port=%d", chn, port));
  if (!ValidChn(chn) || !ValidPort(port) || !mode) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  MI_SYS_ChnPort_t cp{E_MI_MODULE_ID_VPE, 0, static_cast<MI_U32>(chn), static_cast<MI_U32>(port)};
  uint32_t w, h;
  if (mi_video::SensorHasPort(cp, &w, &h)) {
    *mode = MI_VPE_PortMode_t{static_cast<MI_U16>(w), static_cast<MI_U16>(h), MI_SYS_PIXEL_NV12,
                              E_MI_SYS_COMPRESS_MODE_NONE, E_MI_SYS_FRAME_SCAN_MODE_PROGRESSIVE};
    return MI_CALL_END(MI_SUCCESS);
  }
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.set_modes.find({chn, port});
  if (it == s.set_modes.end()) return MI_CALL_END(MI_ERR_UNEXIST);
  *mode = it->second;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_VPE_SetPortMode(MI_VPE_CHANNEL chn, MI_VPE_PORT port, MI_VPE_PortMode_t* mode) {
  MI_CALL_BEGIN("MI_VPE_SetPortMode", mode ? Format("chn=%d port=%d %ux%u fmt=%d", chn, port, mode->u16Width,
                                                    mode->u16Height, mode->ePixelFormat)
                                           : Format("chn=%d port=%d null", chn, port));
  if (!ValidChn(chn) || !ValidPort(port) || !mode) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  s.set_modes[{chn, port}] = *mode;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_LDC_InitDev(MI_LDC_InitParam_t* param) {
  MI_CALL_BEGIN("MI_LDC_InitDev", "");
  if (!param) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  s.ldc_inited = true;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_LDC_CreateDevice(MI_LDC_DEV dev) {
  MI_CALL_BEGIN("MI_LDC_CreateDevice", Format("dev=%u", dev));
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  return MI_CALL_END(s.ldc_devs.insert(dev).second ? MI_SUCCESS : MI_ERR_BUSY);
}

MI_S32 MI_LDC_DestroyDevice(MI_LDC_DEV dev) {
  MI_CALL_BEGIN("MI_LDC_DestroyDevice", Format("dev=%u", dev));
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  return MI_CALL_END(s.ldc_devs.erase(dev) ? MI_SUCCESS : MI_ERR_UNEXIST);
}

MI_S32 MI_LDC_CreateChannel(MI_LDC_DEV dev, MI_LDC_CHN chn) {
  MI_CALL_BEGIN("MI_LDC_CreateChannel", Format("dev=%u chn=%u", dev, chn));
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.ldc_devs.count(dev)) return MI_CALL_END(MI_ERR_UNEXIST);
  if (s.ldc.count({dev, chn})) return MI_CALL_END(MI_ERR_BUSY);
  s.ldc[{dev, chn}] = LdcChn();
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_LDC_DestroyChannel(MI_LDC_DEV dev, MI_LDC_CHN chn) {
  MI_CALL_BEGIN("MI_LDC_DestroyChannel", Format("dev=%u chn=%u", dev, chn));
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  return MI_CALL_END(s.ldc.erase({dev, chn}) ? MI_SUCCESS : MI_ERR_UNEXIST);
}

MI_S32 MI_LDC_StartChannel(MI_LDC_DEV dev, MI_LDC_CHN chn) {
  MI_CALL_BEGIN("MI_LDC_StartChannel", Format("dev=%u chn=%u", dev, chn));
  return MI_CALL_END(OnLdc(dev, chn, [](LdcChn& c) {
    c.started = true;
    return MI_SUCCESS;
  }));
}

MI_S32 MI_LDC_StopChannel(MI_LDC_DEV dev, MI_LDC_CHN chn) {
  MI_CALL_BEGIN("MI_LDC_StopChannel", Format("dev=%u chn=%u", dev, chn));
  return MI_CALL_END(OnLdc(dev, chn, [](LdcChn& c) {
    c.started = false;
    return MI_SUCCESS;
  }));
}

MI_S32 MI_LDC_SetConfig(MI_LDC_DEV dev, MI_LDC_CHN chn, void* data, MI_U32 size) {
  MI_CALL_BEGIN("MI_LDC_SetConfig", Format("dev=%u chn=%u size=%u", dev, chn, size));
  if (!data || size == 0) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  return MI_CALL_END(OnLdc(dev, chn, [data, size](LdcChn& c) {
    c.table.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    return MI_SUCCESS;
  }));
}

MI_S32 MI_LDC_GetOutputPortAttr(MI_LDC_DEV dev, MI_LDC_CHN chn, MI_LDC_OutputPortAttr_t* attr) {
  MI_CALL_BEGIN("MI_LDC_GetOutputPortAttr", Format("dev=%u chn=%u", dev, chn));
  if (!attr) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  MI_SYS_ChnPort_t cp{E_MI_MODULE_ID_LDC, dev, chn, 0};
  uint32_t w, h;
  if (!mi_video::SensorHasPort(cp, &w, &h)) return MI_CALL_END(MI_ERR_UNEXIST);
  *attr = MI_LDC_OutputPortAttr_t{static_cast<MI_U16>(w), static_cast<MI_U16>(h), MI_SYS_PIXEL_NV12};
  return MI_CALL_END(MI_SUCCESS);
}

}  // extern "C"
