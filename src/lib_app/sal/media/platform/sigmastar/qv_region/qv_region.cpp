#include "qv_region/qv_region.h"

#include <algorithm>
#include <cstring>

#include "common/sal_log.h"
#include "mi/mi_divp_chn.h"
#include "mi/mi_sys.h"
#include "mi/mi_vpe.h"

namespace SAL {

QvCharTable* g_char_tab_ = nullptr;
std::mutex g_chartab_mutex_;
uint8_t rgb2yuv_y_lut_[768];
uint8_t rgb2yuv_u_lut_[768];
uint8_t rgb2yuv_v_lut_[768];

namespace {

// Held while a text canvas is rebuilt and while any canvas is blended, so that a frame never
// sees half a text.
std::mutex g_canvas_mutex;

inline int RoundEven(int v) { return (v + 1) / 2 * 2; }

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }

uint32_t MiPixelNv12() { return MI_SYS_PIXEL_NV12; }

}  // namespace

void GenRGB2YUVLut() {
  for (int i = 0; i < 256; ++i) {
    rgb2yuv_y_lut_[i] = static_cast<uint8_t>((i * 153) >> 9);
    rgb2yuv_y_lut_[256 + i] = static_cast<uint8_t>((i * 2404) >> 12);
    rgb2yuv_y_lut_[512 + i] = static_cast<uint8_t>((i * 467) >> 12);
    rgb2yuv_u_lut_[i] = static_cast<uint8_t>((i * 602) >> 12);
    rgb2yuv_u_lut_[256 + i] = static_cast<uint8_t>((i * 1183) >> 12);
    rgb2yuv_u_lut_[512 + i] = static_cast<uint8_t>((i * 1785) >> 12);
    rgb2yuv_v_lut_[i] = static_cast<uint8_t>((i * 2519) >> 12);
    rgb2yuv_v_lut_[256 + i] = static_cast<uint8_t>((i * 2109) >> 12);
    rgb2yuv_v_lut_[512 + i] = static_cast<uint8_t>((i * 409) >> 12);
  }
}

int MultiLinesTextParse(bool wrap, int start_x, int avail_width, QvCharTable* tab, int font_size,
                        int spacing, const std::string& text, std::vector<std::string>& lines,
                        int& max_width, int& total_height) {
  lines.clear();
  max_width = 0;
  total_height = 0;
  int ret = 0;
  if (!wrap) {
    size_t from = 0;
    for (;;) {
      const size_t at = text.find(kLineSeparator, from);
      const std::string piece = text.substr(from, at == std::string::npos ? std::string::npos
                                                                           : at - from);
      int w = 0, h = 0;
      ret = QvCharTab_Get_Char_Width(tab, font_size, spacing, piece.c_str(), &w, &h);
      if (ret < 0) break;
      lines.push_back(piece);
      max_width = std::max(max_width, w);
      total_height += h;
      if (at == std::string::npos) break;
      from = at + std::strlen(kLineSeparator);
    }
    return ret;
  }
  std::string line;
  int line_height = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  int left = static_cast<int>(text.size());
  while (left > 0) {
    uint32_t code = 0;
    const int n = ToUnicodeKey(p, left, &code);
    if (n <= 0) return -1;
    const std::string ch(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    p += n;
    left -= n;
    const std::string candidate = line + ch;
    int w = 0, h = 0;
    ret = QvCharTab_Get_Char_Width(tab, font_size, spacing, candidate.c_str(), &w, &h);
    if (ret < 0) break;
    if (start_x + w > avail_width && !line.empty()) {
      lines.push_back(line);
      total_height += line_height;
      line = ch;
      ret = QvCharTab_Get_Char_Width(tab, font_size, spacing, line.c_str(), &w, &h);
      if (ret < 0) break;
      line_height = h;
      max_width = std::max(max_width, w);
    } else {
      line = candidate;
      line_height = h;
      max_width = std::max(max_width, w);
    }
  }
  if (!line.empty()) {
    lines.push_back(line);
    total_height += line_height;
  }
  return ret;
}

// ---------------- Region ----------------

QVRegion::Region::~Region() { DeInit(); }

QVRect QVRegion::Region::GetRect() {
  std::lock_guard<std::mutex> lock(mutex_);
  return rect_;
}

bool QVRegion::Region::IsVisible() {
  std::lock_guard<std::mutex> lock(mutex_);
  return visible_;
}

int QVRegion::Region::Init(const RegionAttr& attr) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status_ != STATUS_NONE) {
    SAL_ERR("wrong status, region alread created, status: %d", status_);
    return -1;
  }
  mi_attr_.eType = static_cast<MI_RGN_Type_e>(attr.type);
  mi_attr_.ePixelFmt = attr.pixelFormat;
  mi_attr_.u32Width = static_cast<MI_U32>(rect_.width);
  mi_attr_.u32Height = static_cast<MI_U32>(rect_.height);
  MI_S32 ret = MI_RGN_Create(handle_, &mi_attr_);
  if (ret == MI_ERR_BUSY) {
    SAL_WARN("destroy and recreate, handle: %d", handle_);
    MI_RGN_Destroy(handle_);
    ret = MI_RGN_Create(handle_, &mi_attr_);
  }
  if (ret != MI_SUCCESS) {
    SAL_ERR("%s, err: 0x%X", "MI_RGN_Create", static_cast<unsigned>(ret));
    return -1;
  }
  status_ = STATUS_CREATED;
  return 0;
}

