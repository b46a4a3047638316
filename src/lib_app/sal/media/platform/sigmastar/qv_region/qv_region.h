// Regions of the media layer: region handles, text / picture overlays (ARGB1555 canvases blended
// into frames) and line, box, block and polygon covers drawn straight into the frames. The
// media SDK's region objects are created for every region; the pixels reach a frame in software.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mi/mi_rgn.h"
#include "mi/mi_sys_chn.h"
#include "qv_draw/qv_draw.h"
#include "qv_font/qv_font.h"

namespace SAL {

// Handles are below this.
constexpr uint32_t kMaxRegionHandle = 1024;
// Size used when the picture size cannot be asked.
constexpr uint32_t kDefaultFrameWidth = 1920;
constexpr uint32_t kDefaultFrameHeight = 1080;
// Text separator of multi-line texts without wrapping.
constexpr char kLineSeparator[] = "|||";

// The glyph table shared by every text region, and its lock.
extern QvCharTable* g_char_tab_;
extern std::mutex g_chartab_mutex_;

// Text placement: 0/3 free (kept inside the picture), 1 left, 2 right, 4..12 fixed corners,
// 13 free (moved left when it overflows).
using OsdTextAlign = uint32_t;

struct miRGN_LINE_S {
  int32_t reserved;
  int32_t width;  // line width
  int32_t x0, y0, x1, y1;
};
struct miRGN_QUADRANGLE_S {
  int32_t reserved;
  int32_t width;  // line width
  QVPoint points[4];
};
struct MI_RGN_Point_s {
  int32_t x;
  int32_t y;
};

// Splits a text into lines: at "|||" (wrap false), or where it would pass the available width
// (wrap true). Returns the last measurement's result (negative on failure).
int MultiLinesTextParse(bool wrap, int start_x, int avail_width, QvCharTable* tab, int font_size,
                        int spacing, const std::string& text, std::vector<std::string>& lines,
                        int& max_width, int& total_height);

class QVRegion {
 public:
  enum RegionType : int32_t {
    RECT_BOX = 0,
    RECT_BLOCK = 1,
    TEXT = 2,
    COVER = 3,    // base kind, never created
    OVERLAY = 4,  // base kind, never created
    PICTURE = 5,
    LINE = 6,
    POLYGON = 7,
  };
  // Region status: 0 not created, 1 created (media SDK region exists).
  enum Status : int32_t { STATUS_NONE = 0, STATUS_CREATED = 1, STATUS_ATTACHED = 2 };

  struct RegionAttr {
    uint32_t type;         // 0 overlay (OSD), 1 cover
    uint32_t pixelFormat;  // 0 ARGB1555
  };

  class Region {
   public:
    explicit Region(uint32_t handle) : handle_(handle) {}
    virtual ~Region();
    uint32_t GetHandle() const { return handle_; }
    int32_t GetStatus() const { return status_; }
    QVRect GetRect();
    bool IsVisible();
    int Init(const RegionAttr& attr);
    int DeInit();
    int SetVisible(bool visible);
    int Show() { return SetVisible(true); }
    int Hide() { return SetVisible(false); }
    int SetSourceChn(const MI_SYS_ChnPort_t& chn);
    // Size of the picture the region lies on; leaves the outputs alone when it cannot tell.
    int GetFrameSize(uint32_t* width, uint32_t* height);

    virtual int SetPos(int x, int y);
    virtual int SetLayer(int layer) = 0;
    virtual int SetGeometry(int x, int y, int width, int height) = 0;
    virtual int DrawFrame(MI_SYS_BufInfo_t* frame, bool flush) = 0;

   protected:
    std::mutex mutex_;  // this region's settings
    uint32_t handle_;
    int32_t status_ = STATUS_NONE;
    uint32_t mod_ = 0;  // 0 video processing, 1 scaler, 2 lens correction
    uint32_t dev_ = 0, chn_ = 0, port_ = 0;
    MI_RGN_Attr_t mi_attr_{};
    QVRect rect_{0, 0, 10, 10};
    int32_t layer_ = 0;
    bool visible_ = true;
  };

  class OverlayRegion : public Region {
   public:
    using Region::Region;
    int SetAlpha(uint8_t fg, uint8_t bg);
    int SetLayer(int layer) override;
    int SetGeometry(int x, int y, int width, int height) override;
    int DrawFrame(MI_SYS_BufInfo_t* frame, bool flush) override;
    // Blends the canvas into an NV12 frame: 0 or -1.
    int AlphaBlending(MI_SYS_BufInfo_t* frame);
    const std::vector<uint8_t>& Canvas() const { return canvas_; }

   protected:
    uint8_t fg_alpha_ = 255;
    uint8_t bg_alpha_ = 0;
    std::vector<uint8_t> canvas_;  // ARGB1555, canvas_width_ x canvas_height_
    uint32_t canvas_width_ = 0;
    uint32_t canvas_height_ = 0;
  };

