// OSD manager of the media layer: the date OSD (id 0), the time OSD (id 1), free text OSDs and
// area OSDs (boxes, lines, polygons), drawn into video frames in software. A tick thread renews
// the date and time texts once a second.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/qv_media_def.h"
#include "inner_common/inner_common.h"
#include "qv_region/qv_region.h"
#include "qves/xtime.h"

namespace SAL {

class OsdFormatter {
 public:
  // 0 y/m/d, 1 m/d/y, 2 d/m/y with "/"; 3, 4, 5 the same with "-".
  enum DateFormat : int32_t { DATE_YMD = 0, DATE_MDY = 1, DATE_DMY = 2, DATE_YMD_DASH = 3,
                              DATE_MDY_DASH = 4, DATE_DMY_DASH = 5 };
  // 0 12-hour with AM/PM, 1 24-hour.
  enum TimeFormat : int32_t { TIME_12H = 0, TIME_24H = 1 };
  // 0 no weekday, 1 Chinese weekday names, 2 English.
  enum WeekFormat : int32_t { WEEK_NONE = 0, WEEK_CHINESE = 1, WEEK_ENGLISH = 2 };

  static int GenDataString(const qves::_TimeS& t, int32_t date_format, int32_t week_format,
                           std::string& out);
  static int GenTimeString(const qves::_TimeS& t, int32_t time_format, std::string& out);
  static int GenDateTimeString(const qves::_TimeS& t, int32_t date_format, int32_t time_format,
                               std::string& out);
};

// Bytes a date or time text may hold.
constexpr size_t kOsdTimeTextMax = 23;
// Region handles of the OSDs start here.
constexpr uint32_t kOsdHandleBase = 40;
constexpr int kOsdDateId = 0;
constexpr int kOsdTimeId = 1;

struct TextOsdInfo {
  int32_t reserved0;      // copied, not interpreted
  int32_t format;         // date format (id 0) or time format (id 1)
  int32_t weekFormat;     // date OSD only
  uint32_t color;         // OsdFontColor
  uint32_t fontSize;      // pixels
  uint32_t align;         // 0..13
  int32_t x;
  int32_t y;
  int32_t reserved1[3];   // copied, not interpreted
  int32_t multiLine;
  uint8_t autoWrap;
  int32_t reserved2;      // copied, not interpreted
  std::string text;       // UTF-8
};

struct OsdInfo {
  uint8_t enable = 0;  // 0 removes the OSD
  TextOsdInfo textInfo{};
  QVRegion::TextRegion* region = nullptr;
};

// Kinds of area OSDs.
enum AreaOsdKind : int32_t { AREA_OSD_BOX = 1, AREA_OSD_LINE = 4, AREA_OSD_POLYGON = 8 };

struct AreaOsdInfo {
  int32_t enable = 0;  // 0 removes the OSD
  int32_t lineWidth = 0;
  std::vector<QVPoint> points;
  uint32_t color = 0;  // 0x00RRGGBB
  int32_t kind = 0;    // AreaOsdKind
  QVRegion::Region* region = nullptr;
};

class OsdManager {
 public:
  // Seconds since the epoch; 0 = now for TimeLocalMake.
  using Clock = std::function<int64_t()>;

  OsdManager() = default;
  ~OsdManager();
  int Init(uint32_t osd_count, uint32_t font_size);
  int DeInit();
  int SetFrameSourceChnInfo(const QVPlatformModChn& chn);
  int SetOsd(int id, OsdInfo& info);
  int SetDateTimeOsd(int kind, OsdInfo& info, int64_t time);
  int GetOsd(int id, OsdInfo& info);
  int SetVisible(int id, bool visible);
  int SetOsd(int id, AreaOsdInfo& info);
  int GetOsd(int id, AreaOsdInfo& info);
  int DrawOnFrame(QVVideoFrameInfo* frame, bool flush);

  // Where the font is looked for (directory, then "/", then the file name).
  void SetFontPath(const std::string& dir, const std::string& file);
  // The clock the date and time texts are made from and the tick period; before Init.
  void SetClock(Clock clock, int tick_ms);
  // Ids of the text and of the area OSDs that exist.
  std::vector<int> TextOsdIds();
  std::vector<int> AreaOsdIds();
  // Number of passes the tick thread has made.
  uint64_t TickCount() const { return ticks_; }

 private:
  int EnableTextOsd(int id, OsdInfo& info);
  int EnableAreaOsd(int id, AreaOsdInfo& info);
  void TickThread();
  bool LocalTime(int64_t seconds, qves::_TimeS& t);

  std::atomic<bool> stop_{true};
  std::thread tick_thread_;
  std::mutex stop_mutex_;  // the tick thread's wait
  std::condition_variable stop_cv_;
  std::mutex mutex_;  // both OSD tables
  std::map<int, OsdInfo> text_osds_;
  std::map<int, AreaOsdInfo> area_osds_;
  std::unique_ptr<QVRegion> qv_region_;
  QVPlatformModChn chn_{3, 0, 0, 1};
  std::string font_dir_ = "/tmp/app/exec/font/";
  std::string font_file_ = "DroidSans.ttf";
  Clock clock_;
  int tick_ms_ = 1000;
  std::atomic<uint64_t> ticks_{0};
};

}  // namespace SAL
