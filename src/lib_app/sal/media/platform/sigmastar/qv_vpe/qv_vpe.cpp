#include "qv_vpe/qv_vpe.h"

#include "common/sal_log.h"
#include "qv_vpe/port_wait.h"

namespace SAL {
namespace {

int Check(MI_S32 ret, const char* what) {
  if (ret != MI_SUCCESS) {
    SAL_ERR("%s, err: 0x%X", what, static_cast<unsigned>(ret));
    return -1;
  }
  return 0;
}

}  // namespace

QVVpe::VpePort::VpePort(int32_t id, VpeChn* chn, bool owning) : id_(id), chn_(chn), owning_(owning) {}

QVVpe::VpePort::~VpePort() {
  Disable();
  CloseWaitFd(&fd_);
}

MI_SYS_ChnPort_t QVVpe::VpePort::ChnPort() const {
  return {E_MI_MODULE_ID_VPE, 0, static_cast<MI_U32>(chn_->id()), static_cast<MI_U32>(id_)};
}

int QVVpe::VpePort::Init(const PortAttr* attr) {
  if (!owning_) return 0;
  if (!attr) {
    SAL_INVALID("attr", attr);
    return -1;
  }
  PortAttr a = *attr;
  if (a.crop && Check(MI_VPE_SetPortCrop(chn_->id(), id_, &a.cropWin), "MI_VPE_SetPortCrop")) return -1;
  if (a.showPosition && Check(MI_VPE_SetPortShowPosition(chn_->id(), id_, &a.showWin), "MI_VPE_SetPortShowPosition"))
    return -1;
  return Check(MI_VPE_SetPortMode(chn_->id(), id_, &a.mode), "MI_VPE_SetPortMode");
}

int QVVpe::VpePort::Enable() {
  if (!owning_) return 0;
  MI_VPE_DisablePort(chn_->id(), id_);
  return Check(MI_VPE_EnablePort(chn_->id(), id_), "MI_VPE_EnablePort");
}

int QVVpe::VpePort::Disable() {
  if (!owning_) return 0;
  return Check(MI_VPE_DisablePort(chn_->id(), id_), "MI_VPE_DisablePort");
}

int QVVpe::VpePort::GetPortMode(MI_VPE_PortMode_t* mode) {
  if (!mode) {
    SAL_INVALID("mode", mode);
    return -1;
  }
  return Check(MI_VPE_GetPortMode(chn_->id(), id_, mode), "MI_VPE_GetPortMode");
}

int QVVpe::VpePort::SetPortMode(const MI_VPE_PortMode_t* mode) {
  if (!mode) {
    SAL_INVALID("mode", mode);
    return -1;
  }
  MI_VPE_PortMode_t m = *mode;
  return Check(MI_VPE_SetPortMode(chn_->id(), id_, &m), "MI_VPE_SetPortMode");
}

int QVVpe::VpePort::SetQueueDepth(uint32_t user_depth, uint32_t queue_depth) {
  MI_SYS_ChnPort_t cp = ChnPort();
  return Check(MI_SYS_SetChnOutputPortDepth(&cp, user_depth, queue_depth), "MI_SYS_SetChnOutputPortDepth");
}

int QVVpe::VpePort::GetFrame(MI_SYS_BufInfo_t* vframe_buf, MI_SYS_BUF_HANDLE* buf_handle, int32_t timeout_ms) {
  return WaitAndTakeFrame(ChnPort(), &fd_, timeout_ms, 0, vframe_buf, buf_handle);
}

int QVVpe::VpePort::ReleaseFrame(MI_SYS_BUF_HANDLE handle) {
  return Check(MI_SYS_ChnOutputPortPutBuf(handle), "MI_SYS_ChnOutputPortPutBuf");
}

QVVpe::VpeChn::~VpeChn() {
  Stop();
  ports_.clear();
  Destroy();
}

int QVVpe::VpeChn::Create(const MI_VPE_ChannelAttr_t* attr) {
  if (!owning_) return 0;
  if (!attr) {
    SAL_INVALID("attr", attr);
    return -1;
  }
  MI_VPE_StopChannel(id_);
  MI_VPE_DestroyChannel(id_);
  MI_VPE_ChannelAttr_t a = *attr;
  return Check(MI_VPE_CreateChannel(id_, &a), "MI_VPE_CreateChannel");
}

int QVVpe::VpeChn::Destroy() {
  if (!owning_) return 0;
  return Check(MI_VPE_DestroyChannel(id_), "MI_VPE_DestroyChannel");
}

int QVVpe::VpeChn::Start() {
  if (!owning_) return 0;
  MI_VPE_StopChannel(id_);
  return Check(MI_VPE_StartChannel(id_), "MI_VPE_StartChannel");
}

int QVVpe::VpeChn::Stop() {
  if (!owning_) return 0;
  return Check(MI_VPE_StopChannel(id_), "MI_VPE_StopChannel");
}

int QVVpe::VpeChn::SetParam(const MI_VPE_ChannelPara_t* param) {
  if (!owning_) return 0;
  if (!param) {
    SAL_INVALID("param", param);
    return -1;
  }
  MI_VPE_ChannelPara_t p = *param;
  return Check(MI_VPE_SetChannelParam(id_, &p), "MI_VPE_SetChannelParam");
}

int QVVpe::VpeChn::SetCrop(const MI_SYS_WindowRect_t* crop_info) {
  if (!owning_) return 0;
  if (!crop_info) {
    SAL_INVALID("crop_info", crop_info);
    return -1;
  }
  MI_SYS_WindowRect_t c = *crop_info;
  return Check(MI_VPE_SetChannelCrop(id_, &c), "MI_VPE_SetChannelCrop");
}

int QVVpe::VpeChn::SetRotation(MI_SYS_Rotate_e rotation) {
  if (!owning_) return 0;
  return Check(MI_VPE_SetChannelRotation(id_, rotation), "MI_VPE_SetChannelRotation");
}

int QVVpe::VpeChn::AddPort(int32_t port_id) {
  if (GetPortById(port_id)) {
    SAL_WARN("alread exist port %d", port_id);
    return -1;
  }
  ports_.push_back(std::make_unique<VpePort>(port_id, this, owning_));
  return 0;
}

int QVVpe::VpeChn::SetPorts(const std::vector<int32_t>& ids) {
  if (!ports_.empty()) {
    SAL_ERR("port already set");
    return -1;
  }
  if (ids.size() > kMaxPorts) {
    SAL_ERR("port count large than MI_VPE_MAX_PORT_NUM, [%d > %d]", static_cast<int>(ids.size()),
            static_cast<int>(kMaxPorts));
    return -1;
  }
  for (int32_t id : ids) ports_.push_back(std::make_unique<VpePort>(id, this, owning_));
  return 0;
}

QVVpe::VpePort* QVVpe::VpeChn::GetPortById(int32_t port_id) {
  for (auto& p : ports_)
    if (p->id() == port_id) return p.get();
  return nullptr;
}

QVVpe::VpeChn* QVVpe::CreateVpeChn(int32_t id, bool owning) {
  if (VpeChn* c = GetVpeChnById(id)) return c;
  chns_.push_back(std::make_unique<VpeChn>(id, owning));
  return chns_.back().get();
}

QVVpe::VpeChn* QVVpe::GetVpeChnById(int32_t id) {
  for (auto& c : chns_)
    if (c->id() == id) return c.get();
  return nullptr;
}

bool QVVpe::Destroy() {
  chns_.clear();
  return true;
}

int QVVpe::GetVpePortSize(int32_t chn, int32_t port, uint32_t* width, uint32_t* height) {
  MI_SYS_Rotate_e rot = E_MI_SYS_ROTATE_NONE;
  if (Check(MI_VPE_GetChannelRotation(chn, &rot), "MI_VPE_GetChannelRotation")) return -1;
  MI_VPE_PortMode_t mode{};
  if (Check(MI_VPE_GetPortMode(chn, port, &mode), "MI_VPE_GetPortMode")) return -1;
  bool swap = rot == E_MI_SYS_ROTATE_90 || rot == E_MI_SYS_ROTATE_270;
  *width = swap ? mode.u16Height : mode.u16Width;
  *height = swap ? mode.u16Width : mode.u16Height;
  return 0;
}

}  // namespace SAL
