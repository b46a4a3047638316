// Drawing helpers and small utilities of the recognition library.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <opencv2/core/types.hpp>

namespace qvas {
class Frame;
}

// A box: left, top, right, bottom (right and bottom exclusive: width = right - left).
struct QvRoi {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// One edge of the scanline polygon fill; x and dx in 16.16 fixed point.
struct PolyEdge {
  int32_t y0;  // first row
  int32_t y1;  // row after the last
  int32_t x;   // x at row y0
  int32_t dx;  // change of x per row
  PolyEdge* next;
};

namespace qvas {

// A polygon vertex in pixels.
struct QvPoint {
  int32_t x;
  int32_t y;
};

// Vertex counts qvFillPolyC1 accepts.
constexpr int kFillPolyMinPoints = 3;
constexpr int kFillPolyMaxPoints = 64;

// Draws the outline of `rect` (fractions of the frame, scaled by width and height) into the
// frame's Y plane with `luma`, 4 pixels thick, then flushes the frame.
void drawRect(const std::shared_ptr<Frame>& frame, const cv::Rect_<float>& rect, int width, int height,
              int luma);

// A resizable byte buffer (the base of the JPEG buffers).
class CharArrayInfo {
 public:
  CharArrayInfo() = default;
  virtual ~CharArrayInfo();
  CharArrayInfo(const CharArrayInfo&) = delete;
  CharArrayInfo& operator=(const CharArrayInfo&) = delete;

  // len = 0; keeps the memory when it holds `size` bytes, else allocates `size` zeroed bytes
  // (none for 0). Returns data.
  char* initBuffer(int size);
  // Copies `len` bytes to data + offset and sets len = len + offset; false (len = 0) when the
  // arguments are bad or the buffer is too small.
  bool setData(const char* src, int len, int offset);

  char* data = nullptr;
  int len = 0;
  int capacity = 0;

  // Set-ups and releases of buffers in this process, for the log.
  static std::atomic<int> init_num_;
  static std::atomic<int> rel_num_;
};

int _gettickcount();  // 0

}  // namespace qvas

// Square around the box's centre, at least 32 wide, pushed back inside width x height.
void Rect2Square(QvRoi* box, float scale, int width, int height, QvRoi* out);
// The same per axis (each half-size at least 16).
void Rect2Square2(QvRoi* box, float scale, int width, int height, QvRoi* out);
// Fills the polygon (kFillPolyMinPoints..kFillPolyMaxPoints vertices; other counts do nothing)
// with `value` in a width x height 8-bit image whose rows are `width` bytes apart.
void qvFillPolyC1(uint8_t* image, int width, int height, const qvas::QvPoint* points, int count, uint8_t value);
// Scanline fill over a prepared edge array with room for one more edge after the last.
void qvFillEdgeCollection(uint8_t* image, int width, int height, PolyEdge* edges, int count, uint8_t value);

extern "C" int bind_self_thread_cpu(int cpu);  // does nothing; 0