int QVRegion::Region::DeInit() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status_ == STATUS_NONE) return 0;
  const MI_S32 ret = MI_RGN_Destroy(handle_);
  if (ret != MI_SUCCESS) {
    SAL_ERR("%s, err: 0x%X", "MI_RGN_Destroy", static_cast<unsigned>(ret));
    return -1;
  }
  status_ = STATUS_NONE;
  return 0;
}

int QVRegion::Region::SetVisible(bool visible) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status_ == STATUS_NONE) {
    SAL_ERR("wrong status, status: %d", status_);
    return -1;
  }
  visible_ = visible;
  return 0;
}

int QVRegion::Region::SetSourceChn(const MI_SYS_ChnPort_t& chn) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status_ == STATUS_ATTACHED) {
    SAL_ERR("wrong status, not allowed call this method when attached");
    return -1;
  }
  switch (chn.eModId) {
    case E_MI_MODULE_ID_VPE: mod_ = 0; break;
    case E_MI_MODULE_ID_DIVP: mod_ = 1; break;
    case E_MI_MODULE_ID_LDC: mod_ = 2; break;
    default:
      SAL_ERR("wrong mod %d, unsupported", static_cast<int>(chn.eModId));
      return -1;
  }
  dev_ = chn.u32DevId;
  chn_ = chn.u32ChnId;
  port_ = chn.u32PortId;
  return 0;
}

int QVRegion::Region::GetFrameSize(uint32_t* width, uint32_t* height) {
  uint32_t w = 0, h = 0;
  bool rotated = false;
  if (mod_ == 0) {
    MI_VPE_PortMode_t mode{};
    MI_S32 ret = MI_VPE_GetPortMode(chn_, port_, &mode);
    if (ret != MI_SUCCESS) {
      SAL_ERR("%s, err: 0x%X", "MI_VPE_GetPortMode", static_cast<unsigned>(ret));
      return -1;
    }
    MI_SYS_Rotate_e rot{};
    ret = MI_VPE_GetChannelRotation(chn_, &rot);
    if (ret != MI_SUCCESS) {
      SAL_ERR("%s, err: 0x%X", "MI_VPE_GetChannelRotation", static_cast<unsigned>(ret));
      return -1;
    }
    w = mode.u16Width;
    h = mode.u16Height;
    rotated = rot == E_MI_SYS_ROTATE_90 || rot == E_MI_SYS_ROTATE_270;
  } else if (mod_ == 1) {
    MI_DIVP_OutputPortAttr_t out{};
    MI_S32 ret = MI_DIVP_GetOutputPortAttr(chn_, &out);
    if (ret != MI_SUCCESS) {
      SAL_ERR("%s, err: 0x%X", "MI_DIVP_GetOutputPortAttr", static_cast<unsigned>(ret));
      return -1;
    }
    MI_DIVP_ChnAttr_t attr{};
    ret = MI_DIVP_GetChnAttr(chn_, &attr);
    if (ret != MI_SUCCESS) {
      SAL_ERR("%s, err: 0x%X", "MI_DIVP_GetChnAttr", static_cast<unsigned>(ret));
      return -1;
    }
    w = out.u32Width;
    h = out.u32Height;
    rotated = attr.eRotateType == 1 || attr.eRotateType == 3;
  } else {
    SAL_ERR("not support");
    return -1;
  }
  if (rotated) std::swap(w, h);
  *width = w;
  *height = h;
  return 0;
}

int QVRegion::Region::SetPos(int x, int y) {
  QVRect r = GetRect();
  return SetGeometry(x, y, r.width, r.height);
}

// ---------------- overlays ----------------

int QVRegion::OverlayRegion::SetAlpha(uint8_t fg, uint8_t bg) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status_ != STATUS_CREATED && status_ != STATUS_ATTACHED) {
    SAL_ERR("wrong status, status: %d", status_);
    return -1;
  }
  fg_alpha_ = fg;
  bg_alpha_ = bg;
  return 0;
}

int QVRegion::OverlayRegion::SetLayer(int layer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status_ != STATUS_CREATED && status_ != STATUS_ATTACHED) {
    SAL_ERR("wrong status, status: %d", status_);
    return -1;
  }
  layer_ = layer;
  return 0;
}

