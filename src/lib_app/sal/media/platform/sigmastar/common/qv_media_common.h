// Frame utilities of the media layer: dump, expansion, descriptors over media memory, scaling
// and cropping on the hardware scaler, software layout conversions, frame-to-file writer and
// the resolution table. Each returns 0 on success and -1 on failure unless it says otherwise.
#pragma once

#include <cstdio>

#include "common/qv_media_def.h"

namespace SAL {

struct HwScalerChnInfo;

// Logs the descriptor (info level).
void DumpVideoFrame(const QVVideoFrameInfo* vframe);
// Copies src into mem with `rows` extra rows at the top (0) or bottom (1); describes it in dst.
int ExpandFrame(const QVMediaMem* mem, const QVVideoFrameInfo* src, QVVideoFrameInfo* dst, uint32_t rows,
                QVExpandPos pos);
// Describes a semi-planar 4:2:0 picture (16 or 19) of `size` lying in mem.
int GenYUV420SPFrame(const QVMediaMem* mem, QVVideoFrameInfo* out, QVPixelFormat fmt, QVSize size);
// Scales src into the fully described dst.
int ResizeFrame(const QVVideoFrameInfo* src, QVVideoFrameInfo* dst);
// Scales src to size into mem; dst's enPixelFormat (set by the caller) sizes the check.
int ResizeFrame(const QVMediaMem* mem, const QVVideoFrameInfo* src, QVVideoFrameInfo* dst, QVSize size);
// Cuts rect out of src into mem (same convention for dst's enPixelFormat).
int CropFrame(const QVMediaMem* mem, const QVVideoFrameInfo* src, QVVideoFrameInfo* dst, QVRect rect);
// Semi-planar 4:2:0 (16, 19) to I420; rows are stride bytes wide (width is not used).
int ConvertYUV420SPToI420(uint32_t width, uint32_t height, uint32_t stride, QVPixelFormat fmt,
                          const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_len);
// Planar (13/10, 12, 14, 21) to semi-planar 4:2:0 (16, 19).
int ConvertYUVPlanarToYUV420SP(uint32_t width, uint32_t height, uint32_t stride, QVPixelFormat src_fmt,
                               const uint8_t* src, uint32_t src_len, QVPixelFormat dst_fmt, uint8_t* dst,
                               uint32_t dst_len);
// Writes the planes to an open file (Y, then U, then V); no result.
void SaveYUVFile_Linear8Bit(FILE* file, const QVVideoFrameInfo* frame, bool map_physical);
// Table lookups; unknown codes give 0 x 0, unknown sizes QV_RESO_BUTT.
int ConvertResolution(QV_RESO_TYPE resolution, QVSize* size);
int ConvertResolution(const QVSize* size, QV_RESO_TYPE* resolution);

// Interface of platforms with scaler channels; this platform has none.
int FastCopyFrame(const QVVideoFrameInfo* src, QVVideoFrameInfo* dst, uint32_t len);
int FastCopyFrame(const QVVideoFrameInfo* src, QVMediaMem* mem);
int InitResize(const HwScalerChnInfo& chn, QVSize size);
int ResizeFrameByChn(const QVVideoFrameInfo* src, QVVideoFrameInfo* dst);
int ResizeFrameWithCropByChn(const QVVideoFrameInfo* src, QVVideoFrameInfo* dst, QVRect rect);
int ReleaseResizeFrameByChn(QVVideoFrameInfo* frame);
int ResizeFrameWithCrop(const QVVideoFrameInfo* src, QVVideoFrameInfo* dst, QVRect rect);
int ReleaseResizeFrame(QVVideoFrameInfo* frame);

}  // namespace SAL
