#include "sys/base/alg_event_interface.h"

#include "common/timing/debug_log_printer.h"
#include "common/timing/time_dur.h"
#include "sys/base/alg_json.h"

namespace qvas {

namespace {

// Rule channel -> its area, shared by all events.
std::mutex g_area_map_mutex;  // guards g_all_rule_area
std::map<int, RuleAreaChnMng::Ptr> g_all_rule_area;

std::atomic<AlgEventInterface::LocalTimeFn> g_local_time{nullptr};

struct tm LocalNow() {
  AlgEventInterface::LocalTimeFn fn = g_local_time.load();
  return fn ? fn() : TimeDurMs::getCurTm();
}

// Periods of one "depolyment_time" entry that pass the setters.
std::list<DEPOLYMENT_PERIOD> ReadPeriods(const Json::Value& entry) {
  std::list<DEPOLYMENT_PERIOD> periods;
  const Json::Value& list = JsonMember(entry, "period");
  if (!list.isArray()) return periods;
  for (const Json::Value& item : list) {
    const Json::Value& start = JsonMember(item, "start_time");
    DEPOLYMENT_PERIOD p;
    if (!p.setStartTime(JsonInt(JsonMember(start, "hour"), -1),
                        JsonInt(JsonMember(start, "minute"), -1))) {
      continue;
    }
    const Json::Value& end = JsonMember(item, "end_time");
    if (!p.setEndTime(JsonInt(JsonMember(end, "hour"), -1), JsonInt(JsonMember(end, "minute"), -1))) {
      continue;
    }
    periods.push_back(p);
  }
  return periods;
}

}  // namespace

AlgEventInterface::AlgEventInterface() {}

AlgEventInterface::~AlgEventInterface() {}

void AlgEventInterface::SetLocalTimeSource(LocalTimeFn fn) { g_local_time.store(fn); }

DEPOLYMENT_TIME_DAY AlgEventInterface::deployDay(int day) {
  std::lock_guard<std::mutex> lock(schedule_mtx_);
  return deploy_days_[day];
}

void AlgEventInterface::setArea(const RuleAreaChnMng::Ptr& area) {
  if (!rule_area_) rule_area_ = area;
}

int AlgEventInterface::setEventPrm(const Json::Value& param) {
  const Json::Value& block = JsonMember(param, eventType().c_str());
  if (block.isNull()) return 0;
  enabled_ = true;

  const Json::Value& schedule = JsonMember(block, "depolyment_time");
  if (schedule.isArray()) {
    const Json::ArrayIndex n = std::min<Json::ArrayIndex>(schedule.size(), kDepolymentDays);
    for (Json::ArrayIndex i = 0; i < n; ++i) {
      const Json::Value& entry = schedule[i];
      const int day = JsonInt(JsonMember(entry, "day"), -1);
      if (day < 0 || day >= kDepolymentDays) continue;
      const std::list<DEPOLYMENT_PERIOD> periods = ReadPeriods(entry);
      std::lock_guard<std::mutex> lock(schedule_mtx_);
      deploy_days_[day].setDay(day, periods);
    }
  }

  std::vector<int> rule_chns;
  const Json::Value& area_rules = JsonMember(block, "area_rules");
  if (!area_rules.isNull()) {
    ALG_INFO("set area_rules: %s", JsonToStyledText(area_rules).c_str());
    if (area_rules.isArray()) {
      for (Json::ArrayIndex i = area_rules.size(); i > 0; --i) {
        rule_chns.push_back(JsonInt(area_rules[i - 1], -1));
      }
    }
  } else {
    ALG_INFO("set area_rules is null");
  }
  UpdateEffectArea(rule_chns);

  if (JsonBool(JsonMember(param, "return_whole_prm"), false)) return setEventPrmImpl(param);
  return setEventPrmImpl(block);
}

int AlgEventInterface::updateEvent(const std::shared_ptr<Frame>& frame, const ObjList& objs,
                                   const ObjTagMap& tags, const FrameJpegStruct& pics) {
  bool in_period = false;
  if (rule_area_ && enabled_) {
    const struct tm now = LocalNow();
    const int day = (now.tm_wday % 7 + 13) % 7;  // Monday first
    std::lock_guard<std::mutex> lock(schedule_mtx_);
    in_period = deploy_days_[day].checkPriod(now.tm_hour, now.tm_min);
  }
  if (in_period) {
    in_period_ = true;
  } else {
    std::lock_guard<std::mutex> lock(period_mtx_);
    in_period_ = false;
  }
  if (!in_period_) return 0;
  TimeDurMs timer;
  const int result = updateEventImpl(frame, objs, tags, pics);
  timer.getLastDur(true, (eventType() + "_updateEventImpl").c_str(), LP_LEVEL_INFO);
  return result;
}

void AlgEventInterface::trigger(int trigger_id) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(trigger_mtx_);
  ALG_WARN("trigger");
  trigger_list_.push_back(trigger_id);
}

int AlgEventInterface::popTrigger() {
  std::lock_guard<std::mutex> lock(trigger_mtx_);
  if (trigger_list_.empty()) return -1;
  const int id = trigger_list_.front();
  trigger_list_.pop_front();
  return id;
}

bool AlgEventInterface::checkIsShieldCls(int /*cls*/) {
  if (!rule_area_) return false;
  return rule_area_->type() == RULE_TYPE_SHIELD ? enabled_.load() : false;
}

void AlgEventInterface::UpdateEffectArea(const std::vector<int>& rule_chns) {
  ALG_INFO("UpdateEffectArea into. rules size: %d", static_cast<int>(rule_chns.size()));
  effect_areas_.clear();
  std::lock_guard<std::mutex> lock(g_area_map_mutex);
  for (int chn : rule_chns) {
    auto it = g_all_rule_area.find(chn);
    if (it == g_all_rule_area.end()) {
      ALG_ERROR("Find rule[%d] in all_rule_area_ failed", chn);
      continue;
    }
    ALG_ERROR("Find rule[%d] in all_rule_area_ is: %lld", chn,
              static_cast<long long>(reinterpret_cast<uintptr_t>(it->second.get())));
    effect_areas_.push_back(it->second);
  }
}

void AlgEventInterface::updateAreaMap(const RuleAreaChnMng::Ptr& area, int rule_chn) {
  ALG_INFO("updateAreaMap into. rule_area%lld rule_chn: %d",
           static_cast<long long>(reinterpret_cast<uintptr_t>(area.get())), rule_chn);
  std::lock_guard<std::mutex> lock(g_area_map_mutex);
  if (area) {
    g_all_rule_area[rule_chn] = area;
  } else {
    g_all_rule_area.erase(rule_chn);
  }
}

void AlgEventInterface::DestroyStaticSource() {
  std::map<int, RuleAreaChnMng::Ptr> areas;
  {
    std::lock_guard<std::mutex> lock(g_area_map_mutex);
    areas.swap(g_all_rule_area);
  }
}

}  // namespace qvas
