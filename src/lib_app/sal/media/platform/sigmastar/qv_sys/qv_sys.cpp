#include "qv_sys/qv_sys.h"

#include <algorithm>
#include <json/value.h>

#include "common/sal_log.h"
#include "json_helpers.h"
#include "mi/mi_sys.h"
#include "mi/mi_sys_chn.h"
#include "qves/dp_client.h"

namespace SAL {
namespace {

constexpr uint64_t kPage = 4096;

int IntOr(const Json::Value& obj, const char* key, int def) {
  if (!obj.isObject()) return def;
  const Json::Value& v = obj[key];
  return v.isInt() ? v.asInt() : def;
}

void SizeOf(const Json::Value& item, int32_t* w, int32_t* h) {
  const Json::Value& size = item.isObject() ? item["size"] : Json::Value::nullSingleton();
  *w = IntOr(size, "width", 0);
  *h = IntOr(size, "height", 0);
}

// "max_available_<kind>_chn_count" bounds how many items of the array are read.
void ParseChns(const Json::Value& jv, const char* count_key, const char* list_key, int32_t* count,
               std::map<int32_t, HwVencChnInfo>* out) {
  *count = IntOr(jv, count_key, 0);
  const Json::Value& list = jv[list_key];
  if (!list.isArray()) return;
  int n = std::min<int>(std::max(*count, 0), static_cast<int>(list.size()));
  for (int i = 0; i < n; ++i) {
    const Json::Value& item = list[i];
    HwVencChnInfo c;
    c.chnId = IntOr(item, "id", 0);
    SizeOf(item, &c.width, &c.height);
    (*out)[c.chnId] = c;
  }
}

// Keys of `map` in order, the first not yet in `out`; false when every key is out.
template <class M>
bool NextFree(const M& map, std::vector<int32_t>* out, int32_t* key) {
  if (out->size() >= map.size()) return false;
  for (const auto& kv : map) {
    if (std::find(out->begin(), out->end(), kv.first) == out->end()) {
      out->push_back(kv.first);
      *key = kv.first;
      return true;
    }
  }
  return false;
}

}  // namespace

void ParseMediaBaseCfg(const Json::Value& jv, MediaBaseInfo* info) {
  SAL_DBG("jv: %s", Json::toSimpleString(jv).c_str());
  if (!jv.isObject()) return;
  ParseChns(jv, "max_available_venc_chn_count", "venc_chn", &info->maxVencChnCount, &info->vencChns);
  ParseChns(jv, "max_available_vdec_chn_count", "vdec_chn", &info->maxVdecChnCount, &info->vdecChns);
  info->maxFrameSourceCount = IntOr(jv, "max_available_frame_source_count", 0);
  const Json::Value& fs = jv["frame_source"];
  if (fs.isArray()) {
    int n = std::min<int>(std::max(info->maxFrameSourceCount, 0), static_cast<int>(fs.size()));
    for (int i = 0; i < n; ++i) {
      const Json::Value& item = fs[i];
      FrameSourceInfo f;
      const Json::Value& mod = item.isObject() ? item["mod_type"] : Json::Value::nullSingleton();
      std::string m = mod.isString() ? mod.asString() : "";
      f.modType = m == "vpe" ? 3 : m == "ldc" ? 4 : m == "vdec" ? 7 : 0;
      f.devId = IntOr(item, "dev_id", -1);
      f.chnId = IntOr(item, "chn_id", -1);
      f.portId = IntOr(item, "port_id", -1);
      SizeOf(item, &f.width, &f.height);
      info->frameSources[i] = f;
    }
  }
  info->maxOsdCount = IntOr(jv, "max_available_osd_count", 0);
  const Json::Value& isp = jv["isp_cfg_vb"];
  if (isp.isArray()) {
    for (Json::ArrayIndex i = 0; i < isp.size(); ++i) {
      const Json::Value& item = isp[i];
      int id = IntOr(item, "id", -1);
      const Json::Value& pa = item.isObject() ? item["phy_addr"] : Json::Value::nullSingleton();
      info->ispCfgVb[id] = pa.isUInt64() ? pa.asUInt64() : 0;
    }
  }
}

bool QVSys::Create() {
  MI_SYS_Version_t version{};
  MI_U64 uuid = 0;
  MI_SYS_GetVersion(&version);
  MI_SYS_ReadUuid(&uuid);
  SAL_INFO("mi version: %s, chip id: 0x%x", version.u8Version, static_cast<unsigned>(uuid));
  return true;
}

int QVSys::Init(const boost::shared_ptr<qves::DpClient>& client) {
  if (!client) {
    SAL_ERR("dp client is null");
    return -1;
  }
  client_ = client;
  Json::Value req;
  req["type"] = "req_media_base_info";
  std::string body = Json::toSimpleString(req);
  std::string reply;
  int ret = client_->SendDpMessage("AVS_REQUEST_MESSAGE", 0, body.data(), body.size(), &reply, kBaseInfoTimeoutMs);
  if (ret <= 0) {
    SAL_ERR("SendDpMessage:AVS_REQUEST_MESSAGE failed, req: %s", body.c_str());
    return -1;
  }
  Json::Value jv;
  if (reply.empty() || !Json::String2Json(reply, jv)) {
    SAL_ERR("dp response is invalid, resp: %s", reply.c_str());
    return -1;
  }
  std::lock_guard<std::mutex> lock(chn_mu_);
  ParseMediaBaseCfg(jv, &base_info_);
  return 0;
}

void QVSys::SetMediaBaseInfo(const MediaBaseInfo& info) {
  std::lock_guard<std::mutex> lock(chn_mu_);
  base_info_ = info;
}

void* QVSys::Mmap(uint64_t phy, uint64_t size, bool cached) {
  void* vir = nullptr;
  MI_S32 ret = MI_SYS_Mmap(phy, static_cast<MI_U32>(size), &vir, cached);
  if (ret != MI_SUCCESS) {
    SAL_ERR("%s, err: 0x%X", "MI_SYS_Mmap", static_cast<unsigned>(ret));
    return nullptr;
  }
  return vir;
}

int QVSys::Munmap(void* vir, uint64_t size) {
  if (!vir) {
    SAL_INVALID("vir_addr", vir);
    return -1;
  }
  MI_S32 ret = MI_SYS_Munmap(vir, static_cast<MI_U32>(size));
  if (ret != MI_SUCCESS) {
    SAL_ERR("%s, err: 0x%X", "MI_SYS_Munmap", static_cast<unsigned>(ret));
    return -1;
  }
  return 0;
}

int QVSys::MFlushCache(uint64_t phy, void* vir, uint64_t size) {
  if (phy == 0 || !vir) {
    SAL_ERR("invalid paramter");
    return -1;
  }
  MI_S32 ret = MI_SYS_FlushInvCache(vir, static_cast<MI_U32>(size));
  if (ret != MI_SUCCESS) {
    SAL_ERR("%s, err: 0x%X", "MI_SYS_FlushInvCache", static_cast<unsigned>(ret));
    return -1;
  }
  return 0;
}

int QVSys::MemCopy(uint64_t dst_phy, uint64_t src_phy, uint64_t size) {
  if (dst_phy == 0 || src_phy == 0) {
    SAL_ERR("invalid paramter");
    return -1;
  }
  MI_S32 ret = MI_SYS_MemcpyPa(dst_phy, src_phy, static_cast<MI_U32>(size));
  if (ret != MI_SUCCESS) {
    SAL_ERR("%s, err: 0x%X", "MI_SYS_MemcpyPa", static_cast<unsigned>(ret));
    return -1;
  }
  return 0;
}

uint64_t QVSys::GetBufferSize(QVPixelFormat fmt, uint32_t width, uint32_t height, uint32_t align) {
  uint64_t a = static_cast<uint64_t>(AlignUp(height, 2)) * (align ? AlignUp(width, align) : 0);
  switch (fmt) {
    case QV_PIXEL_FORMAT_NV21:
    case QV_PIXEL_FORMAT_NV12:
      return a * 3 / 2;
    case QV_PIXEL_FORMAT_YUV422_2P:
    case QV_PIXEL_FORMAT_YUV422SP:
      return a * 2;
    default:
      SAL_WARN("not support this pixel format temporary");
      return a * 3;
  }
}

uint64_t QVSys::GetCurrentPts() {
  MI_U64 pts = 0;
  if (MI_SYS_GetCurPts(&pts) != MI_SUCCESS) return 0;
  return pts;
}

uint64_t QVSys::GetAllocatedSize() {
  std::lock_guard<std::mutex> lock(alloc_mu_);
  uint64_t total = 0;
  for (const auto& kv : allocs_) total += kv.second.size;
  return total;
}

bool QVSys::Destroy() {
  std::lock_guard<std::mutex> lock(alloc_mu_);
  for (auto& kv : allocs_) {
    if (kv.second.mapped) MI_SYS_Munmap(kv.second.virAddr, static_cast<MI_U32>(kv.second.size));
    MI_SYS_MMA_Free(kv.first);
  }
  allocs_.clear();
  return true;
}

int QVSys::ConfigMediaMem(const MediaMemConfig* config) {
  if (!config) {
    SAL_INVALID("mem_config", config);
    return -1;
  }
  if (config->poolCount > kMaxPools) {
    SAL_ERR("pool count is out of range, limit to: %d", static_cast<int>(kMaxPools));
    return -1;
  }
  std::lock_guard<std::mutex> lock(pool_mu_);
  for (uint32_t i = 0; i < config->poolCount; ++i) pools_.insert(config->pools[i].blockSize);
  return 0;
}

int QVSys::GetMediaMemFromPool(QVMediaMem* media_mem, uint64_t size, bool map) {
  if (!media_mem) {
    SAL_INVALID("media_mem", media_mem);
    return -1;
  }
  if (size == 0) {
    SAL_ERR("invalid size %llu", static_cast<unsigned long long>(size));
    return -1;
  }
  std::lock_guard<std::mutex> lock(pool_mu_);
  if (pools_.empty()) {
    SAL_ERR("mem pool is empty, you need create first");
    return -1;
  }
  for (uint64_t block : pools_) {
    SAL_DBG("size: %llu, %llu", static_cast<unsigned long long>(block), static_cast<unsigned long long>(size));
    if (block >= size) return AllocMediaMem(media_mem, size, map, false);
  }
  SAL_ERR("alloc size %llu, is too large, no match pool found", static_cast<unsigned long long>(size));
  return -1;
}

int QVSys::AllocMediaMem(QVMediaMem* media_mem, uint64_t size, bool map, bool cached) {
  if (!media_mem) {
    SAL_INVALID("media_mem", media_mem);
    return -1;
  }
  // The SDK takes 32-bit sizes: anything larger is refused here rather than cut short.
  if (size == 0 || size > 0xFFFFF000ULL) {
    SAL_ERR("invalid size %llu", static_cast<unsigned long long>(size));
    return -1;
  }
  size = (size + kPage - 1) / kPage * kPage;
  MI_PHY phy = 0;
  MI_S32 ret = MI_SYS_MMA_Alloc(nullptr, static_cast<MI_U32>(size), &phy);
  if (ret != MI_SUCCESS) {
    SAL_ERR("%s, err: 0x%X", "MI_SYS_MMA_Alloc", static_cast<unsigned>(ret));
    return -1;
  }
  QVMediaMem m{phy, nullptr, size, false, false};
  if (map) {
    void* vir = nullptr;
    ret = MI_SYS_Mmap(phy, static_cast<MI_U32>(size), &vir, cached);
    if (ret != MI_SUCCESS) {
      SAL_WARN("MI_SYS_Mmap failed, ret: 0x%X", static_cast<unsigned>(ret));
    } else {
      m.virAddr = vir;
      m.mapped = true;
      m.cached = cached;
    }
  }
  *media_mem = m;
  std::lock_guard<std::mutex> lock(alloc_mu_);
  allocs_[phy] = m;
  return 0;
}

int QVSys::FreeMediaMem(QVMediaMem* media_mem) {
  if (!media_mem) {
    SAL_INVALID("media_mem", media_mem);
    return -1;
  }
  if (media_mem->phyAddr == 0) return 0;
  std::lock_guard<std::mutex> lock(alloc_mu_);
  auto it = allocs_.find(media_mem->phyAddr);
  if (it == allocs_.end()) {
    SAL_ERR("phy addr dismatch from allocated record");
    return -1;
  }
  if (media_mem->mapped) {
    MI_S32 ret = MI_SYS_Munmap(media_mem->virAddr, static_cast<MI_U32>(media_mem->size));
    if (ret != MI_SUCCESS) {
      SAL_ERR("%s, err: 0x%X", "MI_SYS_Munmap", static_cast<unsigned>(ret));
      return -1;
    }
  }
  MI_S32 ret = MI_SYS_MMA_Free(media_mem->phyAddr);
  if (ret != MI_SUCCESS) {
    SAL_ERR("%s, err: 0x%X", "MI_SYS_MMA_Free", static_cast<unsigned>(ret));
    return -1;
  }
  allocs_.erase(it);
  return 0;
}

HwScalerChnInfo QVSys::RequestHwScalerChn() {
  std::lock_guard<std::mutex> lock(chn_mu_);
  int32_t key;
  if (!NextFree(base_info_.scalerChns, &scaler_out_, &key)) {
    SAL_WARN("no available chn can be used");
    return HwScalerChnInfo();
  }
  const HwScalerChnInfo& s = base_info_.scalerChns[key];
  SAL_DBG("request dev: %d, chn: %d, port: %d", s.devId, s.chnId, s.portId);
  return s;
}

HwVencChnInfo QVSys::RequestHwVencChn() {
  std::lock_guard<std::mutex> lock(chn_mu_);
  int32_t key;
  if (!NextFree(base_info_.vencChns, &venc_out_, &key)) {
    SAL_WARN("no available chn can be used");
    return HwVencChnInfo();
  }
  SAL_DBG("request chn: %d", key);
  return base_info_.vencChns[key];
}

HwVdecChnInfo QVSys::RequestHwVdecChn() {
  std::lock_guard<std::mutex> lock(chn_mu_);
  int32_t key;
  if (!NextFree(base_info_.vdecChns, &vdec_out_, &key)) {
    SAL_WARN("no available chn can be used");
    return HwVdecChnInfo();
  }
  SAL_DBG("request chn: %d", key);
  return base_info_.vdecChns[key];
}

FrameSourceInfo QVSys::RequestFrameSource() {
  std::lock_guard<std::mutex> lock(chn_mu_);
  int32_t key;
  if (!NextFree(base_info_.frameSources, &source_out_, &key)) {
    SAL_WARN("no available chn can be used");
    return FrameSourceInfo();
  }
  const FrameSourceInfo& f = base_info_.frameSources[key];
  SAL_DBG("request chn: [%d, %d, %d, %d]", f.modType, f.devId, f.chnId, f.portId);
  return f;
}

}  // namespace SAL
