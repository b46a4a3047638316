// Image-engine helpers over image records of the older engine interface. On this chip they
// check their arguments and compute crop geometry; the engine steps themselves do nothing and
// succeed. Every function returns 0 on success and -1 on a refused argument.
#pragma once

#include <cstdint>

// Image kinds used here.
enum hiIVE_IMAGE_TYPE_E : int32_t {
  IVE_IMAGE_TYPE_U8C1 = 0,         // 8-bit single channel
  IVE_IMAGE_TYPE_YUV420SP = 2,     // YUV 4:2:0 semi-planar
  IVE_IMAGE_TYPE_U8C3_PACKAGE = 10,
  IVE_IMAGE_TYPE_U8C3_PLANAR = 11,
};

struct hiIVE_IMAGE_S {
  uint64_t u64PhyAddr[3];
  uint64_t u64VirAddr[3];
  uint32_t u32Stride[3];
  uint32_t u32Width;
  uint32_t u32Height;
  int32_t enType;
};

struct hiIVE_MEM_INFO_S {
  uint64_t u64PhyAddr;
  uint64_t u64VirAddr;
  uint32_t u32Size;
};
struct hiVIDEO_FRAME_INFO_S {
  uint32_t reserved;
};
typedef int32_t hiIVE_CSC_MODE_E;
typedef int32_t hiMOD_ID_E;

enum _QV_CVT_MODE_E : int32_t {
  QV_CVT_YUV2RGB = 0,  // YUV 4:2:0 semi-planar to three channels
  QV_CVT_RGB2YUV = 1,  // three-channel planar to YUV 4:2:0 semi-planar
};

struct QvRoi {
  int32_t left, top, right, bottom;
};

// Largest block of the DMA walk, and the limits of one DMA copy.
constexpr int kIveDmaBlockW = 1920;
constexpr int kIveDmaBlockH = 1080;
constexpr int kIveDmaMaxW = 3840;
constexpr int kIveDmaMaxH = 4320;
// Crops up to this size are copied; larger ones go through the scaler.
constexpr int kIveCropCopyMaxW = 1920;
constexpr int kIveCropCopyMaxH = 1080;

int QvIveCscImg(hiIVE_IMAGE_S* src, hiIVE_IMAGE_S* dst, hiIVE_CSC_MODE_E mode);
int QvIveCscImgBatched(hiIVE_IMAGE_S* src, hiIVE_IMAGE_S* dst, int count, hiIVE_CSC_MODE_E mode);
int QvIveCvtColor(hiIVE_IMAGE_S* src, hiIVE_IMAGE_S* dst, _QV_CVT_MODE_E mode);
int QvIveCvtColorBatched(hiIVE_IMAGE_S* src, hiIVE_IMAGE_S* dst, int count, _QV_CVT_MODE_E mode);
int QvIveResize(hiIVE_IMAGE_S* src, hiIVE_IMAGE_S* dst, hiIVE_MEM_INFO_S* mem);
int QvIveResizeRoi(hiIVE_IMAGE_S* src, const int* roi, hiIVE_IMAGE_S* dst, hiIVE_MEM_INFO_S* mem);
int QvVgsResize(hiIVE_IMAGE_S* src, hiIVE_IMAGE_S* dst, int count, hiMOD_ID_E mod);
int QvVgsResize(hiVIDEO_FRAME_INFO_S* frame, hiIVE_IMAGE_S* dst, int unused);
int QvVgsResizeRoi(hiIVE_IMAGE_S* src, const int* roi, hiIVE_IMAGE_S* dst);
int QvVgsResizeRoiBatched(hiIVE_IMAGE_S* src, hiIVE_IMAGE_S* rois_out, const int* rois, unsigned step, int count,
                          hiIVE_IMAGE_S* dst);
int QvIveDmaCopySeriesByVir(void* src, void* dst, int width, int height);
int QvIveDmaCopySeriesByPhy(uint64_t src, uint64_t dst, int width, int height);
int QvIveDmaCopyStride(void* src, void* dst, int a, int b, int c, int d);
int QvIveDmaCopyImg(hiIVE_IMAGE_S* src, hiIVE_IMAGE_S* dst);
int QvIveCropImg(hiIVE_IMAGE_S* src, QvRoi* roi, hiIVE_IMAGE_S* dst);
int QvIveDmaSet(hiIVE_IMAGE_S* image, uint64_t value);

// The image QvIveResizeRoi / QvVgsResizeRoi / QvIveCropImg hand on (for tests).
void IveResizeRoiImage(const hiIVE_IMAGE_S& src, const int* roi, hiIVE_IMAGE_S& out);
void VgsResizeRoiImage(const hiIVE_IMAGE_S& src, const int* roi, hiIVE_IMAGE_S& out);