int QVRegion::OverlayRegion::SetGeometry(int x, int y, int width, int height) {
  uint32_t fw = kDefaultFrameWidth, fh = kDefaultFrameHeight;
  GetFrameSize(&fw, &fh);
  std::lock_guard<std::mutex> lock(mutex_);
  x = RoundEven(x);
  y = RoundEven(y);
  if (static_cast<uint32_t>(x) > fw || static_cast<uint32_t>(y) > fh) {
    SAL_WARN("invalid pos: [%d, %d], out of range: [%d, %d], reset to 0", x, y, fw, fh);
    x = 0;
    y = 0;
  }
  SAL_INFO("pos: [%d, %d], frame range: [%d, %d]", x, y, fw, fh);
  if (status_ == STATUS_NONE) {
    SAL_ERR("wrong status, status: %d", status_);
    return -1;
  }
  width = RoundEven(width);
  height = RoundEven(height);
  if (width != rect_.width || height != rect_.height) {
    if (mi_attr_.eType != E_MI_RGN_TYPE_OSD) {
      SAL_ERR("wrong region type");
      return -1;
    }
    mi_attr_.u32Width = static_cast<MI_U32>(width);
    mi_attr_.u32Height = static_cast<MI_U32>(height);
    MI_RGN_Destroy(handle_);
    const MI_S32 ret = MI_RGN_Create(handle_, &mi_attr_);
    if (ret != MI_SUCCESS) {
      SAL_WARN("MI_RGN_Create failed, size changed: [%d, %d]", width, height);
      SAL_ERR("%s, err: 0x%X", "MI_RGN_Create", static_cast<unsigned>(ret));
      status_ = STATUS_NONE;
      return -1;
    }
  }
  rect_ = QVRect{x, y, width, height};
  return 0;
}

int QVRegion::OverlayRegion::AlphaBlending(MI_SYS_BufInfo_t* frame) {
  if (frame == nullptr) {
    SAL_INVALID("vframe", frame);
    return -1;
  }
  if (mi_attr_.ePixelFmt != 0) {
    SAL_ERR("unsupported canvas format %d", mi_attr_.ePixelFmt);
    return -1;
  }
  if (canvas_width_ == 0 || canvas_height_ == 0 || canvas_.empty()) return -1;
  MI_SYS_FrameBuf_t& f = frame->stFrameData;
  auto* luma = static_cast<uint8_t*>(f.pVirAddr[0]);
  auto* chroma = static_cast<uint8_t*>(f.pVirAddr[1]);
  if (luma == nullptr || chroma == nullptr) {
    SAL_INVALID("vframe", luma);
    return -1;
  }
  const int x = rect_.x;
  const int y = rect_.y;
  const int cw = static_cast<int>(canvas_width_);
  if (x + std::max(rect_.width, cw) > f.u16Width) {
    SAL_ERR("handle: %d, rect out of frame size", handle_);
    SAL_INFO("mpp info: [%d, %d, %d], frame size: [%d, %d], canvas size: [%d, %d], rect: [%d, "
             "%d, %d, %d]", mod_, chn_, port_, f.u16Width, f.u16Height, canvas_width_,
             canvas_height_, x, y, rect_.width, rect_.height);
    return -1;
  }
  if (y >= f.u16Height) return 0;
  int rows = static_cast<int>(canvas_height_);
  if (y + rows > f.u16Height) rows = f.u16Height - y;
  const uint32_t ls = f.u32Stride[0];
  const uint32_t cs = f.u32Stride[1];
  const auto* px = reinterpret_cast<const uint16_t*>(canvas_.data());
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cw; ++j) {
      const uint16_t p = px[static_cast<size_t>(i) * cw + j];
      if ((p & 0x8000) == 0) continue;
      const int R = (p >> 7) & 0xF8;
      const int G = (p >> 2) & 0xF8;
      const int B = (p << 3) & 0xFF;
      luma[static_cast<size_t>(y + i) * ls + x + j] =
          Clamp255(rgb2yuv_y_lut_[R] + rgb2yuv_y_lut_[256 + G] + rgb2yuv_y_lut_[512 + B]);
      if (i % 2 == 0 && j % 2 == 0) {
        uint8_t* c = chroma + static_cast<size_t>(y + i) * cs / 2 + x + j;
        c[0] = Clamp255(rgb2yuv_u_lut_[512 + B] - rgb2yuv_u_lut_[R] - rgb2yuv_u_lut_[256 + G] +
                        128);
        c[1] = Clamp255(rgb2yuv_v_lut_[R] - rgb2yuv_v_lut_[256 + G] - rgb2yuv_v_lut_[512 + B] +
                        128);
      }
    }
  }
  return 0;
}

int QVRegion::OverlayRegion::DrawFrame(MI_SYS_BufInfo_t* frame, bool flush) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::lock_guard<std::mutex> canvas_lock(g_canvas_mutex);
  if (status_ == STATUS_ATTACHED) {
    SAL_ERR("wrong status, not allowed call this method when attached");
    return -1;
  }
  if (frame == nullptr) {
    SAL_INVALID("frame", frame);
    return -1;
  }
  if (!visible_) return 0;
  if (AlphaBlending(frame) != 0) SAL_WARN("AlphaBlending failed");
  if (flush) {
    const MI_S32 ret = MI_SYS_FlushInvCache(frame->stFrameData.pVirAddr[0],
                                            frame->stFrameData.u32BufSize);
    if (ret != MI_SUCCESS) SAL_WARN("MI_SYS_FlushInvCache failed, err: 0x%x", static_cast<unsigned>(ret));
  }
  return 0;
}

