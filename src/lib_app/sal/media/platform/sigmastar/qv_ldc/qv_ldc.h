// Lens-distortion-correction engine: devices with channels, owning or not (see QVVpe).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mi/mi_vpe.h"

namespace SAL {

class QVLdc {
 public:
  struct LdcParam {
    uint32_t reserved = 0;
  };
  class LdcDevice;

  class LdcChannel {
   public:
    LdcChannel(uint32_t id, LdcDevice* dev, bool owning);
    ~LdcChannel();  // stops and destroys the channel; closes its wait descriptor
    LdcChannel(const LdcChannel&) = delete;
    LdcChannel& operator=(const LdcChannel&) = delete;

    uint32_t id() const { return id_; }
    int Create();
    int Destroy();
    int Start();
    int Stop();
    // Loads each non-empty path of the map (in key order) as a correction table.
    int SetConfig(const std::map<int, std::string>& config);
    int GetOutputPortAttr(MI_LDC_OutputPortAttr_t* attr);
    int SetQueueDepth(uint32_t user_depth, uint32_t queue_depth);
    int BindSourceChnPort(const MI_SYS_ChnPort_t& src, uint32_t src_fps, uint32_t dst_fps, MI_SYS_BindType_e type);
    int UnBindSourceChnPort();
    // As QVVpe::VpePort::GetFrame.
    int GetFrame(MI_SYS_BufInfo_t* vframe_buf, MI_SYS_BUF_HANDLE* buf_handle, int32_t timeout_ms);
    int ReleaseFrame(MI_SYS_BUF_HANDLE handle);

   private:
    MI_SYS_ChnPort_t ChnPort() const;
    MI_SYS_ChnPort_t source_{};
    LdcDevice* dev_;
    uint32_t id_;
    bool owning_;
    int fd_ = -1;
  };

  class LdcDevice {
   public:
    static constexpr size_t kMaxChannels = 2;

    LdcDevice(uint32_t id, bool owning) : id_(id), owning_(owning) {}
    ~LdcDevice();
    LdcDevice(const LdcDevice&) = delete;
    LdcDevice& operator=(const LdcDevice&) = delete;

    uint32_t id() const { return id_; }
    bool owning() const { return owning_; }
    int Init(const MI_LDC_InitParam_t* param);
    int Create();
    int Destroy();
    int AddChannel(uint32_t chn_id);
    int SetChannels(const std::vector<uint32_t>& ids);
    LdcChannel* GetChannelById(uint32_t chn_id);

   private:
    uint32_t id_;
    bool owning_;
    std::vector<std::unique_ptr<LdcChannel>> chns_;
  };

  QVLdc() = default;
  ~QVLdc() { Destroy(); }
  bool Create() { return true; }
  int Init(const LdcParam&) { return 0; }
  LdcDevice* CreateLdcDevice(uint32_t id, bool owning);
  LdcDevice* GetLdcDeviceById(uint32_t id);
  bool Destroy();

 private:
  std::vector<std::unique_ptr<LdcDevice>> devs_;
};

}  // namespace SAL
