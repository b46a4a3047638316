// System layer of the media SDK stand-in.
#include "mi/mi_sys.h"

#include <atomic>
#include <cstring>
#include <ctime>

#include "mi_internal.h"

using mi_internal::Format;

extern "C" {

MI_S32 MI_SYS_MMA_Alloc(const char* heap_name, MI_U32 size, MI_PHY* phy) {
  MI_CALL_BEGIN("MI_SYS_MMA_Alloc", Format("heap=%s size=%u", heap_name ? heap_name : "", size));
  // Only the default heap exists.
  if (heap_name && *heap_name) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  MI_S32 ret = mi_internal::MmaAlloc(size, phy);
  if (ret == MI_SUCCESS) mi_args_ += Format(" phy=0x%llx", static_cast<unsigned long long>(*phy));
  return MI_CALL_END(ret);
}

MI_S32 MI_SYS_MMA_Free(MI_PHY phy) {
  MI_CALL_BEGIN("MI_SYS_MMA_Free", Format("phy=0x%llx", static_cast<unsigned long long>(phy)));
  return MI_CALL_END(mi_internal::MmaFree(phy));
}

MI_S32 MI_SYS_Mmap(MI_PHY phy, MI_U32 size, void** vir, MI_BOOL cached) {
  MI_CALL_BEGIN("MI_SYS_Mmap", Format("phy=0x%llx size=%u cached=%d",
                                      static_cast<unsigned long long>(phy), size, cached ? 1 : 0));
  return MI_CALL_END(mi_internal::MmaMap(phy, size, cached != 0, vir));
}

MI_S32 MI_SYS_Munmap(void* vir, MI_U32 size) {
  MI_CALL_BEGIN("MI_SYS_Munmap", Format("vir=%p size=%u", vir, size));
  return MI_CALL_END(mi_internal::MmaUnmap(vir, size));
}

MI_S32 MI_SYS_FlushInvCache(void* vir, MI_U32 length) {
  MI_CALL_BEGIN("MI_SYS_FlushInvCache", Format("vir=%p len=%u", vir, length));
  if (!vir || length == 0 || length % mi_internal::kPageSize != 0) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  if (!mi_internal::IsMapped(vir, length)) return MI_CALL_END(MI_ERR_NOT_FOUND);
  // Host memory is coherent; a full fence stands for the write-back.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_SYS_MemcpyPa(MI_PHY dst, MI_PHY src, MI_U32 length) {
  MI_CALL_BEGIN("MI_SYS_MemcpyPa", Format("dst=0x%llx src=0x%llx len=%u", static_cast<unsigned long long>(dst),
                                          static_cast<unsigned long long>(src), length));
  if (length == 0) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  uint8_t* d = mi_internal::PhyToPtr(dst, length);
  uint8_t* s = mi_internal::PhyToPtr(src, length);
  if (!d || !s) return MI_CALL_END(MI_ERR_NOT_FOUND);
  memmove(d, s, length);
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_SYS_MemsetPa(MI_PHY phy, MI_U32 val, MI_U32 length) {
  MI_CALL_BEGIN("MI_SYS_MemsetPa", Format("phy=0x%llx val=0x%x len=%u",
                                          static_cast<unsigned long long>(phy), val, length));
  if (length == 0) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  uint8_t* d = mi_internal::PhyToPtr(phy, length);
  if (!d) return MI_CALL_END(MI_ERR_NOT_FOUND);
  uint8_t pattern[4] = {static_cast<uint8_t>(val), static_cast<uint8_t>(val >> 8),
                        static_cast<uint8_t>(val >> 16), static_cast<uint8_t>(val >> 24)};
  for (MI_U32 i = 0; i < length; ++i) d[i] = pattern[i & 3];
  return MI_CALL_END(MI_SUCCESS);
}

MI_S32 MI_SYS_GetCurPts(MI_U64* pts) {
  MI_CALL_BEGIN("MI_SYS_GetCurPts", "");
  if (!pts) return MI_CALL_END(MI_ERR_ILLEGAL_PARAM);
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  *pts = static_cast<MI_U64>(ts.tv_sec) * 1000000ULL + static_cast<MI_U64>(ts.tv_nsec) / 1000ULL;
  return MI_CALL_END(MI_SUCCESS);
}

}  // extern "C"
