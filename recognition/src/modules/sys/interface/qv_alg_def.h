/* Records and callback types of libplatesense's exported C interface.
 *
 * Their byte layout is a contract with the host program: on the 32-bit ARM target every record
 * has the sizes and offsets asserted below (natural alignment, 64-bit fields on 8-byte
 * boundaries, 4-byte pointers each followed by 4 bytes of padding). On a 64-bit build a pointer
 * takes those 8 bytes itself, so most records keep their size; the three whose pointers are not
 * 8-byte aligned on the target (OSD info, JPEG data, log info) grow. Virtual addresses that are
 * stored in u64 fields go through QvAlgPtrToU64 / QvAlgU64ToPtr, never through 32 bits. */
#ifndef QV_ALG_DEF_H
#define QV_ALG_DEF_H

#include <stddef.h>
#include <stdint.h>

#define QV_ALG_API __attribute__((visibility("default")))

#if UINTPTR_MAX == 0xFFFFFFFFu
#define QV_ALG_PTR32 1
/* A pointer field followed by the padding that completes its 8 bytes on the target. */
#define QV_ALG_PTR(type, name) \
  type name;                   \
  uint32_t name##_pad_
#else
#define QV_ALG_PTR32 0
#define QV_ALG_PTR(type, name) type name
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel-format code the library writes into every record it makes: YUV 4:2:0 semi-planar. */
#define QV_ALG_IMG_TYPE_YUV420SP 1
/* Image format of the JPEG images of a grab result. */
#define QV_ALG_IMG_FMT_JPEG 22
/* Capacities of a grab result. */
#define QV_ALG_MAX_BIG_IMG 4
#define QV_ALG_MAX_CLIP_IMG 16
/* Encoder channel "none" of the real-time and OSD records. */
#define QV_ALG_ENC_CHN_NONE 0xFFFFFFFFu
/* Longest message text of a log record, without its terminating zero. */
#define QV_ALG_LOG_MSG_MAX 2047

/* Event-type code that caused a grab. */
typedef uint32_t QV_ALG_GrabType;

/* One input frame (host to library); also the frame handed to the encode callback. */
typedef struct QV_ALG_Frame {
  uint32_t algChn;      /* algorithm channel 0..127 */
  uint32_t ruleChn;     /* rule channel; 0 from the host, not read */
  uint32_t seqId;       /* host's frame sequence number, not read */
  uint32_t width;
  uint32_t height;
  uint32_t reserved0;
  uint64_t framePhy[3]; /* physical address of planes 0, 1, 2 */
  uint64_t virAddr[3];  /* virtual address of planes 0, 1, 2 (see QvAlgU64ToPtr) */
  uint32_t stride[3];   /* bytes per row; the library uses stride[0] for every plane */
  uint32_t reserved1;
  uint64_t timestamp;   /* host's time stamp, carried into frames and results */
  uint64_t localTime;   /* host's millisecond clock when the record was made; logged only */
  uint32_t imgType;     /* pixel-format code; the library writes QV_ALG_IMG_TYPE_YUV420SP */
  uint32_t reserved;
  QV_ALG_PTR(char*, extJson); /* optional JSON text, or null */
} QV_ALG_Frame;

/* Image part of every result image. */
typedef struct img_base_ {
  uint64_t virAddr[3];  /* for a JPEG image virAddr[0] is the address of the JPEG bytes */
  uint64_t framePhy[3]; /* 0 for JPEG images */
  uint32_t stride[3];   /* 0 for JPEG images */
  uint32_t frameW;      /* source frame size; 0 when not filled */
  uint32_t frameH;
  uint32_t size;        /* bytes of image data (the JPEG length) */
  uint32_t w;           /* image size; 0 when not filled */
  uint32_t h;
  int32_t fmt;          /* QV_ALG_IMG_FMT_JPEG for the library's JPEG images */
  uint32_t reserved;
} img_base_;

/* One scene image of a grab result. */
typedef struct QV_ALG_BigImgInfo {
  img_base_ img;
  QV_ALG_GrabType grabType;
  int32_t imgType;            /* 0 for the scene image */
  uint64_t time;              /* time stamp of the source frame */
  QV_ALG_PTR(char*, extJson); /* the event's result JSON */
} QV_ALG_BigImgInfo;

