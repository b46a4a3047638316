/* Media SDK stand-in, image engine (IVE): colour-space conversion on the CPU. */
#ifndef MI_IVE_H
#define MI_IVE_H

#include "mi/mi_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef MI_S32 MI_IVE_HANDLE;

/* Number of engine handles; a handle is 0 .. MI_IVE_MAX_HANDLE - 1. */
#define MI_IVE_MAX_HANDLE 64

typedef enum {
  MI_IVE_IMAGE_U8C1 = 0,         /* one 8-bit plane */
  MI_IVE_IMAGE_YUV420SP = 2,     /* Y plane, then interleaved U,V */
  MI_IVE_IMAGE_U8C3_PLANAR = 11  /* three 8-bit planes */
} MI_IVE_ImageType_e;

/* One image: up to three planes by physical and virtual address. */
typedef struct MI_IVE_Image_s {
  MI_IVE_ImageType_e type;
  MI_PHY phy[3];
  MI_U8* vir[3];
  MI_U16 stride[3];
  MI_U16 width;
  MI_U16 height;
} MI_IVE_Image_t;

/* Conversion modes of MI_IVE_Csc. */
typedef enum {
  MI_IVE_CSC_YUV2RGB_PLANAR = 0,  /* YUV420SP -> R, G, B planes */
  MI_IVE_CSC_YUV2BGR_PLANAR = 1,  /* YUV420SP -> B, G, R planes */
  MI_IVE_CSC_RGB2YUV = 2          /* R, G, B planes -> YUV420SP */
} MI_IVE_CscMode_e;

typedef struct MI_IVE_CscCtrl_s {
  MI_IVE_CscMode_e mode;
} MI_IVE_CscCtrl_t;

/* Creates a handle; MI_ERR_BUSY when it exists already. */
MI_S32 MI_IVE_Create(MI_IVE_HANDLE handle);
/* Destroys a handle; MI_ERR_UNEXIST when it does not exist. */
MI_S32 MI_IVE_Destroy(MI_IVE_HANDLE handle);
/* Converts `src` into `dst` with the control's mode; even width and height, both images of the
 * same size, the mode's source and destination kinds. Done before return whatever `instant`. */
MI_S32 MI_IVE_Csc(MI_IVE_HANDLE handle, MI_IVE_Image_t* src, MI_IVE_Image_t* dst,
                  MI_IVE_CscCtrl_t* ctrl, MI_BOOL instant);

#ifdef __cplusplus
}
#endif

#endif