// ---------------- text ----------------

std::string QVRegion::TextRegion::GetText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

// A style change is only kept while the text was never drawn; once drawn, the region is drawn
// again in the new style (Draw keeps what it drew).
template <typename Change>
int QVRegion::TextRegion::Restyle(Change change) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::string text = text_;
  uint32_t color = color_, size = font_size_;
  uint8_t spacing = spacing_;
  OsdTextAlign align = align_;
  change(text, color, size, align);
  if (status_ == STATUS_NONE) {
    text_ = text;
    color_ = color;
    font_size_ = size;
    align_ = align;
    return 0;
  }
  lock.unlock();
  return Draw(text, color, size, spacing, align);
}

int QVRegion::TextRegion::SetText(const std::string& text) {
  return Restyle([&](std::string& t, uint32_t&, uint32_t&, OsdTextAlign&) { t = text; });
}

int QVRegion::TextRegion::SetColor(uint32_t color) {
  return Restyle([&](std::string&, uint32_t& c, uint32_t&, OsdTextAlign&) { c = color; });
}

int QVRegion::TextRegion::SetFontSize(uint32_t font_size) {
  return Restyle([&](std::string&, uint32_t&, uint32_t& s, OsdTextAlign&) { s = font_size; });
}

int QVRegion::TextRegion::SetAlign(OsdTextAlign align) {
  return Restyle([&](std::string&, uint32_t&, uint32_t&, OsdTextAlign& a) { a = align; });
}

int QVRegion::TextRegion::SetMultiLines(bool multi, bool wrap) {
  std::lock_guard<std::mutex> lock(mutex_);
  multi_ = multi;
  wrap_ = wrap;
  return 0;
}

int QVRegion::TextRegion::Measure(const std::string& text, uint32_t font_size, uint8_t spacing,
                                  int x, std::vector<std::string>* lines, int* w, int* h) {
  std::lock_guard<std::mutex> tab_lock(g_chartab_mutex_);
  if (multi_) {
    uint32_t fw = kDefaultFrameWidth, fh = kDefaultFrameHeight;
    GetFrameSize(&fw, &fh);
    return MultiLinesTextParse(wrap_, x, static_cast<int>(fw), g_char_tab_,
                               static_cast<int>(font_size), spacing, text, *lines, *w, *h);
  }
  return QvCharTab_Get_Char_Width(g_char_tab_, static_cast<int>(font_size), spacing, text.c_str(),
                                  w, h);
}

void QVRegion::TextRegion::Place(int base_x, int base_y, int w, int h, uint32_t font_size,
                                 OsdTextAlign align, bool for_draw, int* ox, int* oy, int* ow,
                                 int* oh) {
  uint32_t fw = kDefaultFrameWidth, fh = kDefaultFrameHeight;
  GetFrameSize(&fw, &fh);
  const int W = static_cast<int>(fw);
  const int H = static_cast<int>(fh);
  const QVRect cur = GetRect();
  if (w <= 0 || h <= 0) {
    w = cur.width;
    h = cur.height;
  }
  w = std::min(w, W);
  h = std::min(h, H);
  const int s = static_cast<int>(font_size);
  const int m = s + s / 4;
  int x = base_x, y = base_y;
  switch (align) {
    case 1: x = 2; y = cur.y; break;
    case 2:
      if (for_draw) {
        if (W < w + 2) {
          x = 0;
          w = W - 2;
        } else {
          x = W - 2 - w;
        }
        y = cur.y;
        if (static_cast<unsigned>(y + h) > static_cast<unsigned>(H)) y = H - h;
      } else {
        x = W - 2 - w;
        y = cur.y;
      }
      break;
    case 4: x = W - w - 6 * s; y = s; break;
    case 5: x = W - w - s; y = s; break;
    case 6: x = W - w - s; y = H - 3 * m; break;
    case 7: x = W - w - s; y = H - 2 * m; break;
    case 8: x = W - w - s; y = H - 7 * m; break;
    case 9: x = W - w - s; y = H - 6 * m; break;
    case 10: x = W - w - s; y = H - 5 * m; break;
    case 11: x = W - w - s; y = H - 4 * m; break;
    case 12: x = s; y = H - 2 * m; break;
    case 13:
      if (w >= W) x = 0;
      else if (static_cast<unsigned>(x + w) > static_cast<unsigned>(W)) x = W - w;
      break;
    default:
      if (w >= W) {
        x = 0;
        if (for_draw) w = W;
      } else if (static_cast<unsigned>(x + w) > static_cast<unsigned>(W)) {
        x = W - w;
      }
      if (h >= H) {
        y = 0;
        if (for_draw) h = H;
      } else if (static_cast<unsigned>(y + h) > static_cast<unsigned>(H)) {
        y = H - h;
      }
      break;
  }
  *ox = x;
  *oy = y;
  *ow = w;
  *oh = h;
}