/* A rectangle in pixels: left, top, right, bottom. */
typedef struct QV_ALG_Rect16 {
  uint16_t left;
  uint16_t top;
  uint16_t right;
  uint16_t bottom;
} QV_ALG_Rect16;

/* One cropped image (plate or vehicle) of a grab result. */
typedef struct QV_ALG_ClipImgInfo {
  img_base_ img;
  QV_ALG_GrabType grabType;
  int32_t clipType;           /* 0 from the library */
  QV_ALG_Rect16 rect;         /* position of the clip in the source frame */
  QV_ALG_Rect16 cliprect;     /* 0 from the library */
  uint64_t time;              /* time stamp of the clip's JPEG buffer */
  QV_ALG_PTR(char*, extJson); /* null from the library */
} QV_ALG_ClipImgInfo;

/* One grab (snapshot) result, handed to the grab callback. */
typedef struct QV_ALG_GrabResult {
  uint32_t algChn;
  uint32_t u32RuleChn;  /* rule channel that produced the grab */
  uint64_t time;        /* 0 from the library */
  uint32_t bgImgNum;    /* valid entries of bigImg (1 from the library) */
  uint32_t reserved0;
  QV_ALG_BigImgInfo bigImg[QV_ALG_MAX_BIG_IMG];
  uint32_t clipImgNum;  /* valid entries of clipImg, 0..16 */
  uint32_t reserved1;
  QV_ALG_ClipImgInfo clipImg[QV_ALG_MAX_CLIP_IMG];
  QV_ALG_PTR(char*, extJson); /* null; the result JSON is in bigImg[0].extJson */
} QV_ALG_GrabResult;

/* Real-time data handed to the real-time callback. */
typedef struct QV_ALG_RtCbInfo {
  uint32_t algChn;
  uint32_t ruleChn;
  uint32_t encChnl;     /* QV_ALG_ENC_CHN_NONE from the stream algorithm */
  uint32_t reserved0;
  uint64_t virAddr[3];
  uint64_t framePhy[3];
  uint32_t stride[3];
  uint32_t width;
  uint32_t height;
  uint32_t reserved1;
  uint64_t timestamp;
  int32_t imgType;      /* QV_ALG_IMG_TYPE_YUV420SP */
  uint32_t clipImgSize; /* 0 */
  uint8_t reserved[384];
  QV_ALG_PTR(char*, extJson); /* compact JSON of the real-time result */
} QV_ALG_RtCbInfo;

/* An OSD request: the frame about to be encoded as the scene image; the host may draw into it
 * during the callback. */
typedef struct QV_ALG_OsdCbInfo {
  uint32_t algChn;
  uint32_t ruleChn;
  uint32_t encChnl;     /* QV_ALG_ENC_CHN_NONE */
  uint32_t reserved0;
  uint64_t virAddr[3];
  uint64_t framePhy[3];
  uint32_t stride[3];
  uint32_t width;
  uint32_t height;
  uint32_t reserved1;
  uint64_t timestamp;
  int32_t imgType;      /* QV_ALG_IMG_TYPE_YUV420SP */
  char* extJson;        /* the event's result JSON; the record ends here on the target */
} QV_ALG_OsdCbInfo;

/* Crop of an encode request; the library passes enable 0 (whole frame). */
typedef struct QV_ALG_VENC_CropCfg {
  uint8_t enable;
  uint8_t reserved;
  QV_ALG_Rect16 rect;
} QV_ALG_VENC_CropCfg;

/* Size of the JPEG picture the library asks for. */
typedef struct QV_ALG_WindowSize {
  uint16_t width;
  uint16_t height;
} QV_ALG_WindowSize;

/* JPEG bytes produced by the host. The library copies them on the calling thread right after the
 * encode callback returns, so they must stay valid until that thread's next encode call. */
typedef struct QV_ALG_JpegData {
  char* data;
  uint32_t size;
} QV_ALG_JpegData;

/* Answer of a picture request: 80 bytes nobody reads, then the caller's text buffer. */
typedef struct QV_ALG_PicResult {
  uint8_t reserved[80];
  QV_ALG_PTR(char*, jsonBuf);
} QV_ALG_PicResult;

