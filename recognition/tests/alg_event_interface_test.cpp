// Rule events: configuration from the parameter document (schedule, effective areas), the
// per-frame gate of enable flag, area and schedule, and the trigger queue.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/timing/debug_log_printer.h"
#include "event_test_support.h"
#include "sys/base/alg_json.h"

namespace {

using platesense_test::DrivenClock;
using platesense_test::NoPictures;
using platesense_test::RecordingEvent;

Json::Value J(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(qvas::JsonParseText(text.data(), text.size(), v, nullptr)) << text;
  return v;
}

// One day entry with one period.
std::string Day(int day, int sh, int sm, int eh, int em) {
  return "{\"day\":" + std::to_string(day) + ",\"period\":[{\"start_time\":{\"hour\":" +
         std::to_string(sh) + ",\"minute\":" + std::to_string(sm) + "},\"end_time\":{\"hour\":" +
         std::to_string(eh) + ",\"minute\":" + std::to_string(em) + "}}]}";
}

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override { event_.setArea(area_); }
  void TearDown() override { qvas::AlgEventInterface::DestroyStaticSource(); }
  int Update() { return event_.updateEvent(nullptr, {}, {}, NoPictures()); }

  DrivenClock clock_;
  qvas::RuleAreaChnMng::Ptr area_{new qvas::RuleAreaChnMng};
  RecordingEvent event_;
};

TEST_F(EventTest, UnconfiguredEventNeitherRunsNorQueues) {
  clock_.Set(3, 12, 0);
  EXPECT_EQ(event_.setEventPrm(J(R"({"other_event": {}})")), 0);
  EXPECT_FALSE(event_.enabled());
  event_.trigger(4);
  EXPECT_EQ(event_.popTrigger(), -1);
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(event_.updates, 0);
  EXPECT_FALSE(event_.inPeriod());
}

TEST_F(EventTest, ScheduleGatesUpdates) {
  // Monday to Sunday: 08:00-09:00, except Wednesday overnight 22:00-06:00 and no Sunday.
  const std::string doc = "{\"test_event\": {\"depolyment_time\": [" + Day(0, 8, 0, 9, 0) + "," +
                          Day(1, 8, 0, 9, 0) + "," + Day(2, 22, 0, 6, 0) + "," + Day(3, 8, 0, 9, 0) +
                          "," + Day(4, 8, 0, 9, 0) + "," + Day(5, 8, 0, 9, 0) + "]}}";
  EXPECT_EQ(event_.setEventPrm(J(doc)), 1);
  EXPECT_TRUE(event_.enabled());
  struct Case {
    int wday, hour, minute;
    bool runs;
  } cases[] = {
      {1, 8, 30, true},  {1, 9, 1, false},  {6, 8, 0, true},   // Monday, Saturday
      {0, 8, 30, false},                                        // Sunday has no period
      {3, 23, 0, true},  {3, 5, 59, true},  {3, 12, 0, false}, // Wednesday overnight
      {4, 8, 30, true},
  };
  for (const Case& c : cases) {
    clock_.Set(c.wday, c.hour, c.minute);
    const int before = event_.updates;
    EXPECT_EQ(Update(), c.runs ? 7 : 0) << c.wday << " " << c.hour << ":" << c.minute;
    EXPECT_EQ(event_.updates, before + (c.runs ? 1 : 0));
    EXPECT_EQ(event_.inPeriod(), c.runs);
  }

  // Without an area the event stays idle.
  RecordingEvent no_area;
  no_area.setEventPrm(J(doc));
  clock_.Set(1, 8, 30);
  EXPECT_EQ(no_area.updateEvent(nullptr, {}, {}, NoPictures()), 0);
  EXPECT_EQ(no_area.updates, 0);
}

TEST_F(EventTest, ScheduleReplacedWhileFramesRun) {
  clock_.Set(1, 8, 30);
  const std::string a = "{\"test_event\": {\"depolyment_time\": [" + Day(0, 8, 0, 9, 0) + "]}}";
  const std::string b = "{\"test_event\": {\"depolyment_time\": [{\"day\": 0}]}}";
  event_.setEventPrm(J(a));
  std::thread frames([this] {
    for (int i = 0; i < 20000; ++i) Update();
  });
  const Json::Value docs[2] = {J(a), J(b)};
  for (int i = 0; i < 20000; ++i) event_.setEventPrm(docs[i % 2]);
  frames.join();
  event_.setEventPrm(docs[0]);
  EXPECT_EQ(Update(), 7);
}

