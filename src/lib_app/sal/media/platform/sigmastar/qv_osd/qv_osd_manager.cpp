#include "qv_osd/qv_osd_manager.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/sal_log.h"

namespace SAL {

namespace {

const char* const kWeekNames[3][7] = {
    {"", "", "", "", "", "", ""},
    {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
};

// Formats into the 24-byte buffer the texts are limited to.
template <class... A>
std::string Fmt(const char* fmt, A... args) {
  char buf[kOsdTimeTextMax + 1];
  std::snprintf(buf, sizeof(buf), fmt, args...);
  return buf;
}

std::string DatePart(const qves::_TimeS& t, int32_t f, bool* known) {
  *known = true;
  switch (f) {
    case 0: return Fmt("%04d/%02d/%02d", t.year, t.month, t.day);
    case 1: return Fmt("%02d/%02d/%04d", t.month, t.day, t.year);
    case 2: return Fmt("%02d/%02d/%04d", t.day, t.month, t.year);
    case 3: return Fmt("%04d-%02d-%02d", t.year, t.month, t.day);
    case 4: return Fmt("%02d-%02d-%04d", t.month, t.day, t.year);
    case 5: return Fmt("%02d-%02d-%04d", t.day, t.month, t.year);
    default: *known = false; return "";
  }
}

std::string TimePart(const qves::_TimeS& t, int32_t f, bool* known) {
  *known = true;
  if (f == 0) {
    const int hour = t.hour <= 12 ? t.hour : t.hour - 12;
    return Fmt("%02d:%02d:%02d %s", hour, t.minute, t.second, t.hour < 12 ? "AM" : "PM");
  }
  if (f != 1) *known = false;
  return Fmt("%02d:%02d:%02d", t.hour, t.minute, t.second);
}

}  // namespace

int OsdFormatter::GenDataString(const qves::_TimeS& t, int32_t date_format, int32_t week_format,
                                std::string& out) {
  if (week_format > 2 || week_format < 0) week_format = 0;
  const char* lang = std::getenv("sys_language");
  if (week_format != 0 && lang != nullptr &&
      (std::strcmp(lang, "zh-hk") == 0 || std::strcmp(lang, "en-us") == 0))
    week_format = 2;
  bool known = false;
  std::string date = DatePart(t, date_format, &known);
  if (!known) {
    SAL_WARN("unsupported date format: %d", date_format);
    date = DatePart(t, 0, &known);
  }
  const int wday = (t.wday >= 0 && t.wday < 7) ? t.wday : 0;
  out = Fmt("%s %s", date.c_str(), kWeekNames[week_format][wday]);
  return 0;
}

int OsdFormatter::GenTimeString(const qves::_TimeS& t, int32_t time_format, std::string& out) {
  bool known = false;
  out = TimePart(t, time_format, &known);
  if (!known) SAL_WARN("unsupported time format: %d", time_format);
  return 0;
}

int OsdFormatter::GenDateTimeString(const qves::_TimeS& t, int32_t date_format,
                                    int32_t time_format, std::string& out) {
  bool known = false;
  const std::string date = DatePart(t, date_format, &known);
  std::string time = (time_format == 0 || time_format == 1) ? TimePart(t, time_format, &known) : "";
  out = date + " " + time;
  return 0;
}

// ---------------- manager ----------------

OsdManager::~OsdManager() { DeInit(); }

void OsdManager::SetFontPath(const std::string& dir, const std::string& file) {
  font_dir_ = dir;
  font_file_ = file;
}

void OsdManager::SetClock(Clock clock, int tick_ms) {
  clock_ = std::move(clock);
  tick_ms_ = tick_ms > 0 ? tick_ms : 1000;
}

bool OsdManager::LocalTime(int64_t seconds, qves::_TimeS& t) {
  if (seconds == 0 && clock_) seconds = clock_();
  return qves::XTimeUtil::TimeLocalMake(seconds, t);
}

int OsdManager::Init(uint32_t osd_count, uint32_t font_size) {
  if (qv_region_) return 0;
  qv_region_.reset(new QVRegion());
  qv_region_->Create();
  qv_region_->SetHandleRange(kOsdHandleBase, kOsdHandleBase + osd_count);
  const std::string path = font_dir_ + "/" + font_file_;
  const int ret = qv_region_->LoadFont(path.c_str(), font_size);
  if (ret != 0) {
    SAL_ERR("%s, err: %d", "qv_region_->LoadFont", ret);
    qv_region_.reset();
    return -1;
  }
  stop_ = false;
  tick_thread_ = std::thread(&OsdManager::TickThread, this);
  return 0;
}

int OsdManager::DeInit() {
  if (tick_thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(stop_mutex_);
      stop_ = true;
    }
    stop_cv_.notify_all();
    tick_thread_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  text_osds_.clear();
  area_osds_.clear();
  if (!qv_region_) return 0;
  const int ret = qv_region_->UnLoadFont();
  if (ret != 0) {
    SAL_ERR("%s, err: %d", "qv_region_->UnLoadFont", ret);
    return -1;
  }
  qv_region_->Destroy();
  qv_region_.reset();
  return 0;
}

int OsdManager::SetFrameSourceChnInfo(const QVPlatformModChn& chn) {
  std::lock_guard<std::mutex> lock(mutex_);
  chn_ = chn;
  return 0;
}

int OsdManager::SetOsd(int id, OsdInfo& info) {
  if (id == kOsdDateId || id == kOsdTimeId) {
    qves::_TimeS t;
    LocalTime(0, t);
    TextOsdInfo& ti = info.textInfo;
    if (ti.align > 3) ti.format = id == kOsdDateId ? 3 : 1;
    if (id == kOsdDateId) OsdFormatter::GenDataString(t, ti.format, ti.weekFormat, ti.text);
    else OsdFormatter::GenTimeString(t, ti.format, ti.text);
    if (ti.align <= 2) ti.align = 0;
  }
  if (!qv_region_) {
    SAL_ERR("qv_region component not found");
    return -1;
  }
  return EnableTextOsd(id, info);
}

int OsdManager::SetDateTimeOsd(int kind, OsdInfo& info, int64_t time) {
  if (kind > 1 || kind < 0) {
    SAL_ERR("wrong type: %d", kind);
    return -1;
  }
  qves::_TimeS t;
  LocalTime(time, t);
  info.textInfo.align = 0;
  if (kind == 0)
    OsdFormatter::GenDataString(t, info.textInfo.format, info.textInfo.weekFormat, info.textInfo.text);
  else
    OsdFormatter::GenTimeString(t, info.textInfo.format, info.textInfo.text);
  if (!qv_region_) {
    SAL_ERR("qv_region component not found");
    return -1;
  }
  return EnableTextOsd(kind, info);
}

int OsdManager::EnableTextOsd(int id, OsdInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = text_osds_.find(id);
  if (info.enable == 0) {
    if (it == text_osds_.end()) return 0;
    if (it->second.region != nullptr && qv_region_->DestroyRegion(it->second.region) != 0) {
      SAL_ERR("%s, err: %d", "qv_osd->DestroyRegion", -1);
      return -1;
    }
    text_osds_.erase(it);
    return 0;
  }
  QVRegion::TextRegion* region = nullptr;
  uint32_t handle = 0;
  auto fail = [&]() {
    SAL_ERR("osd_type:%d handle:%d", id, handle);
    if (region != nullptr && qv_region_->DestroyRegion(region) != 0)
      SAL_ERR("%s, err: %d", "qv_osd->DestroyRegion", -1);
    text_osds_.erase(id);
    return -1;
  };
  if (it == text_osds_.end()) {
    handle = info.region != nullptr ? info.region->GetHandle() : qv_region_->RequestRegionHandle();
    SAL_DBG("region handle: %d", handle);
    region = static_cast<QVRegion::TextRegion*>(qv_region_->CreateRegion(QVRegion::TEXT, handle));
    if (region == nullptr) {
      SAL_ERR("CreateRegion failed, handle: %d", handle);
      return -1;
    }
    if (region->Init(QVRegion::RegionAttr{0, 0}) != 0) {
      SAL_ERR("%s, err: %d", "text_region->Init", -1);
      return fail();
    }
    MI_SYS_ChnPort_t port{};
    if (ConvertPlatformChn(chn_, port) != 0 || region->SetSourceChn(port) != 0) {
      SAL_ERR("%s, err: %d", "text_region->SetSourceChn", -1);
      return fail();
    }
  } else {
    region = it->second.region;
    if (region == nullptr) return 0;
    handle = region->GetHandle();
  }
  const TextOsdInfo& ti = info.textInfo;
  region->SetMultiLines(ti.multiLine != 0, ti.autoWrap != 0);
  SAL_DBG("text: %s, pos: [%d, %d], font size: %d, align: %d", ti.text.c_str(), ti.x, ti.y,
          ti.fontSize, ti.align);
  if (ti.align == 0 || ti.align == 13) {
    if (region->SetPos(ti.x, ti.y, ti.text, ti.fontSize, ti.align) != 0) {
      SAL_ERR("%s, err: %d", "text_region->SetPos", -1);
      return fail();
    }
  }
  if (region->Draw(ti.text, ti.color, ti.fontSize, 1, ti.align) != 0) {
    SAL_ERR("%s, err: %d", "text_region->Draw", -1);
    return fail();
  }
  region->SetLayer(ti.text.empty() ? 0 : 1);
  info.region = region;
  OsdInfo& stored = text_osds_[id];
  stored.enable = info.enable;
  stored.textInfo = info.textInfo;
  stored.region = region;
  return 0;
}

int OsdManager::GetOsd(int id, OsdInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = text_osds_.find(id);
  if (it == text_osds_.end()) {
    info.region = nullptr;
    return 0;
  }
  info = it->second;
  return 0;
}

int OsdManager::SetVisible(int id, bool visible) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = text_osds_.find(id);
  if (it == text_osds_.end() || it->second.region == nullptr) return -1;
  it->second.region->SetVisible(visible);
  return 0;
}

int OsdManager::SetOsd(int id, AreaOsdInfo& info) {
  if (info.kind != AREA_OSD_BOX && info.kind != AREA_OSD_LINE && info.kind != AREA_OSD_POLYGON)
    return -1;
  if (!qv_region_) {
    SAL_ERR("qv_region component not found");
    return -1;
  }
  return EnableAreaOsd(id, info);
}

int OsdManager::EnableAreaOsd(int id, AreaOsdInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = area_osds_.find(id);
  if (info.enable == 0) {
    if (it == area_osds_.end() || it->second.enable == 0) return 0;
    if (info.kind == AREA_OSD_POLYGON) SAL_INFO("polygon osd %d disabled", id);
    if (it->second.region != nullptr && qv_region_->DestroyRegion(it->second.region) != 0) {
      SAL_ERR("%s, err: %d", "qv_osd->DestroyRegion", -1);
      return -1;
    }
    area_osds_.erase(it);
    return 0;
  }
  const char* name = info.kind == AREA_OSD_BOX ? "box_region"
                     : info.kind == AREA_OSD_LINE ? "line_region" : "polygon_region";
  QVRegion::Region* region = nullptr;
  if (it == area_osds_.end()) {
    const uint32_t handle =
        info.region != nullptr ? info.region->GetHandle() : qv_region_->RequestRegionHandle();
    const QVRegion::RegionType type = info.kind == AREA_OSD_BOX ? QVRegion::RECT_BOX
                                      : info.kind == AREA_OSD_LINE ? QVRegion::LINE
                                                                   : QVRegion::POLYGON;
    region = qv_region_->CreateRegion(type, handle);
    if (region == nullptr) {
      SAL_ERR("CreateRegion failed, handle: %d", handle);
      return -1;
    }
    if (region->Init(QVRegion::RegionAttr{1, 0}) != 0) {
      SAL_ERR("%s, err: %d", (std::string(name) + "->Init").c_str(), -1);
      return -1;
    }
    MI_SYS_ChnPort_t port{};
    if (ConvertPlatformChn(chn_, port) != 0 || region->SetSourceChn(port) != 0) {
      SAL_ERR("%s, err: %d", (std::string(name) + "->SetSourceChn").c_str(), -1);
      return -1;
    }
    if (info.kind == AREA_OSD_POLYGON) SAL_INFO("polygon osd %d enabled, handle %d", id, handle);
  } else {
    region = it->second.region;
    if (region == nullptr || it->second.kind != info.kind) return 0;
  }
  auto* cover = static_cast<QVRegion::CoverRegion*>(region);
  auto failed = [&](const char* what) {
    SAL_ERR("%s, err: %d", (std::string(name) + "->" + what).c_str(), -1);
    return -1;
  };
  if (info.kind == AREA_OSD_BOX) {
    if (info.points.size() < 4) return 0;
    if (cover->SetColor(info.color) != 0) return failed("SetColor");
    miRGN_QUADRANGLE_S quad{};
    quad.width = info.lineWidth;
    for (int i = 0; i < 4; ++i) quad.points[i] = info.points[i];
    if (static_cast<QVRegion::RectBoxRegion*>(region)->SetQuadRangle(quad, QV_POINT_DIRECTION_0) != 0)
      return failed("SetQuadRangle");
  } else if (info.kind == AREA_OSD_LINE) {
    if (cover->SetColor(info.color) != 0) return failed("SetColor");
    // A line needs two points; fewer leaves the line as it was.
    if (info.points.size() >= 2) {
      miRGN_LINE_S line{0, info.lineWidth, info.points[0].x, info.points[0].y, info.points[1].x,
                        info.points[1].y};
      if (static_cast<QVRegion::LineRegion*>(region)->SetLine(line) != 0)
        return failed("SetLine");
    }
  } else {
    if (cover->SetColor(info.color) != 0) return failed("SetColor");
    std::vector<MI_RGN_Point_s> vertices;
    for (const QVPoint& p : info.points) vertices.push_back(MI_RGN_Point_s{p.x, p.y});
    if (static_cast<QVRegion::PolygonRegion*>(region)->SetVertex(vertices) != 0)
      return failed("SetVertex");
  }
  info.region = region;
  area_osds_[id] = info;
  return 0;
}

int OsdManager::GetOsd(int id, AreaOsdInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = area_osds_.find(id);
  if (it == area_osds_.end()) {
    info.region = nullptr;
    return 0;
  }
  info = it->second;
  return 0;
}

std::vector<int> OsdManager::TextOsdIds() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int> ids;
  for (const auto& e : text_osds_) ids.push_back(e.first);
  return ids;
}

