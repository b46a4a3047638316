// The media system of the analyzer: what the media daemon lends it (frame sources, encoder
// channels), media memory, and small system services. One instance per process:
// qves::Singleton<SAL::QVSys>::GetInstance().
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "common/qv_media_def.h"

namespace Json {
class Value;
}
namespace qves {
class DpClient;
}

namespace SAL {

struct HwVencChnInfo {
  int32_t chnId = -1;  // -1: none
  int32_t width = 0;
  int32_t height = 0;
};
typedef HwVencChnInfo HwVdecChnInfo;

// Module types: 3 video-processing port, 4 lens-correction channel, 7 video decoder, 0 other.
struct FrameSourceInfo {
  int32_t modType = 0;
  int32_t devId = -1;  // -1: not given
  int32_t chnId = -1;
  int32_t portId = -1;
  int32_t width = 0;
  int32_t height = 0;
};

struct HwScalerChnInfo {
  int32_t devId = -1;
  int32_t chnId = -1;
  int32_t portId = -1;
  int32_t reserved0 = -1;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
};

struct MediaBaseInfo {
  int32_t maxFrameSourceCount = 0;
  int32_t maxVencChnCount = 0;
  int32_t maxVdecChnCount = 0;
  int32_t maxOsdCount = 0;  // OSD regions the analyzer may create
  std::map<int32_t, HwVencChnInfo> vencChns;
  std::map<int32_t, HwVdecChnInfo> vdecChns;
  std::map<int32_t, HwScalerChnInfo> scalerChns;  // never announced
  std::map<int32_t, FrameSourceInfo> frameSources;  // by position in the announcement
  std::map<int32_t, uint64_t> ispCfgVb;  // ISP configuration buffers by id
};

// Reads the media daemon's announcement (the answer to "req_media_base_info") into info.
void ParseMediaBaseCfg(const Json::Value& jv, MediaBaseInfo* info);

class QVSys {
 public:
  // Pools a media-memory configuration may name at most.
  static constexpr uint32_t kMaxPools = 16;
  // How long Init waits for the media daemon's answer.
  static constexpr int kBaseInfoTimeoutMs = 5000;

  struct MediaMemConfig {
    uint32_t poolCount;  // at most kMaxPools
    struct {
      uint64_t blockSize;
      uint32_t blockCount;  // not used
    } pools[kMaxPools];
  };

  QVSys() = default;
  QVSys(const QVSys&) = delete;
  QVSys& operator=(const QVSys&) = delete;

  // Logs the SDK version and chip id; true.
  static bool Create();
  // Asks the media daemon what the analyzer may use; 0 or -1.
  int Init(const boost::shared_ptr<qves::DpClient>& client);
  int DeInit() { return 0; }
  const MediaBaseInfo* GetMediaBaseInfo() const { return &base_info_; }

  // The mapped address, or null.
  void* Mmap(uint64_t phy, uint64_t size, bool cached);
  int Munmap(void* vir, uint64_t size);
  int MFlushCache(uint64_t phy, void* vir, uint64_t size);
  int MemCopy(uint64_t dst_phy, uint64_t src_phy, uint64_t size);
  // Bytes of a frame: rows rounded to even times width rounded to align, times the format's
  // planes factor (1.5 for 16/19, 2 for 15/18, 3 for the rest).
  static uint64_t GetBufferSize(QVPixelFormat fmt, uint32_t width, uint32_t height, uint32_t align);
  // The media system's clock in microseconds; 0 when the SDK gives nothing.
  uint64_t GetCurrentPts();
  uint64_t GetAllocatedSize();
  // Unmaps and frees every live allocation; true.
  bool Destroy();

  int ConfigMediaMem(const MediaMemConfig* config);
  int AllocMediaMem(QVMediaMem* media_mem, uint64_t size, bool map, bool cached);
  int GetMediaMemFromPool(QVMediaMem* media_mem, uint64_t size, bool map);
  int FreeMediaMem(QVMediaMem* media_mem);
  int ReleaseMediaMemToPool(QVMediaMem* media_mem) { return FreeMediaMem(media_mem); }

  // Hand-out of the announced resources, each once; the empty record when none is left.
  HwScalerChnInfo RequestHwScalerChn();
  HwVencChnInfo RequestHwVencChn();
  HwVdecChnInfo RequestHwVdecChn();
  FrameSourceInfo RequestFrameSource();

  // For tests and tools: take an announcement without the bus.
  void SetMediaBaseInfo(const MediaBaseInfo& info);

 private:
  boost::shared_ptr<qves::DpClient> client_;
  std::mutex alloc_mu_;  // the allocation table
  std::map<uint64_t, QVMediaMem> allocs_;
  std::mutex pool_mu_;  // the pool table; taken before alloc_mu_
  std::set<uint64_t> pools_;
  std::mutex chn_mu_;  // base info and the hand-out lists
  MediaBaseInfo base_info_;
  std::vector<int32_t> venc_out_, vdec_out_, scaler_out_, source_out_;
};

}  // namespace SAL