TEST_F(EventTest, ScheduleEntriesAreFiltered) {
  const std::string doc =
      "{\"test_event\": {\"depolyment_time\": [" + Day(0, 8, 0, 9, 0) + "," + Day(7, 1, 0, 2, 0) +
      "," + Day(1, 8, 0, 9, 60) + "," + Day(2, 24, 0, 9, 0) + "," +
      "{\"day\": 3, \"period\": [{\"start_time\": {\"hour\": \"8\", \"minute\": 0}}]}," +
      "{\"day\": 4}," + Day(5, 8, 0, 9, 0) + "," + Day(6, 8, 0, 9, 0) + "]}}";
  event_.setEventPrm(J(doc));
  EXPECT_EQ(event_.deployDay(0).periods.size(), 1u);  // day 7 is skipped, not a day of its own
  EXPECT_EQ(event_.deployDay(1).periods.size(), 0u);  // end minute 60
  EXPECT_EQ(event_.deployDay(2).periods.size(), 0u);  // start hour 24
  EXPECT_EQ(event_.deployDay(3).periods.size(), 0u);  // hour given as text
  EXPECT_EQ(event_.deployDay(4).periods.size(), 0u);  // no "period"
  EXPECT_EQ(event_.deployDay(5).periods.size(), 1u);  // seventh entry
  EXPECT_EQ(event_.deployDay(6).periods.size(), 0u);  // eighth entry is past the limit

  // A later document that does not name a day leaves it alone; one without "period" empties it.
  event_.setEventPrm(J("{\"test_event\": {\"depolyment_time\": [{\"day\": 0}]}}"));
  EXPECT_EQ(event_.deployDay(0).periods.size(), 0u);
  EXPECT_EQ(event_.deployDay(5).periods.size(), 1u);
}

TEST_F(EventTest, EffectiveAreasFromRegisteredChannelsLastFirst) {
  qvas::RuleAreaChnMng::Ptr a3(new qvas::RuleAreaChnMng), a5(new qvas::RuleAreaChnMng);
  qvas::AlgEventInterface::updateAreaMap(a3, 3);
  qvas::AlgEventInterface::updateAreaMap(a5, 5);
  event_.setEventPrm(J(R"({"test_event": {"area_rules": [3, 4, 5]}})"));
  ASSERT_EQ(event_.effectAreas().size(), 2u);
  EXPECT_EQ(event_.effectAreas()[0], a5);
  EXPECT_EQ(event_.effectAreas()[1], a3);

  qvas::AlgEventInterface::updateAreaMap(qvas::RuleAreaChnMng::Ptr(), 5);
  event_.setEventPrm(J(R"({"test_event": {"area_rules": [3, 5]}})"));
  ASSERT_EQ(event_.effectAreas().size(), 1u);
  event_.setEventPrm(J(R"({"test_event": {"area_rules": {"3": 1}}})"));
  EXPECT_TRUE(event_.effectAreas().empty());
  event_.setEventPrm(J(R"({"test_event": {}})"));
  EXPECT_TRUE(event_.effectAreas().empty());
}

TEST_F(EventTest, BlockOrWholeDocumentGoesToTheKind) {
  event_.setEventPrm(J(R"({"test_event": {"is_open": 1}, "result_prm": {}})"));
  EXPECT_EQ(event_.last_prm, J(R"({"is_open": 1})"));
  event_.setEventPrm(J(R"({"test_event": {"is_open": 0}, "return_whole_prm": true})"));
  EXPECT_EQ(event_.last_prm, J(R"({"test_event": {"is_open": 0}, "return_whole_prm": true})"));
}

TEST_F(EventTest, TriggersAreaAndMasking) {
  event_.setEventPrm(J(R"({"test_event": {}})"));
  EXPECT_EQ(event_.popTrigger(), -1);
  event_.trigger(4);
  event_.trigger(9);
  EXPECT_EQ(event_.popTrigger(), 4);
  EXPECT_EQ(event_.popTrigger(), 9);
  EXPECT_EQ(event_.popTrigger(), -1);

  qvas::RuleAreaChnMng::Ptr other(new qvas::RuleAreaChnMng);
  event_.setArea(other);
  EXPECT_EQ(event_.ruleArea(), area_);  // the first area stays

  EXPECT_FALSE(event_.checkIsShieldCls(0));
  qvas::QvPolygon poly{};
  area_->setArea(qvas::RULE_TYPE_SHIELD, poly);
  EXPECT_TRUE(event_.checkIsShieldCls(0));
  RecordingEvent disabled;
  disabled.setArea(area_);
  EXPECT_FALSE(disabled.checkIsShieldCls(0));
}

}  // namespace
