#include "sys/common/alg_utils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "common/frame/frame.h"
#include "common/timing/debug_log_printer.h"
#include "sys/common/alg_mod_log.h"

namespace qvas {

int MOD_ALG = kModAlgDefault;

int QvAlgLogInit(LOG_LEVEL_E level) {
  MOD_ALG = Log_DbgModRegist("alg_proc");
  Log_DbgSetLevel(MOD_ALG, level);
  return 0;
}

int _gettickcount() { return 0; }

std::atomic<int> CharArrayInfo::init_num_{0};
std::atomic<int> CharArrayInfo::rel_num_{0};

CharArrayInfo::~CharArrayInfo() {
  if (data) {
    int n = ++rel_num_;
    ALG_INFO("~CharArrayInfo %p %d %p %d %d", static_cast<void*>(this), capacity, static_cast<void*>(data), len, n);
    delete[] data;
    data = nullptr;
  }
  ALG_INFO("~CharArrayInfo after");
}

char* CharArrayInfo::initBuffer(int size) {
  int n = ++init_num_;
  ALG_WARN("CharArrayInfo %p %d %p %d %d", static_cast<void*>(this), size, static_cast<void*>(data), len, n);
  len = 0;
  if (capacity >= size) return data;
  delete[] data;
  data = nullptr;
  capacity = 0;
  if (size != 0) {
    data = new char[size]();
    capacity = size;
  }
  return data;
}

bool CharArrayInfo::setData(const char* src, int n, int offset) {
  if (!src || n <= 0 || offset < 0) {
    len = 0;
    ALG_WARN("set char data err : data is null or data len is zero");
    return false;
  }
  if (static_cast<int64_t>(capacity) < static_cast<int64_t>(n) + offset) {
    len = 0;
    ALG_WARN("set char data err : data len is large");
    return false;
  }
  memcpy(data + offset, src, n);
  len = n + offset;
  return true;
}

void drawRect(const std::shared_ptr<Frame>& frame, const cv::Rect_<float>& rect, int width, int height, int luma) {
  ALG_TRACE(2, "rect %.4f %.4f %.4f %.4f", rect.x, rect.y, rect.width, rect.height);
  if (!frame) return;
  cv::Mat y = frame->YToCvMat(cv::Rect());
  if (y.empty()) return;
  cv::Rect r(static_cast<int>(rect.x * width), static_cast<int>(rect.y * height),
             static_cast<int>(rect.width * width), static_cast<int>(rect.height * height));
  cv::rectangle(y, r, cv::Scalar(luma, 128, 128, 0), 4, 8, 0);
  frame->Fflush();
}

}  // namespace qvas

namespace {

// One axis of Rect2Square: [a, b) of length n around c, pushed back into [0, size).
void PlaceAxis(int c, float s, int size, int32_t* lo, int32_t* hi) {
  int n = s > 32 ? static_cast<int>(s) : 32;
  int half = n >> 1;
  int a = c - half, b = c + half;
  *lo = std::max(a, 0) - std::max(b - size, 0);
  *hi = std::min(b, size) + std::max(-a, 0);
}

}  // namespace

void Rect2Square(QvRoi* box, float scale, int width, int height, QvRoi* out) {
  if (!box || !out) return;
  int w = box->right - box->left, h = box->bottom - box->top;
  int cx = box->left + (w >> 1), cy = box->top + (h >> 1);
  float s = static_cast<float>(std::max(w, h)) * scale;
  float side = static_cast<float>(std::min(width, height));
  if (s >= side) s = side;
  PlaceAxis(cx, s, width, &out->left, &out->right);
  PlaceAxis(cy, s, height, &out->top, &out->bottom);
}

void Rect2Square2(QvRoi* box, float scale, int width, int height, QvRoi* out) {
  if (!box || !out) return;
  int w = box->right - box->left, h = box->bottom - box->top;
  int cx = box->left + (w >> 1), cy = box->top + (h >> 1);
  float sx = std::min(static_cast<float>(w) * scale, static_cast<float>(width));
  float sy = std::min(static_cast<float>(h) * scale, static_cast<float>(height));
  PlaceAxis(cx, sx, width, &out->left, &out->right);
  PlaceAxis(cy, sy, height, &out->top, &out->bottom);
}

namespace {

constexpr int kFixShift = 16;
constexpr int32_t kFixOne = 1 << kFixShift;

int32_t ToFix(int32_t v) { return static_cast<int32_t>(static_cast<int64_t>(v) * kFixOne); }

bool EdgeLess(const PolyEdge& a, const PolyEdge& b) {
  if (a.y0 != b.y0) return a.y0 < b.y0;
  if (a.x != b.x) return a.x < b.x;
  return a.dx < b.dx;
}

}  // namespace