  class TextRegion : public OverlayRegion {
   public:
    using OverlayRegion::OverlayRegion;
    int SetText(const std::string& text);
    int SetColor(uint32_t color);
    int SetFontSize(uint32_t size);
    int SetAlign(OsdTextAlign align);
    int SetMultiLines(bool multi, bool wrap);
    int SetPos(int x, int y) override;
    int SetPos(int x, int y, const std::string& text, uint32_t font_size, OsdTextAlign align);
    int Draw(const std::string& text, uint32_t color, uint32_t font_size, uint8_t spacing,
             OsdTextAlign align);
    int Draw();
    int DrawFrame(MI_SYS_BufInfo_t* frame, bool flush) override;
    std::string GetText();
    int RenderCount() const { return render_count_; }

   private:
    template <typename Change>
    int Restyle(Change change);
    int Measure(const std::string& text, uint32_t font_size, uint8_t spacing, int x,
                std::vector<std::string>* lines, int* w, int* h);
    void Place(int base_x, int base_y, int w, int h, uint32_t font_size, OsdTextAlign align,
               bool for_draw, int* ox, int* oy, int* ow, int* oh);

    std::string text_ = "Orbis Halvor";
    uint32_t color_ = 0;
    uint32_t font_size_ = 48;
    uint8_t spacing_ = 1;
    OsdTextAlign align_ = 0;
    bool multi_ = false;
    bool wrap_ = false;
    bool drawn_ = false;  // the last successful draw's settings are the current ones
    int render_count_ = 0;
  };

  class PicRegion : public OverlayRegion {
   public:
    using OverlayRegion::OverlayRegion;
  };

  class CoverRegion : public Region {
   public:
    using Region::Region;
    // 0x00RRGGBB; needs a created region.
    int SetColor(uint32_t rgb);
    int SetLayer(int layer) override;
    void GetYUV(uint8_t* yuv) const;

   protected:
    uint32_t color_ = 0x00FF00;
    uint8_t y_ = 0, u_ = 128, v_ = 128;
  };

  class LineRegion : public CoverRegion {
   public:
    explicit LineRegion(uint32_t handle);
    int SetLine(const miRGN_LINE_S& line);
    int SetGeometry(int x, int y, int width, int height) override;
    int DrawFrame(MI_SYS_BufInfo_t* frame, bool flush) override;

   private:
    miRGN_LINE_S line_{};
    std::vector<QVPoint> points_;
  };

  class RectBoxRegion : public CoverRegion {
   public:
    explicit RectBoxRegion(uint32_t handle);
    int SetQuadRangle(const miRGN_QUADRANGLE_S& quad, QVPointDirection direction);
    int SetGeometry(int x, int y, int width, int height) override;
    int DrawFrame(MI_SYS_BufInfo_t* frame, bool flush) override;

   private:
    miRGN_QUADRANGLE_S quad_{};
    std::vector<QVPoint> points_;
    QVPointDirection direction_ = QV_POINT_DIRECTION_0;
  };

  class RectBlockRegion : public CoverRegion {
   public:
    using CoverRegion::CoverRegion;
    int SetGeometry(int, int, int, int) override { return 0; }
    int DrawFrame(MI_SYS_BufInfo_t* frame, bool flush) override;
  };

  class PolygonRegion : public CoverRegion {
   public:
    using CoverRegion::CoverRegion;
    // Fewer than 3 points: -1.
    int SetVertex(const std::vector<MI_RGN_Point_s>& points);
    int SetGeometry(int, int, int, int) override { return 0; }
    int DrawFrame(MI_SYS_BufInfo_t* frame, bool flush) override;

   private:
    std::vector<MI_RGN_Point_s> vertices_;
    int32_t outline_width_ = 2;
  };

  QVRegion() = default;
  ~QVRegion();
  bool Create();
  bool Destroy();
  // end is exclusive and at most kMaxRegionHandle; only while no handle is in use.
  int SetHandleRange(uint32_t start, uint32_t end);
  // A free handle, or 0xFFFFFFFF when the range is used up.
  uint32_t RequestRegionHandle();
  // Null for a bad handle or type.
  Region* CreateRegion(RegionType type, uint32_t handle);
  int DestroyRegion(Region* region);
  int LoadFont(const char* font_path, uint32_t font_size);
  int UnLoadFont();
  int DoDrawFrame(MI_SYS_BufInfo_t* frame, bool flush);
  size_t RegionCount();

 private:
  std::mutex region_mutex_;  // the region table
  std::map<uint32_t, std::unique_ptr<Region>> regions_;
  std::mutex handle_mutex_;  // the handle range and lists
  uint32_t start_ = 0;
  uint32_t end_ = kMaxRegionHandle;
  uint32_t next_ = 0;
  std::list<uint32_t> used_;
  std::list<uint32_t> free_;
};

// Colour-conversion tables of the blend (three sub-tables of 256 each).
void GenRGB2YUVLut();
extern uint8_t rgb2yuv_y_lut_[768];
extern uint8_t rgb2yuv_u_lut_[768];
extern uint8_t rgb2yuv_v_lut_[768];

}  // namespace SAL
