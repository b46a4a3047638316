// A rule event that records what the base hands it, and a driven local clock.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "sys/base/alg_event_interface.h"

namespace platesense_test {

// The pictures record is only passed through by the code under test; any storage will do.
inline const qvas::FrameJpegStruct& NoPictures() {
  static const long long storage[8] = {};
  return *reinterpret_cast<const qvas::FrameJpegStruct*>(storage);
}

class RecordingEvent : public qvas::AlgEventInterface {
 public:
  explicit RecordingEvent(const std::string& type = "test_event") : type_(type) {}
  std::string eventType() override { return type_; }
  void initEventPrm(Json::Value& param) override { param[type_]["is_open"] = 1; }
  void initEventProp() override {}
  int updateEventImpl(const std::shared_ptr<qvas::Frame>&, const qvas::ObjList&,
                      const qvas::ObjTagMap&, const qvas::FrameJpegStruct&) override {
    ++updates;
    return 7;
  }
  int setEventPrmImpl(const Json::Value& prm) override {
    last_prm = prm;
    return 1;
  }
  bool isEventCls(int) override { return true; }
  void triggerImpl(int) override {}

  int updates = 0;
  Json::Value last_prm;

 private:
  std::string type_;
};

// Local time the events see while a DrivenClock lives.
class DrivenClock {
 public:
  DrivenClock() { qvas::AlgEventInterface::SetLocalTimeSource(&Now); }
  ~DrivenClock() { qvas::AlgEventInterface::SetLocalTimeSource(nullptr); }
  // tm_wday: 0 Sunday .. 6 Saturday, as the C library counts.
  void Set(int wday, int hour, int minute) {
    now_ = {};
    now_.tm_wday = wday;
    now_.tm_hour = hour;
    now_.tm_min = minute;
  }

 private:
  static struct tm Now() { return now_; }
  static inline struct tm now_ = {};
};

}  // namespace platesense_test
