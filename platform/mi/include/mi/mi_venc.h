/* Media SDK stand-in, video encoder (VENC): channels 0..MI_VENC_MAX_CHN_NUM-1. JPEG channels
 * encode each received frame with TurboJPEG; H.264/H.265 settings are kept but not encoded. */
#ifndef MI_VENC_H
#define MI_VENC_H

#include "mi/mi_sys_chn.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef MI_S32 MI_VENC_CHN;

#define MI_VENC_MAX_CHN_NUM 16
/* Device id that every encoder channel reports. */
#define MI_VENC_DEV_ID 0

typedef enum {
  E_MI_VENC_MODTYPE_H264E = 2,
  E_MI_VENC_MODTYPE_H265E = 3,
  E_MI_VENC_MODTYPE_JPEGE = 4
} MI_VENC_ModType_e;

typedef enum {
  E_MI_VENC_RC_MODE_H264CBR = 1,
  E_MI_VENC_RC_MODE_H264VBR = 2,
  E_MI_VENC_RC_MODE_H264FIXQP = 3,
  E_MI_VENC_RC_MODE_MJPEGFIXQP = 4,
  E_MI_VENC_RC_MODE_H265CBR = 5,
  E_MI_VENC_RC_MODE_H265VBR = 6,
  E_MI_VENC_RC_MODE_H265FIXQP = 7
} MI_VENC_RcMode_e;

typedef struct MI_VENC_AttrH26x_s {
  MI_U32 u32MaxPicWidth;
  MI_U32 u32MaxPicHeight;
  MI_U32 u32PicWidth;
  MI_U32 u32PicHeight;
  MI_U32 u32BufSize;
  MI_U32 u32Profile;
  MI_BOOL bByFrame;
} MI_VENC_AttrH26x_t;

typedef struct MI_VENC_AttrJpeg_s {
  MI_U32 u32MaxPicWidth;
  MI_U32 u32MaxPicHeight;
  MI_U32 u32PicWidth;
  MI_U32 u32PicHeight;
  MI_U32 u32BufSize;
  MI_BOOL bByFrame;
} MI_VENC_AttrJpeg_t;

typedef struct MI_VENC_Attr_s {
  MI_VENC_ModType_e eType;
  union {
    MI_VENC_AttrH26x_t stAttrH264e;
    MI_VENC_AttrH26x_t stAttrH265e;
    MI_VENC_AttrJpeg_t stAttrJpeg;
  };
} MI_VENC_Attr_t;

typedef struct MI_VENC_AttrVbr_s {
  MI_U32 u32Gop;
  MI_U32 u32SrcFrmRateNum;
  MI_U32 u32SrcFrmRateDen;
  MI_U32 u32MaxBitRate;
  MI_U32 u32MaxQp;
  MI_U32 u32MinQp;
} MI_VENC_AttrVbr_t;

typedef struct MI_VENC_AttrCbr_s {
  MI_U32 u32Gop;
  MI_U32 u32SrcFrmRateNum;
  MI_U32 u32SrcFrmRateDen;
  MI_U32 u32BitRate;
} MI_VENC_AttrCbr_t;

typedef struct MI_VENC_AttrMjpegFixQp_s {
  MI_U32 u32SrcFrmRateNum;
  MI_U32 u32SrcFrmRateDen;
  MI_U32 u32Qfactor;  /* 1..99 */
} MI_VENC_AttrMjpegFixQp_t;

typedef struct MI_VENC_RcAttr_s {
  MI_VENC_RcMode_e eRcMode;
  union {
    MI_VENC_AttrCbr_t stAttrH264Cbr;
    MI_VENC_AttrVbr_t stAttrH264Vbr;
    MI_VENC_AttrCbr_t stAttrH265Cbr;
    MI_VENC_AttrVbr_t stAttrH265Vbr;
    MI_VENC_AttrMjpegFixQp_t stAttrMjpegFixQp;
  };
} MI_VENC_RcAttr_t;

typedef struct MI_VENC_ChnAttr_s {
  MI_VENC_Attr_t stVeAttr;
  MI_VENC_RcAttr_t stRcAttr;
} MI_VENC_ChnAttr_t;

typedef struct MI_VENC_ParamVbr_s {
  MI_U32 u32MinIQp;
  MI_U32 u32MaxIQp;
  MI_S32 s32IPQPDelta;
} MI_VENC_ParamVbr_t;

typedef struct MI_VENC_RcParam_s {
  MI_U32 u32ThrdI[16];
  MI_U32 u32ThrdP[16];
  union {
    MI_VENC_ParamVbr_t stParamH264Vbr;
    MI_VENC_ParamVbr_t stParamH265Vbr;
  };
} MI_VENC_RcParam_t;

typedef struct MI_VENC_ParamJpeg_s {
  MI_U32 u32Qfactor;  /* 1..99; the default of a new channel is 90 */
  MI_U8 au8YQt[64];
  MI_U8 au8CbCrQt[64];
  MI_U32 u32McuPerEcs;
} MI_VENC_ParamJpeg_t;

typedef struct MI_VENC_RecvPicParam_s {
  MI_S32 s32RecvPicNum;  /* pictures to take, then stop taking; -1 or 0: no limit */
} MI_VENC_RecvPicParam_t;

