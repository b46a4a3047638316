// Video encoder channels (each optionally behind a scaler channel of the same number) and the
// writer side of the SEI queue, through which overlay data reaches the media daemon's streams.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/qv_media_def.h"
#include "mi/mi_venc.h"

namespace SAL {

// Appends one record to the SEI queue; 0 or -1 (see QVVenc::InsertSEIData).
int InsertSEIData(uint32_t chn, uint64_t pts, const char* type, uint16_t type_len, const uint8_t* data,
                  uint16_t data_len);

class QVVenc {
 public:
  // Channel ids are 0 .. kMaxChannels - 1.
  static constexpr int kMaxChannels = MI_VENC_MAX_CHN_NUM;
  // SEI queue: segment key, data area, and the limits of one record.
  static constexpr const char* kSeiQueueName = "0x600000";
  static constexpr uint32_t kSeiQueueDataSize = 21504;
  static constexpr uint16_t kSeiMaxTypeLen = 14;
  static constexpr uint16_t kSeiMaxDataLen = 1000;
  static constexpr uint32_t kSeiHeadSize = 24;

  // Quality levels 0-6 of variable-bit-rate channels.
  enum VencVbrQpLevel { kVbrQpLevel0 = 0, kVbrQpLevelMax = 6 };
  // Per level: min QP, max QP, min I-frame QP, max I-frame QP.
  static const uint32_t s_vbr_qp_arr[7][4];

  struct VencParam {};

  class VencChannel {
   public:
    // Status values.
    static constexpr int kNotCreated = 0;
    static constexpr int kCreated = 1;  // stopped
    static constexpr int kStarted = 2;

    explicit VencChannel(uint32_t chn_id) : chnId(chn_id) {}
    ~VencChannel();  // stops and destroys the channel
    VencChannel(const VencChannel&) = delete;
    VencChannel& operator=(const VencChannel&) = delete;

    int Create(const MI_VENC_ChnAttr_t* attr, bool with_scaler);
    int Destroy();
    int Start(const MI_VENC_RecvPicParam_t& recv_param);
    int Reset();
    int Stop();
    int SetFrameRate(uint32_t src, uint32_t dst);
    int SetAttr(const MI_VENC_ChnAttr_t* attr);
    int GetAttr(MI_VENC_ChnAttr_t* attr);
    int SetAttrEx(const MI_VENC_ChnAttr_t* attr, const QVCrop* crop);
    int SetVbrQpLevel(uint32_t level);
    int SetStreamBufferCnt(uint32_t n);
    int SetSrcBufMode(uint32_t mode);
    int SetCrop(const QVCrop* crop);
    // Feeds the lent port buffer itself (a duplicate of it).
    int SendFrame(uint32_t handle);
    // Copies a frame (the SDK's buffer record) into an encoder input buffer.
    int SendFrame(const MI_SYS_BufInfo_t* vframe_buf, int32_t timeout_ms);
    // Scales (and crops) a frame into an encoder input buffer of the window's size.
    int SendFrame(const MI_SYS_BufInfo_t* vframe_buf, const QVCrop& crop, const QVSize& window, int32_t timeout_ms);
    // Waits up to timeout_ms and takes one encoded frame; positive on success, -1 otherwise.
    int GetStream(MI_VENC_Stream_t* stream, int32_t timeout_ms);
    int ReleaseStream(MI_VENC_Stream_t* stream);
    int GetDevId(uint32_t* out);
    uint32_t GetDstFrameRate() const { return dst_rate_; }
    int status() const { return status_; }

    const uint32_t chnId;

   private:
    int StopLocked();
    int StartLocked(const MI_VENC_RecvPicParam_t& recv_param);
    int GetInputBuf(uint32_t w, uint32_t h, MI_SYS_PixelFormat_e fmt, MI_SYS_FrameScanMode_e scan,
                    int32_t timeout_ms, MI_SYS_BufInfo_t* buf, MI_SYS_BUF_HANDLE* handle);
    MI_SYS_ChnPort_t InputPort() const;

    std::mutex mu_;  // every operation except the wait of GetStream
    int status_ = kNotCreated;
    uint32_t src_rate_ = 25;
    uint32_t dst_rate_ = 25;
    bool with_scaler_ = false;
    uint32_t src_buf_mode_ = 0;
    int fd_ = -1;  // the channel's stream descriptor, asked for once per created channel
  };

  QVVenc() = default;
  ~QVVenc() { Destroy(); }
  bool Create() { return true; }
  int Init(const VencParam&) { return 0; }
  int SetModeParam(const MI_VENC_ModParam_t* param);
  VencChannel* GetVencChannelById(int id);
  VencChannel* CreateVencChannel(int id);
  void Reset();
  bool Destroy();

  int InsertSEIData(uint32_t chn, uint64_t pts, const char* type, uint16_t type_len, const uint8_t* data,
                    uint16_t data_len);
  int InsertToShm(uint32_t ignored, const uint8_t* data, uint32_t size, uint64_t pts);

 private:
  std::vector<std::unique_ptr<VencChannel>> chns_;
};

}  // namespace SAL
