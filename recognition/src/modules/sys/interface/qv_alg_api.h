/* The exported functions of libplatesense. Integers: 0 success, -1 failure. Texts returned by
 * SetPrm/GetPrm stay valid until the next call of the same function; the text of Request is
 * allocated and the caller frees it. */
#ifndef QV_ALG_API_H
#define QV_ALG_API_H

#include "qv_alg_def.h"

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the answer buffer (QV_ALG_PicResult::jsonBuf) a host hands in with each synchronous
 * picture request; an answer that does not fit is refused, never cut or overrun. */
#define QV_ALG_PIC_JSON_BUF_SIZE 4096

typedef void (*QV_ALG_ReturnFrameCallback)(void* frame, void* user);
typedef int (*QV_ALG_RequestCallback)(const char* json, void* user);

QV_ALG_API int QV_ALG_GlobleInit(const char* json);
QV_ALG_API int QV_ALG_Globle_SetWriteLogCB(QV_ALG_LogCallback cb);
QV_ALG_API int QV_ALG_STREAM_Init(const char* json);
QV_ALG_API const char* QV_ALG_STREAM_SetPrm(const char* json, bool* must_free);
QV_ALG_API const char* QV_ALG_STREAM_GetPrm(const char* json, bool* must_free);
QV_ALG_API char* QV_ALG_STREAM_Request(const char* json, bool* must_free, int unused);
QV_ALG_API int QV_ALG_STREAM_PutAlgFrame(const QV_ALG_Frame* frame, unsigned count, bool bsync);
QV_ALG_API int QV_ALG_STREAM_SetGrabCB(unsigned chn, QV_ALG_GrabCallback cb, void* user);
QV_ALG_API int QV_ALG_STREAM_SetRtCB(unsigned chn, QV_ALG_RtCallback cb, void* user);
QV_ALG_API int QV_ALG_STREAM_SetOsdCB(unsigned chn, QV_ALG_OsdCallback cb, void* user);
QV_ALG_API int QV_ALG_STREAM_SetEncodeCB(unsigned chn, QV_ALG_EncodeCallback cb, void* user);
QV_ALG_API int QV_ALG_STREAM_SetCallbackForReturnAlgFrame(QV_ALG_ReturnFrameCallback cb, void* user);
QV_ALG_API int QV_ALG_STREAM_SetRequestCB(QV_ALG_RequestCallback cb, void* user);
QV_ALG_API int QV_ALG_STREAM_Release(const char* json);
QV_ALG_API int QV_ALG_PIC_Process(const QV_ALG_Frame* frames, int count, QV_ALG_PicResult* results, int* rets,
                                  bool sync);
QV_ALG_API int QV_ALG_PIC_SetOneProcCB(QV_ALG_PicResultCallback cb, void* user);
QV_ALG_API int QV_ALG_GlobleRelease(void* unused);

#ifdef __cplusplus
}
#endif

#endif
