// Video-processing engine: channels with output ports. Owning objects create and configure
// the SDK objects; non-owning ones (the analyzer's, over the media daemon's pipeline) only
// read port modes and move frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mi/mi_vpe.h"

namespace SAL {

class QVVpe {
 public:
  class VpeChn;

  class VpePort {
   public:
    struct PortAttr {
      MI_VPE_PortMode_t mode;
      uint8_t crop;
      MI_SYS_WindowRect_t cropWin;
      uint8_t showPosition;
      MI_SYS_WindowRect_t showWin;
    };

    VpePort(int32_t id, VpeChn* chn, bool owning);
    ~VpePort();  // disables the port; closes its wait descriptor
    VpePort(const VpePort&) = delete;
    VpePort& operator=(const VpePort&) = delete;

    int32_t id() const { return id_; }
    bool owning() const { return owning_; }
    int Init(const PortAttr* attr);
    int Enable();
    int Disable();
    int GetPortMode(MI_VPE_PortMode_t* mode);
    int SetPortMode(const MI_VPE_PortMode_t* mode);
    int SetQueueDepth(uint32_t user_depth, uint32_t queue_depth);
    // Waits up to timeout_ms for a frame and takes it: 1 on success, -1 on failure or time-out.
    int GetFrame(MI_SYS_BufInfo_t* vframe_buf, MI_SYS_BUF_HANDLE* buf_handle, int32_t timeout_ms);
    int ReleaseFrame(MI_SYS_BUF_HANDLE handle);

   private:
    MI_SYS_ChnPort_t ChnPort() const;
    int32_t id_;
    VpeChn* chn_;
    bool owning_;
    int fd_ = -1;  // the port's wait descriptor, asked for once
  };

  class VpeChn {
   public:
    // Ports a channel has at most.
    static constexpr size_t kMaxPorts = MI_VPE_MAX_PORT_NUM;

    VpeChn(int32_t id, bool owning) : id_(id), owning_(owning) {}
    ~VpeChn();  // stops the channel, deletes its ports, destroys it
    VpeChn(const VpeChn&) = delete;
    VpeChn& operator=(const VpeChn&) = delete;

    int32_t id() const { return id_; }
    bool owning() const { return owning_; }
    int Create(const MI_VPE_ChannelAttr_t* attr);
    int Destroy();
    int Start();
    int Stop();
    int SetParam(const MI_VPE_ChannelPara_t* param);
    int SetCrop(const MI_SYS_WindowRect_t* crop_info);
    int SetRotation(MI_SYS_Rotate_e rotation);
    int SetLDCAttr() { return 0; }
    int AddPort(int32_t port_id);
    int SetPorts(const std::vector<int32_t>& ids);
    VpePort* GetPortById(int32_t port_id);

   private:
    int32_t id_;
    bool owning_;
    std::vector<std::unique_ptr<VpePort>> ports_;
  };

  QVVpe() = default;
  ~QVVpe() { Destroy(); }
  bool Create() { return true; }
  // The channel with that id (its owning flag as first made), made when missing.
  VpeChn* CreateVpeChn(int32_t id, bool owning);
  VpeChn* GetVpeChnById(int32_t id);
  bool Destroy();
  // Output size of a port, swapped for 90/270-degree rotation.
  int GetVpePortSize(int32_t chn, int32_t port, uint32_t* width, uint32_t* height);

 private:
  std::vector<std::unique_ptr<VpeChn>> chns_;
};

}  // namespace SAL
