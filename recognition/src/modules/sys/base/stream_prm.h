// Parameter set of one rule channel of a stream algorithm: its document with defaults, the
// working values taken from it (rule area, result picture settings), its events by type name
// and its queue of pending triggers; plus the channel's property set and the stream's dynamic
// parameters.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "sys/base/alg_event_interface.h"
#include "sys/base/alg_prm_interface.h"
#include "sys/common/rule_area_chn_mng.h"

namespace qvas {

class StreamAlgInterface;

// Most triggers a rule channel keeps queued; further ones are dropped.
constexpr size_t kStreamPrmMaxTriggers = 13;
// Rule-area coordinates are fractions of the image in units of 1/16384.
constexpr int kRuleCoordShift = 14;

// Width and height of a result-picture code; 1920 x 1080 for unknown codes.
void getResultSizeByCode(int code, int& width, int& height);

class StreamPrm : public StaticPrmInterface {
 public:
  typedef boost::shared_ptr<StreamPrm> Ptr;

  StreamPrm();
  ~StreamPrm() override;

  void uninit() override;
  // Also sizes the rule area to the channel's image and rebuilds its mask.
  bool setCustomInfo(const AlgPrmCustomInfo::Ptr& info) override;
  void initProp() override;
  void initDefaultPrm() override;
  void changeJsonToStruct() override;
  // Runs the events for one frame; false (nothing run) while the rule channel is disabled.
  virtual bool onTrackState(const std::shared_ptr<Frame>& frame, const ObjList& objs,
                            const ObjTagMap& tags, const FrameJpegStruct& pics);
  virtual void onChangeDefaultPrmAndProp(const RULE_TYPE& old_type, const RULE_TYPE& new_type) = 0;

  void trigger(int trigger_type);
  int popTrigger();
  // Moves the events' real-time results into `out`, one per object identifier.
  bool getRtResult(std::list<RtResult>& out);
  AlgEventInterface::Ptr getAlgEvent(const std::string& name);
  // Type names of the events that mask objects of class `cls`.
  std::set<std::string> checkIsShiledCls(int cls);
  RuleAreaChnMng::Ptr getRuleArea() { return rule_area_; }
  int getRuleChn() { return custom_info_ ? custom_info_->rule_chn : -1; }
  void setSteramAlg(const boost::shared_ptr<StreamAlgInterface>& alg) { stream_alg_ = alg; }
  void setColorGray(bool gray) { color_gray_ = gray; }
  bool colorGray() { return color_gray_; }
  int curTrigger() { return 0; }
  std::shared_ptr<Frame> curLargeJpeg() { return std::shared_ptr<Frame>(); }
  std::shared_ptr<Frame> curScaleJpeg() { return std::shared_ptr<Frame>(); }
  void sendScaleJpeg(const std::shared_ptr<Frame>&, int) {}

  int resultWidth() const { return result_width_; }
  int resultHeight() const { return result_height_; }
  int imageQuality() const { return image_quality_; }
  int imageScale() const { return image_scale_; }
  int extendOnBottom() const { return extend_on_bottom_; }
  int extendRows() const { return extend_rows_; }

 protected:
  RuleAreaChnMng::Ptr rule_area_;
  int result_width_ = -1;
  int result_height_ = -1;
  int image_quality_ = 70;
  int image_scale_ = 0;
  int extend_on_bottom_ = 1;  // 0: added rows on top, 1: at the bottom, 2: none
  int extend_rows_ = 0;
  std::mutex trigger_mtx_;  // guards trigger_list_
  std::list<int> trigger_list_;
  std::map<std::string, AlgEventInterface::Ptr> events_;  // filled by the concrete class
  boost::shared_ptr<StreamAlgInterface> stream_alg_;
  bool color_gray_ = false;
};

// Property set of a rule channel: the options and ranges of its parameters under "prop".
class StreamProp : public DynamicPrmInterface {
 public:
  StreamProp();
  void initProp() override;
  void initDefaultPrm() override {}
  void changeJsonToStruct() override {}
};

// Dynamic parameters of a stream algorithm (grey-image mode, face options), in memory only.
class StreamDynamicPrm : public DynamicPrmInterface {
 public:
  StreamDynamicPrm();
  std::string type() override { return "dynamic_prm"; }
  void initDefaultPrm() override;
  void changeJsonToStruct() override;
  AlgPrmInterface::Ptr findSubDynaPrm(const std::string& name);
  bool isColorGray();
  void initDynaPrm() { initSubDynaPrm(); }

 private:
  void initSubDynaPrm();
  std::map<std::string, AlgPrmInterface::Ptr> sub_prms_;
};

}  // namespace qvas
