#include "sys/base/stream_prm.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

#include "common/timing/debug_log_printer.h"
#include "sys/base/alg_json.h"
#include "sys/base/dyn_object_factory.h"

namespace qvas {

namespace {

// Pixel count of a 2560 x 1440 sensor, either way round; it gets a larger default picture.
constexpr long long k1440pPixels = 3686400;
constexpr int kDefaultQuality = 70;

struct ResultSize {
  int code;
  int width;
  int height;
};

const ResultSize kResultSizes[] = {
    {7, 640, 360},    {8, 704, 576},    {9, 1280, 720},   {10, 1920, 1080}, {11, 2304, 1296},
    {12, 2560, 1440}, {13, 2560, 1920}, {14, 2688, 1512}, {15, 2880, 1620}, {16, 3840, 2160},
};

// Default points of the rule area: the whole image, kept just inside its right and bottom edge.
const int kDefaultPoints[4][2] = {{0, 0}, {16375, 0}, {16375, 16368}, {0, 16368}};

int DefaultResolution(const AlgPrmCustomInfo::Ptr& info) {
  if (!info) return 10;
  return static_cast<long long>(info->width) * info->height == k1440pPixels ? 11 : 10;
}

// A 1/16384 fraction of `size` in pixels, rounded to the nearest and then down to even.
int32_t RuleCoordToPixel(int value, int size) {
  const int64_t px = (static_cast<int64_t>(value) * size + (1 << (kRuleCoordShift - 1))) >> kRuleCoordShift;
  const int64_t clamped = std::max<int64_t>(std::numeric_limits<int32_t>::min(),
                                            std::min<int64_t>(px, std::numeric_limits<int32_t>::max()));
  return static_cast<int32_t>(clamped) & ~1;
}

Json::Value DefaultSchedule(int day) {
  Json::Value entry(Json::objectValue);
  entry["day"] = day;
  Json::Value period(Json::objectValue);
  period["start_time"]["hour"] = 0;
  period["start_time"]["minute"] = 0;
  period["end_time"]["hour"] = 23;
  period["end_time"]["minute"] = 59;
  entry["period"].append(period);
  return entry;
}

}  // namespace

void getResultSizeByCode(int code, int& width, int& height) {
  for (const ResultSize& s : kResultSizes) {
    if (s.code == code) {
      width = s.width;
      height = s.height;
      return;
    }
  }
  width = 1920;
  height = 1080;
}

StreamPrm::StreamPrm()
    : StaticPrmInterface(AlgPrmCustomInfo::Ptr()), rule_area_(new RuleAreaChnMng) {}

StreamPrm::~StreamPrm() { StreamPrm::uninit(); }

bool StreamPrm::setCustomInfo(const AlgPrmCustomInfo::Ptr& info) {
  if (!AlgPrmInterface::setCustomInfo(info)) {
    ALG_ERROR("AlgPrmInterface::setCustomInfo failed");
    return false;
  }
  if (rule_area_ && custom_info_) {
    rule_area_->img_width_ = custom_info_->width;
    rule_area_->img_height_ = custom_info_->height;
    rule_area_->changeMask();
  }
  return true;
}

void StreamPrm::initDefaultPrm() {
  if (!alg_prm_.isObject()) alg_prm_ = Json::Value(Json::objectValue);
  alg_prm_["alg_chn"] = custom_info_ ? custom_info_->alg_chn : -1;
  alg_prm_["rule_chn"] = custom_info_ ? custom_info_->rule_chn : -1;
  alg_prm_["rule_enable"] = 1;
  Json::Value& param = alg_prm_["param"];
  Json::Value& rule = param["rule_area_prm"];
  rule["rule_type"] = static_cast<int>(RULE_TYPE_DETECT);
  rule["area"]["point_num"] = 4;
  Json::Value points(Json::arrayValue);
  for (const auto& p : kDefaultPoints) {
    Json::Value point(Json::objectValue);
    point["x"] = p[0];
    point["y"] = p[1];
    points.append(point);
  }
  rule["area"]["points"] = points;
  Json::Value& result = param["result_prm"];
  result["image_resolution"] = DefaultResolution(custom_info_);
  result["image_quality"] = kDefaultQuality;
  result["image_scale"] = 0;
  result["extend_on_bottom"] = 1;
  for (const std::string& name : param.getMemberNames()) {
    Json::Value& block = param[name];
    if (!block.isObject()) continue;
    Json::Value& schedule = block["depolyment_time"];
    if (!schedule.isArray()) schedule = Json::Value(Json::arrayValue);
    for (int day = 0; day < kDepolymentDays; ++day) schedule.append(DefaultSchedule(day));
  }
}

void StreamPrm::initProp() {
  AlgPrmInterface::Ptr prop = DynObjectFactory::CreatePropObject(type());
  if (!prop) return;
  prop->setCustomInfo(custom_info_);
  prop->init();
  alg_prop_["prop"] = prop->getProp("");
}

void StreamPrm::changeJsonToStruct() {
  const Json::Value& param = JsonMember(alg_prm_, "param");
  const Json::Value& rule = JsonMember(param, "rule_area_prm");
  const bool rule_enable = JsonBool(JsonMember(alg_prm_, "rule_enable"), false);
  if (rule.isNull()) {
    ALG_WARN("rule prm is err");
    return;
  }
  // "rule_type" is accepted in the document, but every area is set up as a detection area.
  const RULE_TYPE new_type = RULE_TYPE_DETECT;

  const int width = custom_info_ ? custom_info_->width : -1;
  const int height = custom_info_ ? custom_info_->height : -1;
  const Json::Value& area = JsonMember(rule, "area");
  const int point_num = JsonInt(JsonMember(area, "point_num"), 0);
  const Json::Value& points = JsonMember(area, "points");
  QvPolygon polygon;
  std::memset(&polygon, 0, sizeof(polygon));
  for (int i = 0; i < point_num && i < kQvPolygonMaxPoints; ++i) {
    if (!points.isArray() || points.empty()) break;
    const Json::Value& point =
        static_cast<Json::ArrayIndex>(i) < points.size() ? points[i] : Json::Value::nullSingleton();
    polygon.points[i].x = RuleCoordToPixel(JsonInt(JsonMember(point, "x"), 0), width);
    polygon.points[i].y = RuleCoordToPixel(JsonInt(JsonMember(point, "y"), 0), height);
  }
  polygon.num = std::max(0, std::min(point_num, kQvPolygonMaxPoints));

  if (rule_area_) {
    const RULE_TYPE old_type = rule_area_->type();
    rule_area_->setArea(new_type, polygon);
    rule_area_->enabled_ = rule_enable;
    if (old_type != new_type) {
      ALG_INFO("rule_type changed from: %d to: %d", static_cast<int>(old_type),
               static_cast<int>(new_type));
      onChangeDefaultPrmAndProp(old_type, new_type);
    }
  }

  const Json::Value& result = JsonMember(param, "result_prm");
  if (result.isNull()) {
    ALG_WARN("result prm is err");
    return;
  }
  getResultSizeByCode(JsonInt(JsonMember(result, "image_resolution"), DefaultResolution(custom_info_)),
                      result_width_, result_height_);
  image_quality_ = JsonInt(JsonMember(result, "image_quality"), kDefaultQuality);
  image_scale_ = JsonInt(JsonMember(result, "image_scale"), 0);
  extend_on_bottom_ = JsonInt(JsonMember(result, "extend_on_bottom"), 0);

  for (auto& entry : events_) {
    if (!entry.second) continue;
    entry.second->rule_chn_ = getRuleChn();
    entry.second->setArea(rule_area_);
    entry.second->setEventPrm(param);
  }
}

void StreamPrm::trigger(int trigger_type) {
  std::lock_guard<std::mutex> lock(trigger_mtx_);
  if (trigger_list_.size() < kStreamPrmMaxTriggers) trigger_list_.push_back(trigger_type);
}

int StreamPrm::popTrigger() {
  std::lock_guard<std::mutex> lock(trigger_mtx_);
  if (trigger_list_.empty()) return -1;
  const int t = trigger_list_.front();
  trigger_list_.pop_front();
  return t;
}

bool StreamPrm::onTrackState(const std::shared_ptr<Frame>& frame, const ObjList& objs,
                             const ObjTagMap& tags, const FrameJpegStruct& pics) {
  if (!custom_info_ || !custom_info_->rule_enable) {
    ALG_WARN("rule chn %d disable", getRuleChn());
    return false;
  }
  const int t = popTrigger();
  if (t != -1) {
    for (auto& entry : events_) {
      if (entry.second) entry.second->trigger(t);
    }
  }
  ALG_INFO("rule %d update event %d", getRuleChn(), static_cast<int>(events_.size()));
  for (auto& entry : events_) {
    if (entry.second) entry.second->updateEvent(frame, objs, tags, pics);
  }
  return true;
}

bool StreamPrm::getRtResult(std::list<RtResult>& out) {
  out.clear();
  std::unordered_set<int32_t> seen;
  for (auto& entry : events_) {
    if (!entry.second) continue;
    std::list<RtResult> taken;
    taken.swap(entry.second->rtResults());
    for (RtResult& r : taken) {
      if (seen.insert(r.id).second) out.push_back(std::move(r));
    }
  }
  return true;
}

AlgEventInterface::Ptr StreamPrm::getAlgEvent(const std::string& name) {
  auto it = events_.find(name);
  return it == events_.end() ? AlgEventInterface::Ptr() : it->second;
}

std::set<std::string> StreamPrm::checkIsShiledCls(int cls) {
  std::set<std::string> names;
  for (auto& entry : events_) {
    if (entry.second && entry.second->checkIsShieldCls(cls)) names.insert(entry.second->eventType());
  }
  return names;
}

void StreamPrm::uninit() {
  events_.clear();
  rule_area_.reset();
  {
    std::lock_guard<std::mutex> lock(trigger_mtx_);
    trigger_list_.clear();
  }
  stream_alg_.reset();
  StaticPrmInterface::uninit();
}

// ---------------------------------------------------------------------------------------------

namespace {

typedef std::vector<AlgPrmHelper::ArrayInfo> Options;

const Options kLandscape1080 = {{"640*360", 7}, {"704*576", 8}, {"1280*720", 9}, {"1920*1080", 10}};
const Options kPortrait1080 = {{"360*640", 7}, {"576*704", 8}, {"720*1280", 9}, {"1080*1920", 10}};

Options Plus(Options base, const Options& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Result-picture options offered for a sensor size, and their default.
void ResolutionOptions(int w, int h, Options& options, int& def) {
  const Options l1296 = Plus(kLandscape1080, {{"2304*1296", 11}});
  const Options p1296 = Plus(kPortrait1080, {{"1296*2304", 11}});
  const Options l1440 = Plus(l1296, {{"2560*1440", 12}});
  const Options p1440 = Plus(p1296, {{"1440*2560", 12}});
  const Options l1620 = Plus(l1440, {{"2688*1512", 14}, {"2880*1620", 15}});
  const Options p1620 = Plus(p1440, {{"1512*2688", 14}, {"1620*2880", 15}});
  struct Row {
    int w, h;
    Options options;
    int def;
  } rows[] = {
      {1920, 1080, kLandscape1080, 9},
      {1080, 1920, kPortrait1080, 9},
      {2304, 1296, l1296, 10},
      {1296, 2304, p1296, 10},
      {2560, 1440, l1440, 10},
      {1440, 2560, p1440, 10},
      {2560, 1920, Plus(l1440, {{"2560*1920", 13}}), 10},
      {1920, 2560, Plus(p1440, {{"1920*2560", 13}}), 10},
      {2880, 1620, l1620, 15},
      {1620, 2880, p1620, 10},
      {3840, 2160, Plus(l1620, {{"3840*2160", 16}}), 10},
      {2160, 3840, Plus(p1620, {{"2160*3840", 16}}), 10},
  };
  for (const Row& r : rows) {
    if (r.w == w && r.h == h) {
      options = r.options;
      def = r.def;
      return;
    }
  }
  options.clear();
  def = 10;
}

}  // namespace

StreamProp::StreamProp() : DynamicPrmInterface(AlgPrmCustomInfo::Ptr()) {}

void StreamProp::initProp() {
  Json::Value& prop = alg_prop_["prop"];
  AlgPrmHelper::addPropArray(prop["rule_area_prm"]["rule_type"], 1,
                             {{"默认区域", 0},
                              {"检测区域", 1},
                              {"屏蔽区域", 2},
                              {"绊线", 4},
                              {"自定义区域1", 8}});
  Options options;
  int def = 10;
  ResolutionOptions(custom_info_ ? custom_info_->width : -1, custom_info_ ? custom_info_->height : -1,
                    options, def);
  Json::Value& result = prop["result_prm"];
  AlgPrmHelper::addPropArray(result["image_resolution"], def, options);
  AlgPrmHelper::addPropInt(result["image_quality"], 10, 100, kDefaultQuality);
  AlgPrmHelper::addPropDefault(result["image_scale"], 0);
}

// ---------------------------------------------------------------------------------------------

StreamDynamicPrm::StreamDynamicPrm() : DynamicPrmInterface(AlgPrmCustomInfo::Ptr()) {}

void StreamDynamicPrm::initDefaultPrm() {
  alg_prm_ = Json::Value(Json::objectValue);
  alg_prm_["is_color_gray"] = 0;
  alg_prm_["face_recog_prm"]["is_open"] = 0;
  alg_prm_["face_recog_prm"]["feature_storage_num"] = 0;
}

void StreamDynamicPrm::changeJsonToStruct() {
  if (!alg_prm_.isObject()) return;
  for (const std::string& name : alg_prm_.getMemberNames()) {
    AlgPrmInterface::Ptr sub = findSubDynaPrm(name);
    if (!sub) {
      ALG_WARN("find sub dyna prm err");
      continue;
    }
    ALG_WARN("find sub dyna prm succ");
    sub->setPrm(alg_prm_[name]);
  }
}

AlgPrmInterface::Ptr StreamDynamicPrm::findSubDynaPrm(const std::string& name) {
  auto it = sub_prms_.find(name);
  return it == sub_prms_.end() ? AlgPrmInterface::Ptr() : it->second;
}

bool StreamDynamicPrm::isColorGray() { return JsonInt(JsonMember(alg_prm_, "is_color_gray"), 0) > 0; }

void StreamDynamicPrm::initSubDynaPrm() { ALG_WARN("initSubDynaPrm"); }

}  // namespace qvas
