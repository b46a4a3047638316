// System layer, video side: handles of lent buffers, input-port buffers, binding, version.
#include "mi/mi_sys_chn.h"

#include <cstring>
#include <map>
#include <mutex>

#include "mi_internal.h"
#include "video_internal.h"

using mi_internal::Format;

static_assert(sizeof(MI_SYS_BufInfo_t) == MI_SYS_BUFINFO_SIZE, "buffer record is 272 bytes");

namespace mi_video {
namespace {

// Largest input-port buffer a caller may ask for.
constexpr uint32_t kMaxInputSide = 8192;

struct Tables {
  std::mutex mu;  // guards everything below
  MI_SYS_BUF_HANDLE next = 1;
  std::map<MI_SYS_BUF_HANDLE, std::shared_ptr<LentBuffer>> handles;
  std::map<std::tuple<int, MI_U32, MI_U32, MI_U32>, MI_SYS_ChnPort_t> binds;
};

Tables& T() {
  static Tables* t = new Tables;
  return *t;
}

std::tuple<int, MI_U32, MI_U32, MI_U32> Key(const MI_SYS_ChnPort_t& p) {
  return {p.eModId, p.u32DevId, p.u32ChnId, p.u32PortId};
}

std::string PortText(const MI_SYS_ChnPort_t* p) {
  return p ? Format("port=%d/%u/%u/%u", p->eModId, p->u32DevId, p->u32ChnId, p->u32PortId) : "port=null";
}

MI_S32 Deliver(const MI_SYS_ChnPort_t& port, const MI_SYS_BufInfo_t& info) {
  switch (port.eModId) {
    case E_MI_MODULE_ID_VENC:
      return VencReceive(port, info);
    case E_MI_MODULE_ID_DIVP:
      return DivpReceive(port, info);
    default:
      return MI_ERR_NOT_SUPPORT;
  }
}

}  // namespace

MI_SYS_BUF_HANDLE AddHandle(std::shared_ptr<LentBuffer> buf) {
  Tables& t = T();
  std::lock_guard<std::mutex> lock(t.mu);
  MI_SYS_BUF_HANDLE h = t.next++;
  if (t.next == 0) t.next = 1;
  t.handles[h] = std::move(buf);
  return h;
}

std::shared_ptr<LentBuffer> TakeHandle(MI_SYS_BUF_HANDLE handle) {
  Tables& t = T();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.handles.find(handle);
  if (it == t.handles.end()) return nullptr;
  auto buf = std::move(it->second);
  t.handles.erase(it);
  return buf;
}

void DropHandlesOf(MI_ModuleId_e module) {
  std::vector<std::shared_ptr<LentBuffer>> gone;  // released outside the lock
  Tables& t = T();
  {
    std::lock_guard<std::mutex> lock(t.mu);
    for (auto it = t.handles.begin(); it != t.handles.end();) {
      if (!it->second->input && it->second->owner.eModId == module) {
        gone.push_back(std::move(it->second));
        it = t.handles.erase(it);
      } else {
        ++it;
      }
    }
  }
}

bool BoundDest(const MI_SYS_ChnPort_t& src, MI_SYS_ChnPort_t* dst) {
  Tables& t = T();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.binds.find(Key(src));
  if (it == t.binds.end()) return false;
  *dst = it->second;
  return true;
}

}  // namespace mi_video

using namespace mi_video;