std::vector<int> OsdManager::AreaOsdIds() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int> ids;
  for (const auto& e : area_osds_) ids.push_back(e.first);
  return ids;
}

int OsdManager::DrawOnFrame(QVVideoFrameInfo* frame, bool flush) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!qv_region_) return -1;
  MI_SYS_BufInfo_t buf;
  if (ConvertVideoFrameInfo(frame, &buf) != 0) return -1;
  qv_region_->DoDrawFrame(&buf, flush);
  return 0;
}

void OsdManager::TickThread() {
  pthread_setname_np(pthread_self(), "tick_th");
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(0, &set);
  if (pthread_setaffinity_np(pthread_self(), sizeof(set), &set) != 0)
    SAL_WARN("warning: could not set CPU affinity, continuing...");
  while (!stop_) {
    qves::_TimeS t;
    if (LocalTime(0, t)) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& entry : text_osds_) {
        OsdInfo& osd = entry.second;
        if (osd.region == nullptr || (entry.first != kOsdDateId && entry.first != kOsdTimeId))
          continue;
        std::string text;
        if (entry.first == kOsdDateId)
          OsdFormatter::GenDataString(t, osd.textInfo.format, osd.textInfo.weekFormat, text);
        else
          OsdFormatter::GenTimeString(t, osd.textInfo.format, text);
        osd.textInfo.text = text;
        osd.region->SetText(text);
      }
    }
    ++ticks_;
    std::unique_lock<std::mutex> lock(stop_mutex_);
    stop_cv_.wait_for(lock, std::chrono::milliseconds(tick_ms_), [this] { return stop_.load(); });
  }
}

}  // namespace SAL
