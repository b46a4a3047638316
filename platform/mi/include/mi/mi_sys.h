/* Media SDK stand-in, system layer: media memory (MMA) blocks, mappings, copies by physical
 * address, cache maintenance and the PTS clock.
 *
 * Blocks live in POSIX shared memory named by their synthetic physical address, so every
 * process of one camera (one IPC namespace) maps the same bytes for the same address. Any
 * address inside a block resolves to that block. */
#ifndef MI_SYS_H
#define MI_SYS_H

#include "mi/mi_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel formats of the system layer and the scaler. */
typedef enum {
  MI_SYS_PIXEL_I8 = 9,     /* one 8-bit plane */
  MI_SYS_PIXEL_YUV422SP = 10,  /* YUV 4:2:2: Y plane, then interleaved U,V (stored, not scaled) */
  MI_SYS_PIXEL_NV12 = 11,  /* YUV 4:2:0: Y plane, then interleaved U,V */
  MI_SYS_PIXEL_NV21 = 12,  /* YUV 4:2:0: Y plane, then interleaved V,U */
  MI_SYS_PIXEL_NONE = 82   /* no format: refused by every call */
} MI_SYS_PixelFormat_e;

/* One frame as the system layer describes it. */
typedef struct MI_SYS_FrameData_s {
  MI_SYS_PixelFormat_e format;
  MI_U16 width;
  MI_U16 height;
  void* vir[3];
  MI_PHY phy[3];
  MI_U32 stride[3];
} MI_SYS_FrameData_t;

/* A rectangle in pixels. */
typedef struct MI_SYS_WindowRect_s {
  MI_U16 x;
  MI_U16 y;
  MI_U16 width;
  MI_U16 height;
} MI_SYS_WindowRect_t;

/* Allocates `size` bytes (rounded up to whole 4096-byte pages) from a heap (null or "": the
 * default heap); the block's address goes to *phy. Bytes start zeroed. */
MI_S32 MI_SYS_MMA_Alloc(const char* heap_name, MI_U32 size, MI_PHY* phy);
/* Returns the block that starts at `phy`; mappings of it stay readable until unmapped. */
MI_S32 MI_SYS_MMA_Free(MI_PHY phy);
/* Maps `size` bytes from `phy` (any address inside a block, the range within it). */
MI_S32 MI_SYS_Mmap(MI_PHY phy, MI_U32 size, void** vir, MI_BOOL cached);
/* Removes a mapping made by MI_SYS_Mmap; `size` must be the mapped size. */
MI_S32 MI_SYS_Munmap(void* vir, MI_U32 size);
/* Writes back and invalidates the CPU cache over a mapped range (length a multiple of 4096,
 * and the range inside one mapping of this process). */
MI_S32 MI_SYS_FlushInvCache(void* vir, MI_U32 length);
/* Copies `length` bytes between media memory addresses; both ranges must lie in blocks. */
MI_S32 MI_SYS_MemcpyPa(MI_PHY dst, MI_PHY src, MI_U32 length);
/* Fills `length` bytes at `phy` with the 32-bit pattern `val` (little-endian, repeated). */
MI_S32 MI_SYS_MemsetPa(MI_PHY phy, MI_U32 val, MI_U32 length);
/* Current PTS: the monotonic clock in microseconds. */
MI_S32 MI_SYS_GetCurPts(MI_U64* pts);

#ifdef __cplusplus
}
#endif

#endif
