/* Media SDK stand-in, scaler (DIVP): crop and scale of semi-planar frames on the CPU. */
#ifndef MI_DIVP_H
#define MI_DIVP_H

#include "mi/mi_sys.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Largest downscale of one pass: the crop must be less than this many times the destination. */
#define MI_DIVP_MAX_DOWNSCALE_W 6
#define MI_DIVP_MAX_DOWNSCALE_H 5

/* A buffer the scaler reads or writes, by physical plane address. */
typedef struct MI_DIVP_DirectBuf_s {
  MI_SYS_PixelFormat_e format;
  MI_U32 width;
  MI_U32 height;
  MI_PHY phy[3];
  MI_U32 stride[3];
} MI_DIVP_DirectBuf_t;

/* Scales the crop of `src` into the whole of `dst` (bilinear). Formats I8, NV12 or NV21, the
 * same on both sides; even sizes; the crop is clipped to the source; a crop at least
 * MI_DIVP_MAX_DOWNSCALE_W / _H times the destination is refused. */
MI_S32 MI_DIVP_StretchBuf(MI_DIVP_DirectBuf_t* src, MI_SYS_WindowRect_t* crop,
                          MI_DIVP_DirectBuf_t* dst);

#ifdef __cplusplus
}
#endif

#endif
