// Raster drawing straight into picture buffers: lines, rectangles, quadrangles, corner
// brackets, arrows and circles for YUV 4:2:0 semi-planar and planar, YUYV, UYVY, 24-bit RGB,
// RGB565, 32-bit words and single-channel pictures. No state, no locks, no allocation.
// Every call writes only inside the picture it is given: shapes partly or wholly outside are cut.
// Colours are three bytes: Y, U, V for the YUV formats, R, G, B for the RGB ones.
#pragma once

#include <cstdint>
#include <vector>

#include "common/qv_media_def.h"

namespace SAL {

// Colour of a single-channel picture: val[0] is used.
struct QvScalarI {
  int32_t val[4];
};

// Corner order of a quadrangle: 0 inset of the 2nd and 3rd sides along x then y; 1 the reverse.
enum QVPointDirection : int32_t {
  QV_POINT_DIRECTION_0 = 0,
  QV_POINT_DIRECTION_1 = 1,
};

// Core of the YUV and RGB lines: one byte per pixel of one plane or channel.
void iqvRunLine(uint8_t* plane, int width, int height, int row_step, int pixel_step,
                QVPoint p1, QVPoint p2, uint8_t value, int thickness);

// Clips a rectangle to a W x H picture, 2 pixels inside the edges it is cut at: 1 or -1 (nothing).
int iqvClipRect(int W, int H, int* x, int* y, int* w, int* h);

// YUV 4:2:0 semi-planar (width is the stride of both planes; chroma U before V).
void qvLineYUV420SP(uint8_t* y_plane, uint8_t* uv_plane, int width, int height, QVPoint p1,
                    QVPoint p2, const uint8_t* yuv, uint8_t chroma, int thickness);
void qvRectangleYUV420SP(uint8_t* y_plane, uint8_t* uv_plane, int width, int height, int x,
                         int y, int w, int h, const uint8_t* yuv, uint8_t chroma, int thickness);
void qvQuadrangleYUV(uint8_t* y_plane, uint8_t* uv_plane, int width, int height,
                     const std::vector<QVPoint>& points, const uint8_t* yuv, uint8_t chroma,
                     int thickness, QVPointDirection direction);
void qvArrowYUV420SP(uint8_t* y_plane, uint8_t* uv_plane, int width, int height, int x0, int y0,
                     int x1, int y1, int head, int count, int min_spacing, bool shaft,
                     const uint8_t* yuv, uint8_t chroma, int thickness);
void qvRectCornerYUV420SP(uint8_t* y_plane, uint8_t* uv_plane, int width, int height, int stride,
                          int x, int y, int w, int h, const uint8_t* yuv, int corner_len,
                          int thickness, bool join);

// YUV 4:2:0 planar (luma stride = width, chroma stride = width / 2).
void qvLineYUV(uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane, int width, int height,
               QVPoint p1, QVPoint p2, const uint8_t* yuv, uint8_t chroma, int thickness);
// thickness <= 0 fills.
void qvRectangleYUV(uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane, int width, int height,
                    int x, int y, int w, int h, const uint8_t* yuv, uint8_t chroma, int thickness);
void qvFillRectYUV(uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane, int width, int height,
                   int x, int y, int w, int h, const uint8_t* yuv);
void qvArrowYUV(uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane, int width, int height,
                int x0, int y0, int x1, int y1, int head, int count, int min_spacing, bool shaft,
                const uint8_t* yuv, uint8_t chroma, int thickness);
void qvRectCornerYUV(uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane, int width, int height,
                     int stride, int x, int y, int w, int h, const uint8_t* yuv, int corner_len,
                     int thickness, bool join);

// Packed 4:2:2 (2 bytes per pixel, row = 2 x width bytes).
void qvLineYUYV(uint8_t* pic, int width, int height, QVPoint p1, QVPoint p2, const uint8_t* yuv,
                uint8_t chroma, int thickness);
void qvRectangleYUYV(uint8_t* pic, int width, int height, int x, int y, int w, int h,
                     const uint8_t* yuv, uint8_t chroma, int thickness);
void qvArrowYUYV(uint8_t* pic, int width, int height, int x0, int y0, int x1, int y1, int head,
                 int count, int min_spacing, bool shaft, const uint8_t* yuv, uint8_t chroma,
                 int thickness);
void qvRectCornerYUYV(uint8_t* pic, int width, int height, int stride, int x, int y, int w, int h,
                      const uint8_t* yuv, int corner_len, int thickness, bool join);
void qvLineUYVY(uint8_t* pic, int width, int height, QVPoint p1, QVPoint p2, const uint8_t* yuv,
                uint8_t chroma, int thickness);
// flags: bit 2 luma, bit 1 U, bit 0 V.
void qvLineUYVYX(uint8_t* pic, int width, int height, QVPoint p1, QVPoint p2, const uint8_t* yuv,
                 uint8_t flags, int thickness);
void qvRectangleUYVY(uint8_t* pic, int width, int height, int x, int y, int w, int h,
                     const uint8_t* yuv, uint8_t chroma, int thickness);
void qvArrowUYVY(uint8_t* pic, int width, int height, int x0, int y0, int x1, int y1, int head,
                 int count, int min_spacing, bool shaft, const uint8_t* yuv, uint8_t chroma,
                 int thickness);
void qvRectCornerUYVY(uint8_t* pic, int width, int height, int stride, int x, int y, int w, int h,
                      const uint8_t* yuv, int corner_len, int thickness, bool join);
void qvCleanUYVY(uint8_t* pic, int width, int height, int stride, const uint8_t* yuv);

// 24-bit RGB (row = 3 x width bytes).
void qvLineRGB(uint8_t* pic, int width, int height, QVPoint p1, QVPoint p2, const uint8_t* rgb,
               int thickness);
void qvRactangleRGB(uint8_t* pic, int width, int height, int x, int y, int w, int h,
                    const uint8_t* rgb, int thickness);

// RGB565 (stride in pixels).
void qvLineRGB565(uint16_t* pic, int width, int height, int stride, QVPoint p1, QVPoint p2,
                  const uint8_t* color2);
void iRectangle_R_G_B_565(uint16_t* pic, int width, int height, int stride, int x, int y, int w,
                          int h, uint16_t value);
void qvRactangleRGB565(uint16_t* pic, int width, int height, int stride, int x, int y, int w,
                       int h, const uint8_t* rgb);
void qvRectCornerRGB565(uint16_t* pic, int width, int height, int stride, int x, int y, int w,
                        int h, const uint8_t* rgb, int corner_len, int thickness, bool outline);
void qvArrowRGB565(uint16_t* pic, int width, int height, int stride, int x0, int y0, int x1,
                   int y1, int head, int count, int min_spacing, bool shaft, const uint8_t* rgb,
                   uint8_t color_flag);

// 32-bit words (stride in pixels).
void iRectangle_R_G_B_X(uint32_t* pic, int width, int height, int stride, int x, int y, int w,
                        int h, uint32_t value);
void qvRactangleRGBA(uint32_t* pic, int width, int height, int stride, int x, int y, int w, int h,
                     const uint8_t* rgb);
void qvRactangleARGB(uint32_t* pic, int width, int height, int stride, int x, int y, int w, int h,
                     const uint8_t* rgb);
void qvRectCornerRGBA(uint32_t* pic, int width, int height, int stride, int x, int y, int w, int h,
                      const uint8_t* rgb, int corner_len, int thickness, bool outline);
void qvRectCornerARGB(uint32_t* pic, int width, int height, int stride, int x, int y, int w, int h,
                      const uint8_t* rgb, int corner_len, int thickness, bool outline);
void qvArrowRGBA(uint32_t* pic, int width, int height, int stride, int x0, int y0, int x1, int y1,
                 int head, int count, int min_spacing, bool shaft, const uint8_t* rgb,
                 uint8_t color_flag);

// 1, 3 or 4 bytes per pixel (stride in bytes); single-pixel clipped Bresenham line.
void iqvLine(uint8_t* pic, int width, int height, int stride, int pixel_size, QVPoint p1,
             QVPoint p2, const uint8_t* color);
void iqvLine1(uint8_t* pic, int width, int height, int stride, QVPoint p1, QVPoint p2,
              uint8_t value);
void cqvLine1CH(uint8_t* pic, int width, int height, int stride, QVPoint p1, QVPoint p2,
                QvScalarI color);

// Single channel (stride in bytes). outline > 0: one-pixel outline, else filled.
void iqvRectangle(uint8_t* pic, int width, int height, int stride, int x, int y, int w, int h,
                  uint8_t value, int outline);
void cqvRectangle1ch(uint8_t* pic, int width, int height, int stride, QVRect rect,
                     QvScalarI color);
void iqvRectCorner(uint8_t* pic, int width, int height, int stride, int x, int y, int w, int h,
                   uint8_t value, int corner_len, int thickness, bool outline);
void iqvArrow(uint8_t* pic, int width, int height, int stride, int x0, int y0, int x1, int y1,
              int head, int count, int min_spacing, bool shaft, uint8_t value);

// Circles (stride in bytes); thickness < 1 fills (pixel size 1 or 3).
void iqvCircle(uint8_t* pic, int width, int height, int stride, int pixel_size, QVPoint centre,
               int radius, const uint8_t* color, int thickness);
void iqvFillCircle(uint8_t* pic, int width, int height, int stride, int pixel_size,
                   QVPoint centre, int radius, const uint8_t* color);

// Approximate integer square root; 1 for values of 0 or less.
int iFastSqrt(int64_t value);
uint8_t qvGrayValue(uint8_t r, uint8_t g, uint8_t b);
QVRect boundingRect(const std::vector<QVPoint>& points);

}  // namespace SAL