int QVRegion::TextRegion::Draw(const std::string& text, uint32_t color, uint32_t font_size,
                               uint8_t spacing, OsdTextAlign align) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (status_ != STATUS_CREATED && status_ != STATUS_ATTACHED) {
    SAL_ERR("wrong status, need create region first, status: %d", status_);
    return -1;
  }
  if (g_char_tab_ == nullptr) {
    SAL_ERR("need load font first");
    return -1;
  }
  if (text.empty()) {
    SAL_WARN("osd text is empty");
    return 0;
  }
  if (drawn_ && text == text_ && color == color_ && font_size == font_size_ &&
      spacing == spacing_ && align == align_)
    return 0;
  std::vector<std::string> lines;
  int w = 0, h = 0;
  const int ret = Measure(text, font_size, spacing, rect_.x, &lines, &w, &h);
  if (ret < 0) {
    SAL_ERR("char_tab: %p, font_size: %d, font_space: %d, text: %s, c_width: %d, c_height: %d",
            static_cast<void*>(g_char_tab_), font_size, spacing, text.c_str(), w, h);
    SAL_ERR("%s, err: %d", "QvCharTab_Get_Char_Width", ret);
    return -1;
  }
  const int base_x = rect_.x, base_y = rect_.y;
  lock.unlock();
  int x, y, pw, ph;
  Place(base_x, base_y, w, h, font_size, align, true, &x, &y, &pw, &ph);
  if (SetGeometry(x, y, pw, ph) != 0) {
    SAL_ERR("SetGeometry failed, dump param, text: %s, size: %d, space: %d, color: %d, align: %d",
            text.c_str(), font_size, spacing, color, align);
    SAL_ERR("%s, err: %d", "SetGeometry", -1);
    return -1;
  }
  lock.lock();
  std::lock_guard<std::mutex> canvas_lock(g_canvas_mutex);
  canvas_width_ = static_cast<uint32_t>(rect_.width);
  canvas_height_ = static_cast<uint32_t>(rect_.height);
  canvas_.assign(static_cast<size_t>(canvas_width_) * canvas_height_ * 2, 0);
  if (color >= kOsdFontColorCount) {
    SAL_WARN("wrong color: %d, set to default", color);
    color = 0;
  }
  auto* px = reinterpret_cast<uint16_t*>(canvas_.data());
  {
    std::lock_guard<std::mutex> tab_lock(g_chartab_mutex_);
    if (multi_) {
      std::vector<int> sizes(lines.size(), static_cast<int>(font_size));
      std::vector<uint32_t> colors(lines.size(), color);
      if (!QvCharTab_GetMultiBmp(g_char_tab_, sizes, spacing, lines, colors,
                                 static_cast<int>(lines.size()), px,
                                 static_cast<int>(canvas_width_),
                                 static_cast<int>(canvas_height_)))
        SAL_WARN("QvCharTab_GetMultiBmp failed, text: %s", text.c_str());
    } else if (!QvCharTab_GetBmp(g_char_tab_, static_cast<int>(font_size), spacing, text.c_str(),
                                 px, static_cast<int>(canvas_width_),
                                 static_cast<int>(canvas_height_), color)) {
      SAL_ERR("QvCharTab_GetBmp failed, text: %s", text.c_str());
    }
  }
  ++render_count_;
  text_ = text;
  color_ = color;
  font_size_ = font_size;
  spacing_ = spacing;
  align_ = align;
  drawn_ = true;
  return 0;
}

int QVRegion::TextRegion::Draw() {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::string text = text_;
  const uint32_t color = color_, size = font_size_;
  const uint8_t spacing = spacing_;
  const OsdTextAlign align = align_;
  lock.unlock();
  return Draw(text, color, size, spacing, align);
}

int QVRegion::TextRegion::SetPos(int x, int y) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::string text = text_;
  const uint32_t size = font_size_;
  const OsdTextAlign align = align_;
  lock.unlock();
  return SetPos(x, y, text, size, align);
}

int QVRegion::TextRegion::SetPos(int x, int y, const std::string& text, uint32_t font_size,
                                 OsdTextAlign align) {
  if (text.empty()) {
    const QVRect r = GetRect();
    return SetGeometry(x, y, r.width, r.height);
  }
  std::vector<std::string> lines;
  int w = 0, h = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  const bool multi = multi_;
  const int ret = Measure(text, font_size, spacing_, x, &lines, &w, &h);
  lock.unlock();
  if (multi) {
    for (const std::string& l : lines) SAL_DBG("MultiLinesTextParse multi_text:%s", l.c_str());
    SAL_DBG("MultiLinesTextParse c_width:%d, c_height:%d", w, h);
  }
  if (ret < 0) return -1;
  int px, py, pw, ph;
  Place(x, y, w, h, font_size, align, false, &px, &py, &pw, &ph);
  const int geo = SetGeometry(px, py, pw, ph);
  if (geo != 0 && align != 2) {
    SAL_ERR("SetGeometry failed, dump param, text: %s, size: %d, space: %d, align: %d",
            text.c_str(), font_size, spacing_, align);
    SAL_ERR("%s, err: %d", "SetGeometry", geo);
    return -1;
  }
  return 0;
}

