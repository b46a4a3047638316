#include "qv_ldc/qv_ldc.h"

#include <fstream>
#include <iterator>

#include "common/sal_log.h"
#include "qv_vpe/port_wait.h"

namespace SAL {
namespace {

// Lens-correction channels wait this long between readiness and the take.
constexpr unsigned kLdcTakePauseUs = 100;

int Check(MI_S32 ret, const char* what) {
  if (ret != MI_SUCCESS) {
    SAL_ERR("%s, err: 0x%X", what, static_cast<unsigned>(ret));
    return -1;
  }
  return 0;
}

}  // namespace

QVLdc::LdcChannel::LdcChannel(uint32_t id, LdcDevice* dev, bool owning) : dev_(dev), id_(id), owning_(owning) {}

QVLdc::LdcChannel::~LdcChannel() {
  Stop();
  Destroy();
  CloseWaitFd(&fd_);
  SAL_DBG("destruct");
}

MI_SYS_ChnPort_t QVLdc::LdcChannel::ChnPort() const { return {E_MI_MODULE_ID_LDC, dev_->id(), id_, 0}; }

int QVLdc::LdcChannel::Create() {
  if (!owning_) return 0;
  MI_LDC_DestroyChannel(dev_->id(), id_);
  return Check(MI_LDC_CreateChannel(dev_->id(), id_), "MI_LDC_CreateChannel");
}

int QVLdc::LdcChannel::Destroy() {
  if (!owning_) return 0;
  return Check(MI_LDC_DestroyChannel(dev_->id(), id_), "MI_LDC_DestroyChannel");
}

int QVLdc::LdcChannel::Start() {
  if (!owning_) return 0;
  MI_LDC_StopChannel(dev_->id(), id_);
  return Check(MI_LDC_StartChannel(dev_->id(), id_), "MI_LDC_StartChannel");
}

int QVLdc::LdcChannel::Stop() {
  if (!owning_) return 0;
  return Check(MI_LDC_StopChannel(dev_->id(), id_), "MI_LDC_StopChannel");
}

int QVLdc::LdcChannel::SetConfig(const std::map<int, std::string>& config) {
  if (!owning_) return 0;
  if (config.empty()) {
    SAL_ERR("config is empty");
    return -1;
  }
  for (const auto& kv : config) {
    if (kv.second.empty()) continue;
    std::ifstream in(kv.second, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SAL_INFO("Load ldc bin: %s", kv.second.c_str());
    MI_LDC_SetConfig(dev_->id(), id_, bytes.empty() ? nullptr : &bytes[0], static_cast<MI_U32>(bytes.size()));
  }
  return 0;
}

int QVLdc::LdcChannel::GetOutputPortAttr(MI_LDC_OutputPortAttr_t* attr) {
  if (!attr) {
    SAL_INVALID("attr", attr);
    return -1;
  }
  return Check(MI_LDC_GetOutputPortAttr(dev_->id(), id_, attr), "MI_LDC_GetOutputPortAttr");
}

int QVLdc::LdcChannel::SetQueueDepth(uint32_t user_depth, uint32_t queue_depth) {
  MI_SYS_ChnPort_t cp = ChnPort();
  return Check(MI_SYS_SetChnOutputPortDepth(&cp, user_depth, queue_depth), "MI_SYS_SetChnOutputPortDepth");
}

int QVLdc::LdcChannel::BindSourceChnPort(const MI_SYS_ChnPort_t& src, uint32_t src_fps, uint32_t dst_fps,
                                         MI_SYS_BindType_e type) {
  MI_SYS_ChnPort_t s = src;
  MI_SYS_ChnPort_t d{E_MI_MODULE_ID_LDC, 0, id_, 0};
  if (Check(MI_SYS_BindChnPort2(&s, &d, src_fps, dst_fps, type, 0), "MI_SYS_BindChnPort2")) return -1;
  source_ = src;
  return 0;
}

int QVLdc::LdcChannel::UnBindSourceChnPort() {
  MI_SYS_ChnPort_t d{E_MI_MODULE_ID_LDC, 0, id_, 0};
  return Check(MI_SYS_UnBindChnPort(&source_, &d), "MI_SYS_UnBindChnPort");
}

int QVLdc::LdcChannel::GetFrame(MI_SYS_BufInfo_t* vframe_buf, MI_SYS_BUF_HANDLE* buf_handle, int32_t timeout_ms) {
  return WaitAndTakeFrame(ChnPort(), &fd_, timeout_ms, kLdcTakePauseUs, vframe_buf, buf_handle);
}

int QVLdc::LdcChannel::ReleaseFrame(MI_SYS_BUF_HANDLE handle) {
  return Check(MI_SYS_ChnOutputPortPutBuf(handle), "MI_SYS_ChnOutputPortPutBuf");
}

QVLdc::LdcDevice::~LdcDevice() {
  chns_.clear();
  Destroy();
  SAL_DBG("destruct");
}

int QVLdc::LdcDevice::Init(const MI_LDC_InitParam_t* param) {
  if (!param) {
    SAL_INVALID("param", param);
    return -1;
  }
  MI_LDC_InitParam_t p = *param;
  return Check(MI_LDC_InitDev(&p), "MI_LDC_InitDev");
}

int QVLdc::LdcDevice::Create() {
  if (!owning_) return 0;
  return Check(MI_LDC_CreateDevice(id_), "MI_LDC_CreateDevice");
}

int QVLdc::LdcDevice::Destroy() {
  if (!owning_) return 0;
  return Check(MI_LDC_DestroyDevice(id_), "MI_LDC_DestroyDevice");
}

int QVLdc::LdcDevice::AddChannel(uint32_t chn_id) {
  if (GetChannelById(chn_id)) {
    SAL_WARN("alread exist port %d", chn_id);
    return -1;
  }
  chns_.push_back(std::make_unique<LdcChannel>(chn_id, this, owning_));
  return 0;
}

int QVLdc::LdcDevice::SetChannels(const std::vector<uint32_t>& ids) {
  if (!chns_.empty()) {
    SAL_ERR("channel already set");
    return -1;
  }
  if (ids.size() > kMaxChannels) {
    SAL_ERR("channel count large than MI_LDC_MAX_CHN_NUM, [%d > %d]", static_cast<int>(ids.size()),
            static_cast<int>(kMaxChannels));
    return -1;
  }
  for (uint32_t id : ids) chns_.push_back(std::make_unique<LdcChannel>(id, this, owning_));
  return 0;
}

QVLdc::LdcChannel* QVLdc::LdcDevice::GetChannelById(uint32_t chn_id) {
  for (auto& c : chns_)
    if (c->id() == chn_id) return c.get();
  return nullptr;
}

QVLdc::LdcDevice* QVLdc::CreateLdcDevice(uint32_t id, bool owning) {
  if (LdcDevice* d = GetLdcDeviceById(id)) return d;
  devs_.push_back(std::make_unique<LdcDevice>(id, owning));
  return devs_.back().get();
}

QVLdc::LdcDevice* QVLdc::GetLdcDeviceById(uint32_t id) {
  for (auto& d : devs_)
    if (d->id() == id) return d.get();
  return nullptr;
}

bool QVLdc::Destroy() {
  devs_.clear();
  return true;
}

}  // namespace SAL
