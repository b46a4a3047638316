/* Media SDK stand-in, regions (RGN): a table of region handles and their attributes. */
#ifndef MI_RGN_H
#define MI_RGN_H

#include "mi/mi_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef MI_U32 MI_RGN_HANDLE;

/* Handles are 0 .. MI_RGN_MAX_HANDLE - 1. */
#define MI_RGN_MAX_HANDLE 1024

typedef enum {
  E_MI_RGN_TYPE_OSD = 0,
  E_MI_RGN_TYPE_COVER = 1
} MI_RGN_Type_e;

typedef struct MI_RGN_Attr_s {
  MI_RGN_Type_e eType;
  MI_U32 ePixelFmt;
  MI_U32 u32Width;
  MI_U32 u32Height;
} MI_RGN_Attr_t;

/* MI_ERR_BUSY when the handle exists already. */
MI_S32 MI_RGN_Create(MI_RGN_HANDLE handle, MI_RGN_Attr_t* attr);
/* MI_ERR_UNEXIST when the handle does not exist. */
MI_S32 MI_RGN_Destroy(MI_RGN_HANDLE handle);
MI_S32 MI_RGN_GetAttr(MI_RGN_HANDLE handle, MI_RGN_Attr_t* attr);

#ifdef __cplusplus
}
#endif

#endif
