#include "qv_frame_source/qv_frame_source.h"

#include "common/sal_log.h"
#include "inner_common/inner_common.h"

namespace SAL {
namespace {

constexpr int32_t kModVpe = 3;
constexpr int32_t kModLdc = 4;

}  // namespace

int QVFrameSource::Create() {
  void* object = nullptr;
  void* component = nullptr;
  if (info_.modType == kModVpe) {
    vpe_ = std::make_unique<QVVpe>();
    if (!vpe_->Create()) {
      SAL_ERR("%s failed", "qv_vpe->Create");
      return -1;
    }
    component = vpe_.get();
    // The channel belongs to the media daemon: a proxy that creates nothing.
    QVVpe::VpeChn* chn = vpe_->CreateVpeChn(info_.chnId, false);
    if (chn) {
      int ret = chn->AddPort(info_.portId);
      if (ret < 0) {
        SAL_ERR("%s, err: %d", "vpe_chn->AddPort", ret);
        return -1;
      }
      QVVpe::VpePort* port = chn->GetPortById(info_.portId);
      MI_VPE_PortMode_t mode{};
      if (!port || port->GetPortMode(&mode) != 0) {
        SAL_ERR("%s, err: %d", "vpe_port->GetPortMode", -1);
        return -1;
      }
      if (mode.u16Width != info_.width || mode.u16Height != info_.height) {
        SAL_WARN("frame source size check failed, except: [%d, %d], get: [%d, %d]", info_.width, info_.height,
                 mode.u16Width, mode.u16Height);
        return -1;
      }
      vpe_port_ = port;
      object = port;
    }
  } else if (info_.modType == kModLdc) {
    ldc_ = std::make_unique<QVLdc>();
    if (!ldc_->Create()) {
      SAL_ERR("%s failed", "qv_ldc->Create");
      return -1;
    }
    component = ldc_.get();
    QVLdc::LdcDevice* dev = ldc_->CreateLdcDevice(static_cast<uint32_t>(info_.devId), false);
    if (dev) {
      int ret = dev->AddChannel(static_cast<uint32_t>(info_.chnId));
      if (ret < 0) {
        SAL_ERR("%s, err: %d", "ldc_dev->AddChannel", ret);
        return -1;
      }
      QVLdc::LdcChannel* chn = dev->GetChannelById(static_cast<uint32_t>(info_.chnId));
      MI_LDC_OutputPortAttr_t attr{};
      if (!chn || chn->GetOutputPortAttr(&attr) != 0) {
        SAL_ERR("%s, err: %d", "ldc_chn->GetOutputPortAttr", -1);
        return -1;
      }
      if (attr.u16Width != info_.width || attr.u16Height != info_.height) {
        SAL_WARN("frame source size check failed, except: [%d, %d], get: [%d, %d]", info_.width, info_.height,
                 attr.u16Width, attr.u16Height);
        return -1;
      }
      ldc_chn_ = chn;
      object = chn;
    }
  }
  if (!object) {
    SAL_ERR("init frame source %p-%p failed, info: [%d, %d, %d, %d]", object, component, info_.modType, info_.devId,
            info_.chnId, info_.portId);
    return -1;
  }
  SAL_INFO("init frame source %p-%p success, info: [%d, %d, %d, %d]", object, component, info_.modType, info_.devId,
           info_.chnId, info_.portId);
  return 0;
}

int QVFrameSource::GetFrame(QVVideoFrameInfo* frame, int32_t timeout_ms) {
  if (!HasComponent()) {
    SAL_ERR("platform component is not create");
    return -1;
  }
  if (!vpe_port_ && !ldc_chn_) {
    SAL_ERR("platform frame source is not init");
    return -1;
  }
  if (!frame) {
    SAL_INVALID("vframe", frame);
    return -1;
  }
  MI_SYS_BufInfo_t buf{};
  MI_SYS_BUF_HANDLE handle = 0;
  if (vpe_port_) {
    int ret = vpe_port_->GetFrame(&buf, &handle, timeout_ms);
    if (ret < 0) {
      SAL_ERR("%s, err: %d", "vpe_port->GetFrame", ret);
      return -1;
    }
  } else {
    int ret = ldc_chn_->GetFrame(&buf, &handle, timeout_ms);
    if (ret < 0) {
      SAL_ERR("%s, err: %d", "ldc_chn->GetFrame", ret);
      return -1;
    }
  }
  ConvertVideoFrameInfo(&buf, frame);
  frame->bufHandle = handle;
  return 0;
}

int QVFrameSource::ReleaseFrame(QVVideoFrameInfo* frame) {
  if (!HasComponent()) {
    SAL_ERR("platform component is not create");
    return -1;
  }
  if (!vpe_port_ && !ldc_chn_) {
    SAL_ERR("platform frame source is not init");
    return -1;
  }
  if (!frame) {
    SAL_INVALID("vframe", frame);
    return -1;
  }
  if (frame->bufHandle == 0) {
    SAL_ERR("wrong buf handle: %d", frame->bufHandle);
    return -1;
  }
  if (vpe_port_) {
    int ret = vpe_port_->ReleaseFrame(frame->bufHandle);
    if (ret < 0) {
      SAL_ERR("%s, err: %d", "vpe_port->ReleaseFrame", ret);
      return -1;
    }
  } else {
    int ret = ldc_chn_->ReleaseFrame(frame->bufHandle);
    if (ret < 0) {
      SAL_ERR("%s, err: %d", "ldc_chn->ReleaseFrame", ret);
      return -1;
    }
  }
  frame->bufHandle = 0;
  return 0;
}

int QVFrameSource::Destroy() {
  if (!HasComponent()) return 0;
  if (vpe_) {
    if (!vpe_->Destroy()) {
      SAL_ERR("%s failed", "qv_vpe->Destroy");
      return -1;
    }
    vpe_.reset();
  } else if (ldc_) {
    if (!ldc_->Destroy()) {
      SAL_ERR("%s failed", "qv_ldc->Destroy");
      return -1;
    }
    ldc_.reset();
  }
  vpe_port_ = nullptr;
  ldc_chn_ = nullptr;
  return 0;
}

}  // namespace SAL
