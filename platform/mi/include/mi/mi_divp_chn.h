/* Media SDK stand-in, scaler channels (DIVP): a channel crops and scales every frame injected
 * into it to its output size and passes it on to the port it is bound to. */
#ifndef MI_DIVP_CHN_H
#define MI_DIVP_CHN_H

#include "mi/mi_sys_chn.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef MI_U32 MI_DIVP_CHN;

#define MI_DIVP_MAX_CHN_NUM 16

typedef struct MI_DIVP_ChnAttr_s {
  MI_U32 u32MaxWidth;
  MI_U32 u32MaxHeight;
  MI_SYS_WindowRect_t stCropRect;  /* all zero: the whole frame */
  MI_U32 eRotateType;
  MI_BOOL bHorMirror;
  MI_BOOL bVerMirror;
} MI_DIVP_ChnAttr_t;

typedef struct MI_DIVP_OutputPortAttr_s {
  MI_U32 u32Width;
  MI_U32 u32Height;
  MI_SYS_PixelFormat_e ePixelFormat;
  MI_SYS_CompressMode_e eCompMode;
} MI_DIVP_OutputPortAttr_t;

MI_S32 MI_DIVP_CreateChn(MI_DIVP_CHN chn, MI_DIVP_ChnAttr_t* attr);
MI_S32 MI_DIVP_DestroyChn(MI_DIVP_CHN chn);
MI_S32 MI_DIVP_StartChn(MI_DIVP_CHN chn);
MI_S32 MI_DIVP_StopChn(MI_DIVP_CHN chn);
MI_S32 MI_DIVP_GetChnAttr(MI_DIVP_CHN chn, MI_DIVP_ChnAttr_t* attr);
MI_S32 MI_DIVP_SetChnAttr(MI_DIVP_CHN chn, MI_DIVP_ChnAttr_t* attr);
MI_S32 MI_DIVP_SetOutputPortAttr(MI_DIVP_CHN chn, MI_DIVP_OutputPortAttr_t* attr);
MI_S32 MI_DIVP_GetOutputPortAttr(MI_DIVP_CHN chn, MI_DIVP_OutputPortAttr_t* attr);

#ifdef __cplusplus
}
#endif

#endif
