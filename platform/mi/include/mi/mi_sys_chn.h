/* Media SDK stand-in, system layer: channel ports, frame buffers handed between modules, wait
 * descriptors and binding. Output ports of the video-processing (VPE) and lens-correction (LDC)
 * modules are fed by the simulated sensor (mi_sensor.h). */
#ifndef MI_SYS_CHN_H
#define MI_SYS_CHN_H

#include <stdint.h>

#include "mi/mi_sys.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Module ids of a channel port. */
typedef enum {
  E_MI_MODULE_ID_VENC = 2,   /* video encoder */
  E_MI_MODULE_ID_VIF = 6,    /* video input */
  E_MI_MODULE_ID_VPE = 7,    /* video processing */
  E_MI_MODULE_ID_DIVP = 12,  /* scaler */
  E_MI_MODULE_ID_DISP = 15,  /* display */
  E_MI_MODULE_ID_LDC = 23    /* lens-distortion correction */
} MI_ModuleId_e;

typedef struct MI_SYS_ChnPort_s {
  MI_ModuleId_e eModId;
  MI_U32 u32DevId;
  MI_U32 u32ChnId;
  MI_U32 u32PortId;
} MI_SYS_ChnPort_t;

/* Handle of one buffer lent by the system layer; 0 is never a valid handle. */
typedef MI_U32 MI_SYS_BUF_HANDLE;

typedef enum {
  E_MI_SYS_BUFDATA_RAW = 0,    /* plain bytes */
  E_MI_SYS_BUFDATA_FRAME = 1,  /* a video frame */
  E_MI_SYS_BUFDATA_META = 2    /* metadata */
} MI_SYS_BufDataType_e;

typedef enum {
  E_MI_SYS_FIELDTYPE_NONE = 0,    /* whole progressive frame */
  E_MI_SYS_FIELDTYPE_TOP = 1,
  E_MI_SYS_FIELDTYPE_BOTTOM = 2,
  E_MI_SYS_FIELDTYPE_BOTH = 3
} MI_SYS_FieldType_e;

typedef enum {
  E_MI_SYS_FRAME_SCAN_MODE_PROGRESSIVE = 0,
  E_MI_SYS_FRAME_SCAN_MODE_INTERLACE = 1
} MI_SYS_FrameScanMode_e;

typedef enum {
  E_MI_SYS_COMPRESS_MODE_NONE = 0
} MI_SYS_CompressMode_e;

typedef enum {
  E_MI_SYS_BIND_TYPE_FRAME_BASE = 1,  /* whole frames pass from source to destination */
  E_MI_SYS_BIND_TYPE_REALTIME = 4
} MI_SYS_BindType_e;

/* One frame of a lent buffer. */
typedef struct MI_SYS_FrameBuf_s {
  MI_SYS_PixelFormat_e ePixelFormat;
  MI_SYS_CompressMode_e eCompressMode;
  MI_SYS_FrameScanMode_e eFrameScanMode;
  MI_SYS_FieldType_e eFieldType;
  MI_U16 u16Width;
  MI_U16 u16Height;
  void* pVirAddr[3];  /* this process's mapping of each plane */
  MI_PHY phyAddr[3];
  MI_U32 u32Stride[3];
  MI_U32 u32BufSize;  /* bytes of the whole buffer */
} MI_SYS_FrameBuf_t;

/* The record of a lent buffer: 272 bytes on the 32-bit target and on the host alike. */
#if UINTPTR_MAX > 0xFFFFFFFFu
#define MI_SYS_BUFINFO_RESERVED 160
#else
#define MI_SYS_BUFINFO_RESERVED 176
#endif
#define MI_SYS_BUFINFO_SIZE 272
typedef struct MI_SYS_BufInfo_s {
  MI_U64 u64Pts;            /* PTS on the MI_SYS_GetCurPts clock, microseconds */
  MI_SYS_BufDataType_e eBufType;
  MI_BOOL bEndOfStream;
  MI_BOOL bUsrBuf;          /* 1: a buffer the user described, not one lent by a module */
  MI_U32 u32SequenceNumber; /* frame counter of the producing port */
  MI_SYS_FrameBuf_t stFrameData;
  MI_U8 reserved[MI_SYS_BUFINFO_RESERVED];
} MI_SYS_BufInfo_t;