extern "C" {

MI_S32 MI_SYS_GetVersion(MI_SYS_Version_t* version) {
  MI_CALL_BEGIN("MI_SYS_GetVersion", "");
  if (!version) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  memset(version, 0, sizeof(*version));
  snprintf(version->u8Version, sizeof(version->u8Version), "MI-HOST-STANDIN-1.0");
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_SYS_ReadUuid(MI_U64* uuid) {
  MI_CALL_BEGIN("MI_SYS_ReadUuid", "");
  if (!uuid) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  *uuid = 0x5A17C0DE0001ULL;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_SYS_GetFd(MI_SYS_ChnPort_t* port, MI_S32* fd) {
  MI_CALL_BEGIN("MI_SYS_GetFd", PortText(port));
  if (!port || !fd) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  MI_S32 ret = SensorGetFd(*port, fd);
  if (ret == MI_SUCCESS) mi_args_ += Format(" fd=%d", *fd);
  return MI_CALL_END(ret);
}

MI_S32 MI_SYS_CloseFd(MI_S32 fd) {
  MI_CALL_BEGIN("MI_SYS_CloseFd", Format("fd=%d", fd));
  return MI_CALL_END(SensorCloseFd(fd));
}

MI_S32 MI_SYS_ChnOutputPortGetBuf(MI_SYS_ChnPort_t* port, MI_SYS_BufInfo_t* info, MI_SYS_BUF_HANDLE* handle) {
  MI_CALL_BEGIN("MI_SYS_ChnOutputPortGetBuf", PortText(port));
  if (!port || !info || !handle) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  MI_S32 ret = SensorGetBuf(*port, info, handle);
  if (ret == MI_SUCCESS) mi_args_ += Format(" handle=%u", *handle);
  return MI_CALL_END(ret);
}

MI_S32 MI_SYS_ChnOutputPortPutBuf(MI_SYS_BUF_HANDLE handle) {
  MI_CALL_BEGIN("MI_SYS_ChnOutputPortPutBuf", Format("handle=%u", handle));
  auto buf = TakeHandle(handle);
  if (!buf) return MI_CALL_END(MI_ERR_NOT_FOUND);
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_SYS_SetChnOutputPortDepth(MI_SYS_ChnPort_t* port, MI_U32 user_depth, MI_U32 buf_depth) {
  MI_CALL_BEGIN("MI_SYS_SetChnOutputPortDepth", PortText(port) + Format(" user=%u depth=%u", user_depth, buf_depth));
  if (!port) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  // Ports that are not the sensor's (a scaler's output, say) keep the setting nowhere.
  if (port->eModId != E_MI_MODULE_ID_VPE && port->eModId != E_MI_MODULE_ID_LDC) return MI_CALL_END(MI_SUCCESS);
  return MI_CALL_END(SensorSetDepth(*port, user_depth, buf_depth));
}

MI_S32 MI_SYS_ChnInputPortGetBuf(MI_SYS_ChnPort_t* port, MI_SYS_BufConf_t* conf, MI_SYS_BufInfo_t* info,
                                 MI_SYS_BUF_HANDLE* handle, MI_S32 timeout_ms) {
  MI_CALL_BEGIN("MI_SYS_ChnInputPortGetBuf",
                PortText(port) + (conf ? Format(" %ux%u fmt=%d timeout=%d", conf->u16Width, conf->u16Height,
                                                conf->ePixelFormat, timeout_ms)
                                       : std::string(" conf=null")));
  if (!port || !conf || !info || !handle) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  if (port->eModId != E_MI_MODULE_ID_VENC && port->eModId != E_MI_MODULE_ID_DIVP)
    return MI_CALL_END(MI_ERR_NOT_SUPPORT);
  if (conf->ePixelFormat != MI_SYS_PIXEL_NV12 && conf->ePixelFormat != MI_SYS_PIXEL_NV21)
    return MI_CALL_END(MI_ERR_NOT_SUPPORT);
  uint32_t w = conf->u16Width, h = conf->u16Height;
  if (w < 2 || h < 2 || w > kMaxInputSide || h > kMaxInputSide || ((w | h) & 1)) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  uint32_t stride = (w + 15) & ~15u;
  uint64_t bytes = Nv12Bytes(stride, h);
  MI_PHY phy = 0;
  MI_S32 ret = mi_internal::MmaAlloc(bytes, &phy);
  if (ret != MI_SUCCESS) return MI_CALL_END(ret);
  void* vir = nullptr;
  if (mi_internal::MmaMap(phy, bytes, false, &vir) != MI_SUCCESS) {
    mi_internal::MmaFree(phy);
    return MI_CALL_END(MI_ERR_NO_MEM);
  }
  auto buf = std::make_shared<LentBuffer>();
  buf->owner = *port;
  buf->input = true;
  MI_SYS_BufInfo_t& bi = buf->info;
  bi.eBufType = E_MI_SYS_BUFDATA_FRAME;
  bi.u64Pts = conf->u64TargetPts;
  bi.stFrameData.ePixelFormat = conf->ePixelFormat;
  bi.stFrameData.eFrameScanMode = conf->eFrameScanMode;
  bi.stFrameData.u16Width = static_cast<MI_U16>(w);
  bi.stFrameData.u16Height = static_cast<MI_U16>(h);
  bi.stFrameData.phyAddr[0] = phy;
  bi.stFrameData.phyAddr[1] = phy + static_cast<uint64_t>(stride) * h;
  bi.stFrameData.pVirAddr[0] = vir;
  bi.stFrameData.pVirAddr[1] = static_cast<uint8_t*>(vir) + static_cast<size_t>(stride) * h;
  bi.stFrameData.u32Stride[0] = bi.stFrameData.u32Stride[1] = stride;
  bi.stFrameData.u32BufSize = static_cast<MI_U32>(bytes);
  buf->on_release = [phy, vir, bytes] {
    mi_internal::MmaUnmap(vir, bytes);
    mi_internal::MmaFree(phy);
  };
  *info = bi;
  *handle = AddHandle(std::move(buf));
  mi_args_ += Format(" handle=%u", *handle);
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_SYS_ChnInputPortPutBuf(MI_SYS_BUF_HANDLE handle, MI_SYS_BufInfo_t* info, MI_BOOL drop) {
  MI_CALL_BEGIN("MI_SYS_ChnInputPortPutBuf", Format("handle=%u drop=%d", handle, drop ? 1 : 0));
  auto buf = TakeHandle(handle);
  if (!buf) return MI_CALL_END(MI_ERR_NOT_FOUND);
  if (!buf->input) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  if (drop) return MI_CALL_END(MI_SUCCESS);
  MI_SYS_BufInfo_t frame = buf->info;
  if (info) frame.u64Pts = info->u64Pts;  // the user may stamp the frame it filled
  return MI_CALL_END(Deliver(buf->owner, frame));
}

MI_S32 MI_SYS_DupBuf(MI_SYS_BUF_HANDLE handle, MI_SYS_BUF_HANDLE* dup) {
  MI_CALL_BEGIN("MI_SYS_DupBuf", Format("handle=%u", handle));
  if (!dup) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  std::shared_ptr<LentBuffer> buf;
  {
    Tables& t = T();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.handles.find(handle);
    if (it == t.handles.end()) return MI_CALL_END(MI_ERR_NOT_FOUND);
    buf = it->second;
  }
  *dup = AddHandle(std::move(buf));
  mi_args_ += Format(" dup=%u", *dup);
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_SYS_ChnPortInjectBuf(MI_SYS_BUF_HANDLE handle, MI_SYS_ChnPort_t* port) {
  MI_CALL_BEGIN("MI_SYS_ChnPortInjectBuf", Format("handle=%u ", handle) + PortText(port));
  if (!port) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  auto buf = TakeHandle(handle);
  if (!buf) return MI_CALL_END(MI_ERR_NOT_FOUND);
  return MI_CALL_END(Deliver(*port, buf->info));
}

MI_S32 MI_SYS_BindChnPort2(MI_SYS_ChnPort_t* src, MI_SYS_ChnPort_t* dst, MI_U32 src_fps, MI_U32 dst_fps,
                           MI_SYS_BindType_e type, MI_U32 bind_param) {
  MI_CALL_BEGIN("MI_SYS_BindChnPort2", PortText(src) + " -> " + PortText(dst) +
                                           Format(" fps=%u/%u type=%d param=%u", src_fps, dst_fps, type, bind_param));
  if (!src || !dst) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  Tables& t = T();
  std::lock_guard<std::mutex> lock(t.mu);
  if (t.binds.count(Key(*src))) return MI_CALL_END(MI_ERR_BUSY);
  t.binds[Key(*src)] = *dst;
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_SYS_UnBindChnPort(MI_SYS_ChnPort_t* src, MI_SYS_ChnPort_t* dst) {
  MI_CALL_BEGIN("MI_SYS_UnBindChnPort", PortText(src) + " -> " + PortText(dst));
  if (!src || !dst) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  Tables& t = T();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.binds.find(Key(*src));
  if (it == t.binds.end() || Key(it->second) != Key(*dst)) return MI_CALL_END(MI_ERR_UNEXIST);
  t.binds.erase(it);
  return MI_CALL_END(MI_SUCCESS);
}

}  // extern "C"
