// Records of the media layer: frame descriptors, media-memory buffers, geometry, formats.
#pragma once

#include <cstddef>
#include <cstdint>

namespace SAL {

// Colour layouts. Only the values below are handled; see each function for what it takes.
enum QVPixelFormat : uint32_t {
  QV_PIXEL_FORMAT_YUV420P_ALT = 10,  // YUV 4:2:0 planar, treated exactly like I420
  QV_PIXEL_FORMAT_YUV422P = 12,      // YUV 4:2:2 planar, three planes
  QV_PIXEL_FORMAT_I420 = 13,         // YUV 4:2:0 planar: Y, U, V planes
  QV_PIXEL_FORMAT_YUV444P = 14,      // YUV 4:4:4 planar
  QV_PIXEL_FORMAT_YUV422_2P = 15,    // YUV 4:2:2 in two planes (2 bytes per pixel)
  QV_PIXEL_FORMAT_NV21 = 16,         // YUV 4:2:0 semi-planar, V before U
  QV_PIXEL_FORMAT_UNSUPPORTED = 17,  // a code the buffer-size rule does not know
  QV_PIXEL_FORMAT_YUV422SP = 18,     // YUV 4:2:2 semi-planar
  QV_PIXEL_FORMAT_NV12 = 19,         // YUV 4:2:0 semi-planar, U before V; the layer's default
  QV_PIXEL_FORMAT_GRAY = 21,         // 8-bit luma only
  QV_PIXEL_FORMAT_UNSPECIFIED = 23,  // codecs use NV12 instead
};

// Field type of a frame.
enum QVVideoFiled : uint32_t {
  QV_VIDEO_FIELD_UNSET = 0,        // scaled and cropped frames carry 0
  QV_VIDEO_FIELD_TOP = 1,
  QV_VIDEO_FIELD_BOTTOM = 2,
  QV_VIDEO_FIELD_INTERLACED = 3,   // both fields
  QV_VIDEO_FIELD_FRAME = 4,        // progressive frame
};

// Where ExpandFrame puts the new rows.
enum QVExpandPos : uint32_t {
  QV_EXPAND_TOP = 0,     // picture at the bottom, new rows on top
  QV_EXPAND_BOTTOM = 1,  // picture at the top, new rows below
  QV_EXPAND_NONE = 2,    // no expansion (refused)
};

// Resolution codes; 7 and 8 do not occur; 24 means no such resolution.
enum QV_RESO_TYPE : int32_t {
  QV_RESO_QCIF = 0, QV_RESO_QVGA = 1, QV_RESO_CIF = 2, QV_RESO_360P = 3, QV_RESO_VGA = 4,
  QV_RESO_D1_PAL = 5, QV_RESO_D1 = 6, QV_RESO_720P = 9, QV_RESO_1080P = 10, QV_RESO_3M = 11,
  QV_RESO_4M = 12, QV_RESO_5M = 13, QV_RESO_4K = 14, QV_RESO_360P_V = 15, QV_RESO_D1_V = 16,
  QV_RESO_720P_V = 17, QV_RESO_1080P_V = 18, QV_RESO_4K_V = 19, QV_RESO_2688 = 20,
  QV_RESO_2688_V = 21, QV_RESO_2880 = 22, QV_RESO_2880_V = 23, QV_RESO_BUTT = 24,
};

// Values of QVVideoFrameInfo::platform and modType.
constexpr uint32_t kPlatformSigmastar = 2;  // every frame this layer describes
constexpr uint32_t kModTypeMemory = 0;      // frame lies in media memory of the layer or caller
constexpr uint32_t kModTypePort = 1;        // frame is a lent port buffer, released by bufHandle
// Bytes of the platform's own record kept in a port frame.
constexpr size_t kPlatformPrivateBytes = 576;

// One video frame; a plain record copied by value.
struct QVVideoFrameInfo {
  uint32_t platform;     // kPlatformSigmastar (0 from the network source)
  uint32_t modType;      // kModTypeMemory or kModTypePort
  int32_t poolId;        // -1: not from a pool
  uint32_t bufHandle;    // platform handle of a port frame; 0: none
  uint32_t width;
  uint32_t height;
  QVPixelFormat enPixelFormat;
  QVVideoFiled enField;
  uint32_t stride[3];    // bytes per row of each plane
  uint64_t phyAddr[3];   // physical address of each plane
  void* virAddr[3];      // this process's address of each plane; null when not mapped
  uint64_t u64PTS;       // media-system clock, microseconds
  uint32_t bufSize;      // bytes of the whole frame buffer
  uint32_t u32TimeRef;   // sequence number of the frame
  uint8_t platformPrivate[kPlatformPrivateBytes];  // port frames: the platform's buffer record
};

// One buffer of media memory.
struct QVMediaMem {
  uint64_t phyAddr;
  void* virAddr;   // null when not mapped
  uint64_t size;   // bytes, a multiple of 4096
  bool mapped;
  bool cached;
};

struct QVSize {
  uint32_t width;
  uint32_t height;
};

struct QVRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

struct QVPoint {
  int32_t x;
  int32_t y;
};

// enable false: the whole picture.
struct QVCrop {
  bool enable;
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
};

// Rounds v up to a multiple of a (a power of two or any positive number).
inline uint32_t AlignUp(uint32_t v, uint32_t a) { return a ? (v + a - 1) / a * a : 0; }
inline uint32_t AlignDown(uint32_t v, uint32_t a) { return a ? v / a * a : 0; }

}  // namespace SAL