/* What MI_SYS_ChnInputPortGetBuf asks for. */
typedef struct MI_SYS_BufConf_s {
  MI_SYS_BufDataType_e eBufType;
  MI_U64 u64TargetPts;
  MI_SYS_PixelFormat_e ePixelFormat;
  MI_SYS_FrameScanMode_e eFrameScanMode;
  MI_U16 u16Width;
  MI_U16 u16Height;
} MI_SYS_BufConf_t;

typedef struct MI_SYS_Version_s {
  char u8Version[128];
} MI_SYS_Version_t;

MI_S32 MI_SYS_GetVersion(MI_SYS_Version_t* version);
/* The chip's unique id. */
MI_S32 MI_SYS_ReadUuid(MI_U64* uuid);

/* A new descriptor that becomes readable while the output port has a frame ready. Every call
 * gives a new descriptor; the caller closes it with MI_SYS_CloseFd. */
MI_S32 MI_SYS_GetFd(MI_SYS_ChnPort_t* port, MI_S32* fd);
MI_S32 MI_SYS_CloseFd(MI_S32 fd);
/* Takes the oldest ready frame of an output port (MI_ERR_BUSY-free: MI_ERR_NOT_FOUND when none
 * is ready); the buffer stays lent until MI_SYS_ChnOutputPortPutBuf. */
MI_S32 MI_SYS_ChnOutputPortGetBuf(MI_SYS_ChnPort_t* port, MI_SYS_BufInfo_t* info, MI_SYS_BUF_HANDLE* handle);
MI_S32 MI_SYS_ChnOutputPortPutBuf(MI_SYS_BUF_HANDLE handle);
/* How many frames the user may hold and how many the port keeps ready (older ones drop). */
MI_S32 MI_SYS_SetChnOutputPortDepth(MI_SYS_ChnPort_t* port, MI_U32 user_depth, MI_U32 buf_depth);

/* Lends an empty buffer of an input port (VENC or DIVP) laid out as `conf` asks; the filled
 * buffer goes back with MI_SYS_ChnInputPortPutBuf (drop 1: discard it unprocessed). */
MI_S32 MI_SYS_ChnInputPortGetBuf(MI_SYS_ChnPort_t* port, MI_SYS_BufConf_t* conf, MI_SYS_BufInfo_t* info,
                                 MI_SYS_BUF_HANDLE* handle, MI_S32 timeout_ms);
MI_S32 MI_SYS_ChnInputPortPutBuf(MI_SYS_BUF_HANDLE handle, MI_SYS_BufInfo_t* info, MI_BOOL drop);
/* A second handle on the same lent buffer; the buffer returns when every handle is put. */
MI_S32 MI_SYS_DupBuf(MI_SYS_BUF_HANDLE handle, MI_SYS_BUF_HANDLE* dup);
/* Hands a lent buffer to an input port, which consumes the handle. */
MI_S32 MI_SYS_ChnPortInjectBuf(MI_SYS_BUF_HANDLE handle, MI_SYS_ChnPort_t* port);

/* Frames leaving `src` go on to `dst` (the scaler to the encoder is the path that acts). */
MI_S32 MI_SYS_BindChnPort2(MI_SYS_ChnPort_t* src, MI_SYS_ChnPort_t* dst, MI_U32 src_fps, MI_U32 dst_fps,
                           MI_SYS_BindType_e type, MI_U32 bind_param);
MI_S32 MI_SYS_UnBindChnPort(MI_SYS_ChnPort_t* src, MI_SYS_ChnPort_t* dst);

#ifdef __cplusplus
}
#endif

#endif
