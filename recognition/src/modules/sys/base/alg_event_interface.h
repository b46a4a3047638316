// Rule events: the base every event kind derives from (enable flag, weekly schedule, trigger
// queue, rule area and further effective areas, result signal, timed update), and the clip
// service events use to take a small picture of part of a frame.
#pragma once

#include <atomic>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <json/value.h>
#include <opencv2/core/types.hpp>

#include "sigslot/sigslot.h"
#include "sys/common/alg_depolyment.h"
#include "sys/common/rule_area_chn_mng.h"

namespace qvas {

class Frame;
class VBFramePool;
class JpegBuffer;
// Defined by the tracking and event code; passed through here unread.
class ObjBase;
struct FrameJpegStruct;
struct EventResult;

typedef std::vector<std::shared_ptr<ObjBase>> ObjList;
typedef std::unordered_map<int, std::set<std::string>> ObjTagMap;

class AlgEventInterface {
 public:
  typedef boost::shared_ptr<AlgEventInterface> Ptr;

  AlgEventInterface();
  virtual ~AlgEventInterface();

  // Type name, also the name of the event's block in the parameter document.
  virtual std::string eventType() = 0;
  // Writes the event's default block into the "param" object.
  virtual void initEventPrm(Json::Value& param) = 0;
  virtual void initEventProp() = 0;
  virtual int updateEventImpl(const std::shared_ptr<Frame>& frame, const ObjList& objs,
                              const ObjTagMap& tags, const FrameJpegStruct& pics) = 0;
  virtual int setEventPrmImpl(const Json::Value& prm) = 0;
  virtual bool isEventCls(int cls) = 0;
  virtual void triggerImpl(int trigger_id) = 0;

  // Keeps the first area given; later calls change nothing.
  void setArea(const RuleAreaChnMng::Ptr& area);
  // Configures the event from the rule channel's "param" object; 0 when it holds no block for
  // this event, else the result of setEventPrmImpl.
  int setEventPrm(const Json::Value& param);
  // Runs updateEventImpl when the event is configured, has its area and the local time lies in
  // today's schedule; 0 otherwise.
  int updateEvent(const std::shared_ptr<Frame>& frame, const ObjList& objs, const ObjTagMap& tags,
                  const FrameJpegStruct& pics);
  // Queues a trigger id (dropped while the event is not enabled).
  void trigger(int trigger_id);
  // The oldest queued trigger id, or -1.
  int popTrigger();
  // Whether the event masks objects: its area is a masked area and the event is enabled.
  bool checkIsShieldCls(int cls);
  // Rebuilds the effective areas from registered rule channels, skipping unknown ones.
  void UpdateEffectArea(const std::vector<int>& rule_chns);

  // Registers `area` for `rule_chn` in the process-wide table (an empty area removes it).
  static void updateAreaMap(const RuleAreaChnMng::Ptr& area, int rule_chn);
  // Empties the process-wide table.
  static void DestroyStaticSource();

  // A clip of `rect` (pixels) of `src`, aligned to the scaler's 16-pixel grid and scaled into a
  // frame of the clip pool; empty on failure. With `encode`, a JPEG job for it is queued and
  // its buffer stored in `jpeg`.
  static std::shared_ptr<Frame> getClipFrame(const std::shared_ptr<Frame>& src,
                                             const cv::Rect_<int>& rect,
                                             std::shared_ptr<JpegBuffer>& jpeg, bool encode);
  // The same, with the JPEG job sized to the clip and using `quality`.
  static std::shared_ptr<Frame> getClipFrame(const std::shared_ptr<Frame>& src,
                                             const cv::Rect_<int>& rect,
                                             std::shared_ptr<JpegBuffer>& jpeg, int quality,
                                             bool encode);
  // The same with `rect` in fractions of the frame size.
  static std::shared_ptr<Frame> getClipFrame(const std::shared_ptr<Frame>& src,
                                             const cv::Rect_<float>& rect,
                                             std::shared_ptr<JpegBuffer>& jpeg, bool encode);

  // Local time source of the schedule check; tests drive it. Null restores the real clock.
  typedef struct tm (*LocalTimeFn)();
  static void SetLocalTimeSource(LocalTimeFn fn);

  sigslot::signal1<const EventResult> event_result_sig_;

  int rule_chn_ = -1;  // written by the owning parameter set before it configures the event
  bool enabled() const { return enabled_; }
  bool inPeriod() const { return in_period_; }
  const RuleAreaChnMng::Ptr& ruleArea() const { return rule_area_; }
  const std::vector<RuleAreaChnMng::Ptr>& effectAreas() const { return effect_areas_; }
  // A copy of one weekday of the schedule (0 Monday .. 6 Sunday).
  DEPOLYMENT_TIME_DAY deployDay(int day);
  // The real-time results the event collected; the parameter set takes them over.
  std::list<RtResult>& rtResults() { return rt_results_; }

 protected:
  std::vector<RuleAreaChnMng::Ptr> effect_areas_;
  RuleAreaChnMng::Ptr rule_area_;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> in_period_{true};
  std::mutex period_mtx_;   // serialises clearing in_period_
  std::mutex trigger_mtx_;  // guards trigger_list_
  std::list<int> trigger_list_;
  std::list<RtResult> rt_results_;
  // The schedule is replaced on the parameter thread while the execution thread checks it.
  std::mutex schedule_mtx_;  // guards deploy_days_
  DEPOLYMENT_TIME_DAY deploy_days_[kDepolymentDays];

 private:
  static std::shared_ptr<Frame> clipAligned(const std::shared_ptr<Frame>& src, float x, float y,
                                            float w, float h, std::shared_ptr<JpegBuffer>& jpeg,
                                            bool sized_job, int quality, bool encode);
};

// A second event base that only holds an area; kept for callers that need no more.
class SubAlgEventInterface {
 public:
  void setArea(const RuleAreaChnMng::Ptr& area) {
    if (!rule_area_) rule_area_ = area;
  }
  RuleAreaChnMng::Ptr rule_area_;
};

// The process-wide pool of clip frames.
class ClipFrameManager {
 public:
  static std::shared_ptr<ClipFrameManager> instance();
  static void DeleteInstance();

  // A new pool of `count` frames of width x height; true when it exists.
  bool init(const int& width, const int& height, const int& count);
  void UInit();
  // A free pool frame described as width x height; empty when not ready or none is free.
  std::shared_ptr<Frame> popClipFrame(const int& width, const int& height);

  int width = 0;  // largest clip
  int height = 0;
  int count = 0;
  bool ready = false;
  boost::shared_ptr<VBFramePool> pool;

  static std::shared_ptr<ClipFrameManager> ins_;
};

}  // namespace qvas