/* One log record for the host's log callback. level: 0 DEBUG, 1 INFO, 2 WARNING, 3 ERROR. */
typedef struct _QV_LOG_LogInfo {
  int32_t line;
  const char* file;
  char* msg;      /* at most QV_ALG_LOG_MSG_MAX bytes and the zero */
  int32_t level;
  int32_t module; /* 0 */
} _QV_LOG_LogInfo;

/* Callbacks; `count` is always 1 and `user` is the pointer given at registration. */
typedef int (*QV_ALG_GrabCallback)(const QV_ALG_GrabResult* result, unsigned count, void* user);
typedef int (*QV_ALG_RtCallback)(const QV_ALG_RtCbInfo* info, unsigned count, void* user);
typedef int (*QV_ALG_OsdCallback)(const QV_ALG_OsdCbInfo* info, unsigned count, void* user);
typedef int (*QV_ALG_PicResultCallback)(QV_ALG_PicResult* results, unsigned count, void* user);
typedef void (*QV_ALG_LogCallback)(const _QV_LOG_LogInfo* info);
#ifdef __cplusplus
/* Encodes `frame` (cropped when crop.enable) into a JPEG of `size` at `quality` and fills
 * `out`; 0 on success. `reserved` is 100. */
typedef int (*QV_ALG_EncodeCallback)(const QV_ALG_Frame& frame, QV_ALG_VENC_CropCfg& crop,
                                     QV_ALG_WindowSize& size, unsigned quality, QV_ALG_JpegData& out,
                                     unsigned reserved, void* user);
#else
typedef int (*QV_ALG_EncodeCallback)(const QV_ALG_Frame* frame, QV_ALG_VENC_CropCfg* crop,
                                     QV_ALG_WindowSize* size, unsigned quality, QV_ALG_JpegData* out,
                                     unsigned reserved, void* user);
#endif

/* A virtual address as the u64 fields carry it: on the target the 32-bit pointer sign-extended
 * (readers use the low 32 bits), on a 64-bit build the whole pointer. */
static inline uint64_t QvAlgPtrToU64(const void* p) {
#if QV_ALG_PTR32
  return (uint64_t)(int64_t)(int32_t)(uintptr_t)p;
#else
  return (uint64_t)(uintptr_t)p;
#endif
}
static inline void* QvAlgU64ToPtr(uint64_t v) { return (void*)(uintptr_t)v; }

#ifdef __cplusplus
}  // extern "C"
#endif

/* Layout checks. */
#ifdef __cplusplus
#define QV_ALG_ASSERT(cond, what) static_assert(cond, what)
#else
#define QV_ALG_ASSERT(cond, what) _Static_assert(cond, what)
#endif
#define QV_ALG_PTR_SIZED(target, host) (QV_ALG_PTR32 ? (target) : (host))

QV_ALG_ASSERT(sizeof(QV_ALG_Frame) == 120, "QV_ALG_Frame size");
QV_ALG_ASSERT(offsetof(QV_ALG_Frame, framePhy) == 24 && offsetof(QV_ALG_Frame, virAddr) == 48 &&
                  offsetof(QV_ALG_Frame, stride) == 72 && offsetof(QV_ALG_Frame, timestamp) == 88 &&
                  offsetof(QV_ALG_Frame, localTime) == 96 && offsetof(QV_ALG_Frame, imgType) == 104 &&
                  offsetof(QV_ALG_Frame, extJson) == 112,
              "QV_ALG_Frame layout");
QV_ALG_ASSERT(sizeof(img_base_) == 88, "img_base_ size");
QV_ALG_ASSERT(offsetof(img_base_, framePhy) == 24 && offsetof(img_base_, stride) == 48 &&
                  offsetof(img_base_, frameW) == 60 && offsetof(img_base_, size) == 68 &&
                  offsetof(img_base_, fmt) == 80,
              "img_base_ layout");
QV_ALG_ASSERT(sizeof(QV_ALG_BigImgInfo) == 112, "QV_ALG_BigImgInfo size");
QV_ALG_ASSERT(offsetof(QV_ALG_BigImgInfo, grabType) == 88 && offsetof(QV_ALG_BigImgInfo, imgType) == 92 &&
                  offsetof(QV_ALG_BigImgInfo, time) == 96 && offsetof(QV_ALG_BigImgInfo, extJson) == 104,
              "QV_ALG_BigImgInfo layout");