void qvFillEdgeCollection(uint8_t* image, int width, int height, PolyEdge* edges, int total, uint8_t value) {
  if (!image || !edges || total < 2 || width <= 0 || height <= 0) return;
  int y_min = INT_MAX, y_max = INT_MIN, x_min = INT_MAX, x_max = INT_MIN;
  for (int i = 0; i < total; ++i) {
    const PolyEdge& e = edges[i];
    y_min = std::min(y_min, e.y0);
    y_max = std::max(y_max, e.y1);
    x_min = std::min(x_min, e.x);
    x_max = std::max(x_max, e.x);
  }
  if (y_max < 0 || y_min >= height || x_max < 0 || static_cast<int64_t>(x_min) >= static_cast<int64_t>(width) * kFixOne)
    return;
  // Bubble sort by first row, then x, then slope.
  for (int i = 0; i < total; ++i)
    for (int j = total - 1; j > i; --j)
      if (EdgeLess(edges[j], edges[j - 1])) std::swap(edges[j], edges[j - 1]);
  edges[total].y0 = INT_MAX;  // end marker

  PolyEdge head{};
  head.next = nullptr;
  int i = 0;
  PolyEdge* e = &edges[0];
  y_max = std::min(y_max, height);
  for (int y = e->y0; y < y_max; ++y) {
    PolyEdge* prelast = &head;
    PolyEdge* last = head.next;
    PolyEdge* keep_prelast;
    bool draw = false;
    bool clipline = y < 0;
    // Walk the active list merged with the edges that start on this row; every second edge
    // closes a span.
    while (last || e->y0 == y) {
      if (last && last->y1 == y) {
        prelast->next = last->next;  // the edge ends above this row
        last = last->next;
        continue;
      }
      keep_prelast = prelast;
      if (last && (e->y0 > y || last->x < e->x)) {
        prelast = last;
        last = last->next;
      } else if (i < total) {
        prelast->next = e;
        e->next = last;
        prelast = e;
        e = &edges[++i];
      } else {
        break;
      }
      if (draw) {
        if (!clipline) {
          int x1, x2;
          if (keep_prelast->x > prelast->x) {
            x1 = static_cast<int>((static_cast<int64_t>(prelast->x) + kFixOne - 1) >> kFixShift);
            x2 = keep_prelast->x >> kFixShift;
          } else {
            x1 = static_cast<int>((static_cast<int64_t>(keep_prelast->x) + kFixOne - 1) >> kFixShift);
            x2 = prelast->x >> kFixShift;
          }
          if (x1 < width && x2 >= 0) {
            x1 = std::max(x1, 0);
            x2 = std::min(x2, width - 1);
            if (x2 >= x1) memset(image + static_cast<size_t>(y) * width + x1, value, x2 - x1 + 1);
          }
        }
        keep_prelast->x += keep_prelast->dx;
        prelast->x += prelast->dx;
      }
      draw = !draw;
    }
    // Keep the active list ordered by x.
    bool swapped;
    keep_prelast = nullptr;
    do {
      swapped = false;
      prelast = &head;
      last = head.next;
      while (last && last != keep_prelast && last->next) {
        PolyEdge* te = last->next;
        if (last->x > te->x) {
          prelast->next = te;
          last->next = te->next;
          te->next = last;
          prelast = te;
          swapped = true;
        } else {
          prelast = last;
          last = te;
        }
      }
      keep_prelast = prelast;
    } while (swapped && keep_prelast != head.next && keep_prelast != &head);
  }
}

void qvFillPolyC1(uint8_t* image, int width, int height, const qvas::QvPoint* points, int count, uint8_t value) {
  if (!image || !points || count < qvas::kFillPolyMinPoints || count > qvas::kFillPolyMaxPoints) return;
  std::vector<PolyEdge> edges(count + 1);
  int total = 0;
  qvas::QvPoint prev = points[count - 1];
  for (int i = 0; i < count; ++i) {
    qvas::QvPoint cur = points[i];
    if (cur.y != prev.y) {
      PolyEdge& ed = edges[total++];
      bool cur_top = cur.y < prev.y;
      ed.y0 = cur_top ? cur.y : prev.y;
      ed.y1 = cur_top ? prev.y : cur.y;
      ed.x = ToFix(cur_top ? cur.x : prev.x);
      ed.dx = static_cast<int32_t>((static_cast<int64_t>(ToFix(cur.x)) - ToFix(prev.x)) / (cur.y - prev.y));
      ed.next = nullptr;
    }
    prev = cur;
  }
  qvFillEdgeCollection(image, width, height, edges.data(), total, value);
}

extern "C" int bind_self_thread_cpu(int) { return 0; }