int QVRegion::TextRegion::DrawFrame(MI_SYS_BufInfo_t* frame, bool flush) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (text_.empty()) return 0;
  }
  return OverlayRegion::DrawFrame(frame, flush);
}

// ---------------- covers ----------------

int QVRegion::CoverRegion::SetColor(uint32_t rgb) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status_ != STATUS_CREATED && status_ != STATUS_ATTACHED) {
    SAL_ERR("wrong status, status: %d", status_);
    return -1;
  }
  const int32_t R = (rgb >> 16) & 0xFF, G = (rgb >> 8) & 0xFF, B = rgb & 0xFF;
  y_ = static_cast<uint8_t>(((66 * R + 129 * G + 25 * B + 128) >> 8) + 16);
  u_ = static_cast<uint8_t>(((-38 * R - 74 * G + 112 * B + 128) >> 8) + 128);
  v_ = static_cast<uint8_t>(((112 * R - 94 * G - 18 * B + 128) >> 8) + 128);
  color_ = rgb;
  return 0;
}

int QVRegion::CoverRegion::SetLayer(int layer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status_ != STATUS_CREATED && status_ != STATUS_ATTACHED) {
    SAL_ERR("wrong status, status: %d", status_);
    return -1;
  }
  layer_ = layer;
  return 0;
}

void QVRegion::CoverRegion::GetYUV(uint8_t* yuv) const {
  yuv[0] = y_;
  yuv[1] = u_;
  yuv[2] = v_;
}

namespace {

// Luma and chroma planes of an NV12 frame, or false.
bool Nv12Planes(MI_SYS_BufInfo_t* frame, uint8_t** luma, uint8_t** chroma, int* stride,
                int* height) {
  if (frame == nullptr) return false;
  MI_SYS_FrameBuf_t& f = frame->stFrameData;
  *luma = static_cast<uint8_t*>(f.pVirAddr[0]);
  *chroma = static_cast<uint8_t*>(f.pVirAddr[1]);
  *stride = static_cast<int>(f.u32Stride[0]);
  *height = f.u16Height;
  return *luma != nullptr && *chroma != nullptr;
}

void Flush(MI_SYS_BufInfo_t* frame) {
  const MI_S32 ret = MI_SYS_FlushInvCache(frame->stFrameData.pVirAddr[0],
                                          frame->stFrameData.u32BufSize);
  if (ret != MI_SUCCESS) SAL_WARN("MI_SYS_FlushInvCache failed, err: 0x%x", static_cast<unsigned>(ret));
}

void GeometryXY(int* x, int* y) {
  *x = RoundEven(*x);
  *y = RoundEven(*y);
}

}  // namespace

QVRegion::LineRegion::LineRegion(uint32_t handle) : CoverRegion(handle) {
  line_.width = 2;
  line_.x0 = rect_.x;
  line_.y0 = rect_.y;
  line_.x1 = rect_.x + rect_.width;
  line_.y1 = rect_.y + rect_.height;
}

int QVRegion::LineRegion::SetLine(const miRGN_LINE_S& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  line_ = line;
  points_ = {QVPoint{line.x0, line.y0}, QVPoint{line.x1, line.y1}};
  return 0;
}

int QVRegion::LineRegion::SetGeometry(int x, int y, int width, int height) {
  uint32_t fw = kDefaultFrameWidth, fh = kDefaultFrameHeight;
  GetFrameSize(&fw, &fh);
  std::lock_guard<std::mutex> lock(mutex_);
  GeometryXY(&x, &y);
  if (static_cast<uint32_t>(x) > fw || static_cast<uint32_t>(y) > fh) {
    SAL_WARN("invalid pos: [%d, %d], reset to 0", x, y);
    x = y = 0;
  }
  rect_ = QVRect{x, y, RoundEven(width), RoundEven(height)};
  line_.x0 = x;
  line_.y0 = y;
  line_.x1 = x + rect_.width;
  line_.y1 = y + rect_.height;
  points_ = {QVPoint{line_.x0, line_.y0}, QVPoint{line_.x1, line_.y1}};
  return 0;
}

int QVRegion::LineRegion::DrawFrame(MI_SYS_BufInfo_t* frame, bool) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint8_t *luma, *chroma;
  int stride, height;
  if (!Nv12Planes(frame, &luma, &chroma, &stride, &height)) {
    SAL_INVALID("frame", frame);
    return -1;
  }
  if (visible_ && points_.size() == 2) {
    const uint8_t yuv[3] = {y_, u_, v_};
    qvLineYUV420SP(luma, chroma, stride, height, points_[0], points_[1], yuv, 1, line_.width);
  }
  Flush(frame);
  return 0;
}

QVRegion::RectBoxRegion::RectBoxRegion(uint32_t handle) : CoverRegion(handle) {
  quad_.width = 2;
  const int x = rect_.x, y = rect_.y, r = rect_.x + rect_.width, b = rect_.y + rect_.height;
  quad_.points[0] = QVPoint{x, y};
  quad_.points[1] = QVPoint{r, y};
  quad_.points[2] = QVPoint{x, b};
  quad_.points[3] = QVPoint{r, b};
}

