// Conversions between the media layer's descriptors and the media SDK's records.
// Each returns 0 on success and -1 on failure (logged at error level).
#pragma once

#include "common/qv_media_def.h"
#include "mi/mi_sys_chn.h"

namespace SAL {

// Module, device, channel and port of a platform object. Module types: 2 video input,
// 3 video processing, 4 lens correction, 5 scaler, 6 video encoder, 7 video decoder, 8 display.
struct QVPlatformModChn {
  uint32_t modType;
  uint32_t devId;
  uint32_t chnId;
  uint32_t portId;
};

int ConvertPlatformChn(const MI_SYS_ChnPort_t& in, QVPlatformModChn& out);
int ConvertPlatformChn(const QVPlatformModChn& in, MI_SYS_ChnPort_t& out);
int ConvertPixelFormat(MI_SYS_PixelFormat_e in, QVPixelFormat& out);
int ConvertPixelFormat(QVPixelFormat in, MI_SYS_PixelFormat_e& out);
int ConvertVideoField(MI_SYS_FieldType_e in, QVVideoFiled& out);
int ConvertVideoField(QVVideoFiled in, MI_SYS_FieldType_e& out);
// SDK record to descriptor: port frames get modType 1 and keep the record in platformPrivate.
int ConvertVideoFrameInfo(const MI_SYS_BufInfo_t* p_vframe, QVVideoFrameInfo* vframe);
// Descriptor to SDK record: a port frame gives back the record exactly as it came.
int ConvertVideoFrameInfo(const QVVideoFrameInfo* vframe, MI_SYS_BufInfo_t* p_vframe);
// Logs an SDK buffer record (info level).
void DumpVideoFrame(const MI_SYS_BufInfo_t* vframe);

static_assert(sizeof(MI_SYS_BufInfo_t) <= kPlatformPrivateBytes, "SDK record fits the private area");

}  // namespace SAL