typedef struct MI_VENC_CropCfg_s {
  MI_BOOL bEnable;
  MI_SYS_WindowRect_t stRect;
} MI_VENC_CropCfg_t;

typedef enum {
  E_MI_VENC_INPUT_MODE_NORMAL_FRMBASE = 0,
  E_MI_VENC_INPUT_MODE_RING_ONE_FRM = 1,
  E_MI_VENC_INPUT_MODE_RING_HALF_FRM = 2
} MI_VENC_InputSrcBufferMode_e;

typedef struct MI_VENC_InputSourceConfig_s {
  MI_VENC_InputSrcBufferMode_e eInputSrcBufferMode;
} MI_VENC_InputSourceConfig_t;

typedef struct MI_VENC_ModParam_s {
  MI_U32 u32Reserved[4];
} MI_VENC_ModParam_t;

typedef struct MI_VENC_Pack_s {
  MI_PHY phyAddr;   /* 0: the pack lies in process memory only */
  MI_U8* pu8Addr;   /* valid until MI_VENC_ReleaseStream */
  MI_U32 u32Len;
  MI_U64 u64PTS;
  MI_BOOL bFrameEnd;
  MI_U32 u32Offset;
} MI_VENC_Pack_t;

typedef struct MI_VENC_Stream_s {
  MI_VENC_Pack_t* pstPack;  /* caller's array of u32PackCount packs */
  MI_U32 u32PackCount;
  MI_U32 u32Seq;
} MI_VENC_Stream_t;

typedef struct MI_VENC_ChnStat_s {
  MI_U32 u32LeftPics;
  MI_U32 u32LeftStreamBytes;
  MI_U32 u32LeftStreamFrames;  /* encoded frames waiting to be taken */
  MI_U32 u32CurPacks;          /* packs of the oldest waiting frame */
  MI_U32 u32LeftRecvPics;
  MI_U32 u32LeftEncPics;
} MI_VENC_ChnStat_t;

MI_S32 MI_VENC_SetModParam(MI_VENC_ModParam_t* param);
MI_S32 MI_VENC_CreateChn(MI_VENC_CHN chn, MI_VENC_ChnAttr_t* attr);
MI_S32 MI_VENC_DestroyChn(MI_VENC_CHN chn);
MI_S32 MI_VENC_GetChnDevid(MI_VENC_CHN chn, MI_U32* dev);
MI_S32 MI_VENC_SetChnAttr(MI_VENC_CHN chn, MI_VENC_ChnAttr_t* attr);
MI_S32 MI_VENC_GetChnAttr(MI_VENC_CHN chn, MI_VENC_ChnAttr_t* attr);
MI_S32 MI_VENC_StartRecvPicEx(MI_VENC_CHN chn, MI_VENC_RecvPicParam_t* param);
MI_S32 MI_VENC_StartRecvPic(MI_VENC_CHN chn);
MI_S32 MI_VENC_StopRecvPic(MI_VENC_CHN chn);
/* Drops every frame waiting in the channel. */
MI_S32 MI_VENC_ResetChn(MI_VENC_CHN chn);
MI_S32 MI_VENC_RequestIdr(MI_VENC_CHN chn, MI_BOOL instant);
MI_S32 MI_VENC_SetMaxStreamCnt(MI_VENC_CHN chn, MI_U32 count);
MI_S32 MI_VENC_SetInputSourceConfig(MI_VENC_CHN chn, MI_VENC_InputSourceConfig_t* config);
MI_S32 MI_VENC_SetCrop(MI_VENC_CHN chn, MI_VENC_CropCfg_t* crop);
MI_S32 MI_VENC_GetJpegParam(MI_VENC_CHN chn, MI_VENC_ParamJpeg_t* param);
MI_S32 MI_VENC_SetJpegParam(MI_VENC_CHN chn, MI_VENC_ParamJpeg_t* param);
MI_S32 MI_VENC_GetRcParam(MI_VENC_CHN chn, MI_VENC_RcParam_t* param);
MI_S32 MI_VENC_SetRcParam(MI_VENC_CHN chn, MI_VENC_RcParam_t* param);
/* The channel's stream descriptor: readable while an encoded frame waits. Negative on error;
 * the same descriptor for every call until MI_VENC_CloseFd. */
MI_S32 MI_VENC_GetFd(MI_VENC_CHN chn);
MI_S32 MI_VENC_CloseFd(MI_VENC_CHN chn);
MI_S32 MI_VENC_Query(MI_VENC_CHN chn, MI_VENC_ChnStat_t* stat);
/* Takes the oldest encoded frame: one pack per frame; at most u32PackCount packs are filled.
 * MI_ERR_NOT_FOUND when nothing waits after timeout_ms (-1: no wait). */
MI_S32 MI_VENC_GetStream(MI_VENC_CHN chn, MI_VENC_Stream_t* stream, MI_S32 timeout_ms);
MI_S32 MI_VENC_ReleaseStream(MI_VENC_CHN chn, MI_VENC_Stream_t* stream);

#ifdef __cplusplus
}
#endif

#endif