int QVRegion::RectBoxRegion::SetQuadRangle(const miRGN_QUADRANGLE_S& quad,
                                           QVPointDirection direction) {
  std::lock_guard<std::mutex> lock(mutex_);
  quad_ = quad;
  points_.assign(quad.points, quad.points + 4);
  direction_ = direction;
  return 0;
}

int QVRegion::RectBoxRegion::SetGeometry(int x, int y, int width, int height) {
  uint32_t fw = kDefaultFrameWidth, fh = kDefaultFrameHeight;
  GetFrameSize(&fw, &fh);
  std::lock_guard<std::mutex> lock(mutex_);
  GeometryXY(&x, &y);
  if (static_cast<uint32_t>(x) > fw || static_cast<uint32_t>(y) > fh) {
    SAL_WARN("invalid pos: [%d, %d], reset to 0", x, y);
    x = y = 0;
  }
  rect_ = QVRect{x, y, RoundEven(width), RoundEven(height)};
  const int r = x + rect_.width, b = y + rect_.height;
  points_ = {QVPoint{x, y}, QVPoint{r, y}, QVPoint{r, b}, QVPoint{x, b}};
  std::copy(points_.begin(), points_.end(), quad_.points);
  return 0;
}

int QVRegion::RectBoxRegion::DrawFrame(MI_SYS_BufInfo_t* frame, bool) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint8_t *luma, *chroma;
  int stride, height;
  if (!Nv12Planes(frame, &luma, &chroma, &stride, &height)) {
    SAL_INVALID("frame", frame);
    return -1;
  }
  if (visible_ && points_.size() >= 4) {
    const uint8_t yuv[3] = {y_, u_, v_};
    qvQuadrangleYUV(luma, chroma, stride, height, points_, yuv, 1, quad_.width, direction_);
  }
  Flush(frame);
  return 0;
}

int QVRegion::RectBlockRegion::DrawFrame(MI_SYS_BufInfo_t* frame, bool) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status_ == STATUS_ATTACHED) {
    SAL_ERR("wrong status, not allowed call this method when attached");
    return -1;
  }
  if (frame == nullptr) {
    SAL_INVALID("frame", frame);
    return -1;
  }
  if (!visible_) return 0;
  MI_SYS_FrameBuf_t& f = frame->stFrameData;
  if (static_cast<uint32_t>(f.ePixelFormat) != MiPixelNv12()) {
    SAL_WARN("not support pixel format");
    return -1;
  }
  // The block is cut at the frame's edges so that no fill runs past the buffer.
  const int x = std::max(rect_.x, 0);
  const int y = std::max(rect_.y, 0);
  const int w = std::min(rect_.x + rect_.width, static_cast<int>(f.u16Width)) - x;
  const int y_end = std::min(rect_.y + rect_.height, static_cast<int>(f.u16Height));
  if (w <= 0 || y_end <= y) return 0;
  for (int row = y; row < y_end; ++row) {
    const MI_S32 ret = MI_SYS_MemsetPa(f.phyAddr[0] + static_cast<MI_PHY>(row) * f.u32Stride[0] + x,
                                       y_, static_cast<MI_U32>(w));
    if (ret != MI_SUCCESS) {
      SAL_ERR("%s, err: 0x%X", "MI_SYS_MemsetPa", static_cast<unsigned>(ret));
      return -1;
    }
  }
  for (int row = y / 2; row < y_end / 2; ++row) {
    const MI_S32 ret = MI_SYS_MemsetPa(f.phyAddr[1] + static_cast<MI_PHY>(row) * f.u32Stride[1] + x,
                                       (static_cast<MI_U32>(u_) << 16) | v_,
                                       static_cast<MI_U32>(w));
    if (ret != MI_SUCCESS) {
      SAL_ERR("%s, err: 0x%X", "MI_SYS_MemsetPa", static_cast<unsigned>(ret));
      return -1;
    }
  }
  return 0;
}

int QVRegion::PolygonRegion::SetVertex(const std::vector<MI_RGN_Point_s>& points) {
  if (points.size() < 3) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  vertices_ = points;
  return 0;
}

int QVRegion::PolygonRegion::DrawFrame(MI_SYS_BufInfo_t* frame, bool) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint8_t *luma, *chroma;
  int stride, height;
  if (!Nv12Planes(frame, &luma, &chroma, &stride, &height)) {
    SAL_INVALID("frame", frame);
    return -1;
  }
  if (visible_ && vertices_.size() >= 2) {
    const uint8_t yuv[3] = {y_, u_, v_};
    for (size_t i = 0; i < vertices_.size(); ++i) {
      const MI_RGN_Point_s& a = vertices_[i];
      const MI_RGN_Point_s& b = vertices_[(i + 1) % vertices_.size()];
      qvLineYUV420SP(luma, chroma, stride, height, QVPoint{a.x, a.y}, QVPoint{b.x, b.y}, yuv, 1,
                     outline_width_);
    }
  }
  Flush(frame);
  return 0;
}

