/* Media SDK stand-in, video processing (VPE) and lens correction (LDC): channels, ports and
 * devices as a state table. Output ports named in the sensor file deliver frames. */
#ifndef MI_VPE_H
#define MI_VPE_H

#include "mi/mi_sys_chn.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef MI_S32 MI_VPE_CHANNEL;
typedef MI_S32 MI_VPE_PORT;

/* Channels per module and output ports per channel. */
#define MI_VPE_MAX_CHANNEL_NUM 16
#define MI_VPE_MAX_PORT_NUM 5

typedef enum {
  E_MI_SYS_ROTATE_NONE = 0,
  E_MI_SYS_ROTATE_90 = 1,
  E_MI_SYS_ROTATE_180 = 2,
  E_MI_SYS_ROTATE_270 = 3
} MI_SYS_Rotate_e;

typedef struct MI_VPE_ChannelAttr_s {
  MI_U16 u16MaxW;
  MI_U16 u16MaxH;
  MI_SYS_PixelFormat_e ePixFmt;
} MI_VPE_ChannelAttr_t;

typedef struct MI_VPE_ChannelPara_s {
  MI_U32 u32NrLevel;
  MI_BOOL bMirror;
  MI_BOOL bFlip;
} MI_VPE_ChannelPara_t;

typedef struct MI_VPE_PortMode_s {
  MI_U16 u16Width;
  MI_U16 u16Height;
  MI_SYS_PixelFormat_e ePixelFormat;
  MI_SYS_CompressMode_e eCompressMode;
  MI_SYS_FrameScanMode_e eScanMode;
} MI_VPE_PortMode_t;

/* Owning operations: channels made by a process that builds its own pipeline. A create of an
 * existing channel gives MI_ERR_BUSY, other calls on a missing one MI_ERR_UNEXIST. */
MI_S32 MI_VPE_CreateChannel(MI_VPE_CHANNEL chn, MI_VPE_ChannelAttr_t* attr);
MI_S32 MI_VPE_DestroyChannel(MI_VPE_CHANNEL chn);
MI_S32 MI_VPE_StartChannel(MI_VPE_CHANNEL chn);
MI_S32 MI_VPE_StopChannel(MI_VPE_CHANNEL chn);
MI_S32 MI_VPE_SetChannelParam(MI_VPE_CHANNEL chn, MI_VPE_ChannelPara_t* param);
MI_S32 MI_VPE_SetChannelCrop(MI_VPE_CHANNEL chn, MI_SYS_WindowRect_t* crop);
MI_S32 MI_VPE_SetChannelRotation(MI_VPE_CHANNEL chn, MI_SYS_Rotate_e rotation);
MI_S32 MI_VPE_GetChannelRotation(MI_VPE_CHANNEL chn, MI_SYS_Rotate_e* rotation);
MI_S32 MI_VPE_SetPortCrop(MI_VPE_CHANNEL chn, MI_VPE_PORT port, MI_SYS_WindowRect_t* crop);
MI_S32 MI_VPE_SetPortShowPosition(MI_VPE_CHANNEL chn, MI_VPE_PORT port, MI_SYS_WindowRect_t* rect);
MI_S32 MI_VPE_EnablePort(MI_VPE_CHANNEL chn, MI_VPE_PORT port);
MI_S32 MI_VPE_DisablePort(MI_VPE_CHANNEL chn, MI_VPE_PORT port);
/* Port modes: a port of the sensor file reports its size and NV12; others what was set. */
MI_S32 MI_VPE_GetPortMode(MI_VPE_CHANNEL chn, MI_VPE_PORT port, MI_VPE_PortMode_t* mode);
MI_S32 MI_VPE_SetPortMode(MI_VPE_CHANNEL chn, MI_VPE_PORT port, MI_VPE_PortMode_t* mode);

typedef MI_U32 MI_LDC_DEV;
typedef MI_U32 MI_LDC_CHN;

typedef struct MI_LDC_InitParam_s {
  MI_U32 u32Reserved;
} MI_LDC_InitParam_t;

typedef struct MI_LDC_OutputPortAttr_s {
  MI_U16 u16Width;
  MI_U16 u16Height;
  MI_SYS_PixelFormat_e ePixelFmt;
} MI_LDC_OutputPortAttr_t;

MI_S32 MI_LDC_InitDev(MI_LDC_InitParam_t* param);
MI_S32 MI_LDC_CreateDevice(MI_LDC_DEV dev);
MI_S32 MI_LDC_DestroyDevice(MI_LDC_DEV dev);
MI_S32 MI_LDC_CreateChannel(MI_LDC_DEV dev, MI_LDC_CHN chn);
MI_S32 MI_LDC_DestroyChannel(MI_LDC_DEV dev, MI_LDC_CHN chn);
MI_S32 MI_LDC_StartChannel(MI_LDC_DEV dev, MI_LDC_CHN chn);
MI_S32 MI_LDC_StopChannel(MI_LDC_DEV dev, MI_LDC_CHN chn);
/* Keeps a correction table (its bytes are not interpreted). */
MI_S32 MI_LDC_SetConfig(MI_LDC_DEV dev, MI_LDC_CHN chn, void* data, MI_U32 size);
MI_S32 MI_LDC_GetOutputPortAttr(MI_LDC_DEV dev, MI_LDC_CHN chn, MI_LDC_OutputPortAttr_t* attr);

#ifdef __cplusplus
}
#endif

#endif