QV_ALG_ASSERT(sizeof(QV_ALG_ClipImgInfo) == 128, "QV_ALG_ClipImgInfo size");
QV_ALG_ASSERT(offsetof(QV_ALG_ClipImgInfo, clipType) == 92 && offsetof(QV_ALG_ClipImgInfo, rect) == 96 &&
                  offsetof(QV_ALG_ClipImgInfo, cliprect) == 104 && offsetof(QV_ALG_ClipImgInfo, time) == 112 &&
                  offsetof(QV_ALG_ClipImgInfo, extJson) == 120,
              "QV_ALG_ClipImgInfo layout");
QV_ALG_ASSERT(sizeof(QV_ALG_GrabResult) == 2536, "QV_ALG_GrabResult size");
QV_ALG_ASSERT(offsetof(QV_ALG_GrabResult, time) == 8 && offsetof(QV_ALG_GrabResult, bgImgNum) == 16 &&
                  offsetof(QV_ALG_GrabResult, bigImg) == 24 && offsetof(QV_ALG_GrabResult, clipImgNum) == 472 &&
                  offsetof(QV_ALG_GrabResult, clipImg) == 480 && offsetof(QV_ALG_GrabResult, extJson) == 2528,
              "QV_ALG_GrabResult layout");
QV_ALG_ASSERT(sizeof(QV_ALG_RtCbInfo) == 496, "QV_ALG_RtCbInfo size");
QV_ALG_ASSERT(offsetof(QV_ALG_RtCbInfo, virAddr) == 16 && offsetof(QV_ALG_RtCbInfo, framePhy) == 40 &&
                  offsetof(QV_ALG_RtCbInfo, stride) == 64 && offsetof(QV_ALG_RtCbInfo, width) == 76 &&
                  offsetof(QV_ALG_RtCbInfo, timestamp) == 88 && offsetof(QV_ALG_RtCbInfo, imgType) == 96 &&
                  offsetof(QV_ALG_RtCbInfo, clipImgSize) == 100 && offsetof(QV_ALG_RtCbInfo, reserved) == 104 &&
                  offsetof(QV_ALG_RtCbInfo, extJson) == 488,
              "QV_ALG_RtCbInfo layout");
QV_ALG_ASSERT(sizeof(QV_ALG_OsdCbInfo) == QV_ALG_PTR_SIZED(104, 112), "QV_ALG_OsdCbInfo size");
QV_ALG_ASSERT(offsetof(QV_ALG_OsdCbInfo, timestamp) == 88 && offsetof(QV_ALG_OsdCbInfo, imgType) == 96 &&
                  offsetof(QV_ALG_OsdCbInfo, extJson) == QV_ALG_PTR_SIZED(100, 104),
              "QV_ALG_OsdCbInfo layout");
QV_ALG_ASSERT(sizeof(QV_ALG_VENC_CropCfg) == 10 && offsetof(QV_ALG_VENC_CropCfg, rect) == 2,
              "QV_ALG_VENC_CropCfg layout");
QV_ALG_ASSERT(sizeof(QV_ALG_WindowSize) == 4, "QV_ALG_WindowSize size");
QV_ALG_ASSERT(sizeof(QV_ALG_JpegData) == QV_ALG_PTR_SIZED(8, 16) &&
                  offsetof(QV_ALG_JpegData, size) == QV_ALG_PTR_SIZED(4, 8),
              "QV_ALG_JpegData layout");
QV_ALG_ASSERT(sizeof(QV_ALG_PicResult) == 88 && offsetof(QV_ALG_PicResult, jsonBuf) == 80,
              "QV_ALG_PicResult layout");
QV_ALG_ASSERT(sizeof(_QV_LOG_LogInfo) == QV_ALG_PTR_SIZED(20, 32) &&
                  offsetof(_QV_LOG_LogInfo, file) == QV_ALG_PTR_SIZED(4, 8) &&
                  offsetof(_QV_LOG_LogInfo, msg) == QV_ALG_PTR_SIZED(8, 16) &&
                  offsetof(_QV_LOG_LogInfo, level) == QV_ALG_PTR_SIZED(12, 24) &&
                  offsetof(_QV_LOG_LogInfo, module) == QV_ALG_PTR_SIZED(16, 28),
              "_QV_LOG_LogInfo layout");

#endif