// ---------------- component ----------------

QVRegion::~QVRegion() { Destroy(); }

bool QVRegion::Create() {
  GenRGB2YUVLut();
  return true;
}

bool QVRegion::Destroy() {
  {
    std::lock_guard<std::mutex> lock(region_mutex_);
    regions_.clear();  // each destructor destroys its SDK region
  }
  {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    used_.clear();
    free_.clear();
    next_ = 0;
  }
  UnLoadFont();
  return true;
}

int QVRegion::SetHandleRange(uint32_t start, uint32_t end) {
  std::lock_guard<std::mutex> lock(handle_mutex_);
  if (end > kMaxRegionHandle || start > end) {
    SAL_ERR("wrong range: [%d, %d]", start, end);
    return -1;
  }
  if (!used_.empty()) {
    SAL_ERR("can not set handle range, only when no region handle has been request");
    return -1;
  }
  start_ = start;
  end_ = end;
  next_ = start;
  free_.clear();
  return 0;
}

uint32_t QVRegion::RequestRegionHandle() {
  std::lock_guard<std::mutex> lock(handle_mutex_);
  if (!free_.empty()) {
    const uint32_t h = free_.front();
    free_.pop_front();
    used_.push_back(h);
    return h;
  }
  if (next_ < end_) {
    used_.push_back(next_);
    return next_++;
  }
  SAL_ERR("no region handle can be used, handle count: %d, limit: [%d, %d]", next_, start_, end_);
  return 0xFFFFFFFFu;
}

QVRegion::Region* QVRegion::CreateRegion(RegionType type, uint32_t handle) {
  std::lock_guard<std::mutex> lock(region_mutex_);
  if (handle >= kMaxRegionHandle) {
    SAL_ERR("invalid parameter, handle: %d", handle);
    return nullptr;
  }
  std::unique_ptr<Region> region;
  switch (type) {
    case RECT_BOX: region.reset(new RectBoxRegion(handle)); break;
    case RECT_BLOCK: region.reset(new RectBlockRegion(handle)); break;
    case TEXT: region.reset(new TextRegion(handle)); break;
    case PICTURE: region.reset(new PicRegion(handle)); break;
    case LINE: region.reset(new LineRegion(handle)); break;
    case POLYGON: region.reset(new PolygonRegion(handle)); break;
    default:
      SAL_ERR("create region failed, handle: %d, type: %d", handle, static_cast<int>(type));
      return nullptr;
  }
  auto it = regions_.find(handle);
  if (it != regions_.end()) return it->second.get();
  Region* raw = region.get();
  regions_.emplace(handle, std::move(region));
  return raw;
}

int QVRegion::DestroyRegion(Region* region) {
  if (region == nullptr) {
    SAL_INVALID("region", region);
    return -1;
  }
  const uint32_t handle = region->GetHandle();
  std::unique_ptr<Region> owned;
  {
    std::lock_guard<std::mutex> lock(region_mutex_);
    auto it = regions_.find(handle);
    if (it != regions_.end() && it->second.get() == region) {
      owned = std::move(it->second);
      regions_.erase(it);
    }
    std::lock_guard<std::mutex> hlock(handle_mutex_);
    auto used = std::find(used_.begin(), used_.end(), handle);
    if (used != used_.end()) {
      used_.erase(used);
      free_.push_front(handle);
    }
  }
  return 0;
}

size_t QVRegion::RegionCount() {
  std::lock_guard<std::mutex> lock(region_mutex_);
  return regions_.size();
}

int QVRegion::LoadFont(const char* font_path, uint32_t font_size) {
  std::lock_guard<std::mutex> lock(g_chartab_mutex_);
  if (g_char_tab_ != nullptr) {
    SAL_ERR("Font loaded");
    return 0;
  }
  if (ftInit(font_path) != 1) {
    SAL_ERR("ftInit failed, font path: %s", font_path ? font_path : "(null)");
    return -1;
  }
  g_char_tab_ = QvCharTab_Create(static_cast<int>(font_size));
  if (g_char_tab_ == nullptr) {
    SAL_ERR("QvCharTab_Create failed");
    return -1;
  }
  SAL_DBG("osd font used memory: %d", static_cast<int>(QvCharTab_GetUsedMemorySize(g_char_tab_)));
  return 0;
}

int QVRegion::UnLoadFont() {
  std::lock_guard<std::mutex> lock(g_chartab_mutex_);
  if (g_char_tab_ != nullptr) {
    QvCharTab_Destroy(g_char_tab_);
    g_char_tab_ = nullptr;
  }
  ftFree();
  return 0;
}

int QVRegion::DoDrawFrame(MI_SYS_BufInfo_t* frame, bool flush) {
  std::lock_guard<std::mutex> lock(region_mutex_);
  if (regions_.empty()) return 0;
  for (auto& r : regions_) r.second->DrawFrame(frame, false);
  if (flush && frame != nullptr)
    MI_SYS_FlushInvCache(frame->stFrameData.pVirAddr[0], frame->stFrameData.u32BufSize);
  return 0;
}

}  // namespace SAL
