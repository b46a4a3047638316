// Rule-channel parameter sets: defaults, validation, the rule area and result settings they
// apply, the trigger queue, real-time results, properties and the dynamic parameters.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "event_test_support.h"
#include "prm_test_support.h"
#include "qves/base64.h"
#include "sys/base/alg_json.h"
#include "sys/base/dyn_object_factory.h"
#include "sys/base/stream_prm.h"

namespace qvas {

// The rule-channel set and property set of a test algorithm "test_rule".
class TestRuleProp : public StreamProp {
 public:
  std::string type() override { return "test_rule"; }
};
QVAS_REGISTER_DYN_OBJECT(alg_prop_map_, "test_rule", AlgPrmInterface, TestRuleProp);

class TestRulePrm : public StreamPrm {
 public:
  TestRulePrm() {
    a_.reset(new platesense_test::RecordingEvent("a_event"));
    b_.reset(new platesense_test::RecordingEvent("b_event"));
    events_["a_event"] = a_;
    events_["b_event"] = b_;
  }
  std::string type() override { return "test_rule"; }
  void initDefaultPrm() override {
    for (auto& e : events_) e.second->initEventPrm(alg_prm_["param"]);
    StreamPrm::initDefaultPrm();
  }
  void onChangeDefaultPrmAndProp(const RULE_TYPE& from, const RULE_TYPE& to) override {
    changes.emplace_back(from, to);
  }
  std::vector<std::pair<RULE_TYPE, RULE_TYPE>> changes;
  boost::shared_ptr<platesense_test::RecordingEvent> a_, b_;
};

}  // namespace qvas

namespace {

using platesense_test::NoPictures;

Json::Value J(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(qvas::JsonParseText(text.data(), text.size(), v, nullptr)) << text;
  return v;
}

qvas::AlgPrmCustomInfo::Ptr Info(int alg_chn, int rule_chn, int w, int h) {
  qvas::AlgPrmCustomInfo::Ptr info(new qvas::AlgPrmCustomInfo);
  info->alg_chn = alg_chn;
  info->rule_chn = rule_chn;
  info->width = w;
  info->height = h;
  info->rule_enable = true;
  return info;
}

class StreamPrmTest : public platesense_test::PrmStoreFixture {
 protected:
  boost::shared_ptr<qvas::TestRulePrm> Make(int w = 1920, int h = 1080) {
    boost::shared_ptr<qvas::TestRulePrm> prm(new qvas::TestRulePrm);
    prm->setCustomInfo(Info(0, 1, w, h));
    prm->init();
    return prm;
  }
  std::vector<qvas::QvPoint> Points(qvas::StreamPrm& prm) {
    const qvas::QvPolygon* poly = prm.getRuleArea()->getArea();
    return std::vector<qvas::QvPoint>(poly->points, poly->points + poly->num);
  }
};

TEST_F(StreamPrmTest, DefaultsStoredAndApplied) {
  auto prm = Make();
  const Json::Value stored = J(Stored("test_rule_0_1"));
  EXPECT_EQ(stored["alg_chn"].asInt(), 0);
  EXPECT_EQ(stored["rule_chn"].asInt(), 1);
  EXPECT_EQ(stored["rule_enable"].asInt(), 1);
  const Json::Value& param = stored["param"];
  EXPECT_EQ(param["rule_area_prm"]["area"],
            J(R"({"point_num": 4, "points": [{"x": 0, "y": 0}, {"x": 16375, "y": 0},
                  {"x": 16375, "y": 16368}, {"x": 0, "y": 16368}]})"));
  EXPECT_EQ(param["result_prm"]["image_resolution"].asInt(), 10);
  EXPECT_EQ(param["result_prm"]["extend_on_bottom"].asInt(), 1);
  for (const char* block : {"a_event", "b_event", "result_prm", "rule_area_prm"}) {
    const Json::Value& days = param[block]["depolyment_time"];
    ASSERT_EQ(days.size(), 7u) << block;
    EXPECT_EQ(days[6], J(R"({"day": 6, "period": [{"start_time": {"hour": 0, "minute": 0},
                                                  "end_time": {"hour": 23, "minute": 59}}]})"));
  }

  EXPECT_EQ(prm->resultWidth(), 1920);
  EXPECT_EQ(prm->resultHeight(), 1080);
  EXPECT_EQ(prm->extendOnBottom(), 1);
  EXPECT_EQ(Points(*prm), (std::vector<qvas::QvPoint>{{0, 0}, {1918, 0}, {1918, 1078}, {0, 1078}}));
  EXPECT_TRUE(prm->getRuleArea()->isInArea(cv::Point_<float>(0.99f, 0.99f)));
  EXPECT_TRUE(prm->getRuleArea()->enabled_);
  // The first application turns the new area (kind 0) into a detection area, once.
  ASSERT_EQ(prm->changes.size(), 1u);
  EXPECT_EQ(prm->changes[0].first, qvas::RULE_TYPE_DEFAULT);
  EXPECT_EQ(prm->changes[0].second, qvas::RULE_TYPE_DETECT);
  // Every event got the channel, the area and its block.
  EXPECT_TRUE(prm->a_->enabled());
  EXPECT_EQ(prm->a_->ruleArea(), prm->getRuleArea());
  EXPECT_EQ(prm->a_->rule_chn_, 1);
  EXPECT_EQ(prm->a_->last_prm["is_open"].asInt(), 1);

  // A 2560 x 1440 channel gets the larger default picture.
  boost::shared_ptr<qvas::TestRulePrm> big(new qvas::TestRulePrm);
  big->setCustomInfo(Info(1, 0, 2560, 1440));
  big->init();
  EXPECT_EQ(J(Stored("test_rule_1_0"))["param"]["result_prm"]["image_resolution"].asInt(), 11);
  EXPECT_EQ(big->resultWidth(), 2304);
}

TEST_F(StreamPrmTest, PolygonPointsConvertFromFractions) {
  auto prm = Make();
  struct Case {
    const char* area;
    std::vector<qvas::QvPoint> pixels;
  } cases[] = {
      {R"({"point_num": 3, "points": [{"x": 16384, "y": 16384}, {"x": 8191, "y": 8191}, {"x": 1, "y": 1}]})",
       {{1920, 1080}, {960, 540}, {0, 0}}},
      {R"({"point_num": 5, "points": [{"x": 16384, "y": 0}, {"x": 16384, "y": 16384}, {"x": 0, "y": 16384}]})",
       {{1920, 0}, {1920, 1080}, {0, 1080}, {0, 0}, {0, 0}}},
      {R"({"point_num": 3, "points": []})", {{0, 0}, {0, 0}, {0, 0}}},
      {R"({"point_num": 2, "points": [{"x": "9", "y": 1e30}, {"x": -16384, "y": 99999999}]})",
       {{0, 0}, {-1920, 6591796}}},  // bad numbers read as 0; no 32-bit overflow
      {R"({"point_num": -3, "points": [{"x": 1, "y": 1}]})", {}},
  };
  for (const Case& c : cases) {
    Json::Value doc(Json::objectValue);
    doc["param"]["rule_area_prm"]["area"] = J(c.area);
    // Arrays are replaced whole, so each case starts from its own points.
    ASSERT_TRUE(prm->setPrm(doc)) << c.area;
    EXPECT_EQ(Points(*prm), c.pixels) << c.area;
  }
  Json::Value many(Json::objectValue);
  many["point_num"] = 20;
  for (int i = 0; i < 20; ++i) {
    Json::Value p;
    p["x"] = i * 512;
    p["y"] = 0;
    many["points"].append(p);
  }
  Json::Value doc;
  doc["param"]["rule_area_prm"]["area"] = many;
  ASSERT_TRUE(prm->setPrm(doc));
  const std::vector<qvas::QvPoint> pts = Points(*prm);
  ASSERT_EQ(pts.size(), 16u);
  EXPECT_EQ(pts[15].x, (15 * 512 * 1920 + 8192) >> 14 & ~1);
  EXPECT_EQ(prm->changes.size(), 1u);  // the kind stayed a detection area
}

TEST_F(StreamPrmTest, ValidationAndMergeThroughTheStore) {
  auto prm = Make();
  const std::string before = Stored("test_rule_0_1");
  const char* refused[] = {
      R"({"param": {"result_prm": {"image_quality": 101}}})",
      R"({"param": {"result_prm": {"image_quality": "90"}}})",
      R"({"param": {"result_prm": {"image_resolution": 11}}})",  // not offered on 1920 x 1080
      R"({"param": {"rule_area_prm": {"rule_type": 3}}})",
      R"({"param": 5})",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(prm->setPrm(J(text))) << text;
    EXPECT_EQ(Stored("test_rule_0_1"), before) << text;
  }
  EXPECT_EQ(prm->imageQuality(), 70);

  // rule_type 4 is a valid option, yet the area stays a detection area.
  ASSERT_TRUE(prm->setPrm(J(R"({"param": {"rule_area_prm": {"rule_type": 4},
                                          "result_prm": {"image_quality": 85, "image_resolution": 9}}})")));
  EXPECT_EQ(prm->getRuleArea()->type(), qvas::RULE_TYPE_DETECT);
  EXPECT_EQ(prm->imageQuality(), 85);
  EXPECT_EQ(prm->resultWidth(), 1280);
  EXPECT_EQ(prm->extendOnBottom(), 1);  // not named: the stored 1 stays
  const Json::Value stored = J(Stored("test_rule_0_1"));
  EXPECT_EQ(stored["param"]["result_prm"]["image_quality"].asInt(), 85);
  EXPECT_EQ(stored["param"]["rule_area_prm"]["area"]["point_num"].asInt(), 4);

  // A new set on the same channels starts from what was stored.
  auto again = Make();
  EXPECT_EQ(again->imageQuality(), 85);

  // rule_enable 0 reaches both the custom information and the area.
  ASSERT_TRUE(prm->setPrm(J(R"({"rule_enable": 0})")));
  EXPECT_FALSE(prm->getCustomInfo()->rule_enable);
  EXPECT_FALSE(prm->getRuleArea()->enabled_);
}

TEST_F(StreamPrmTest, ResultSizes) {
  struct Case {
    int code, w, h;
  } cases[] = {{7, 640, 360},     {8, 704, 576},     {9, 1280, 720},   {10, 1920, 1080},
               {11, 2304, 1296},  {12, 2560, 1440},  {13, 2560, 1920}, {14, 2688, 1512},
               {15, 2880, 1620},  {16, 3840, 2160},  {3, 1920, 1080},  {17, 1920, 1080}};
  for (const Case& c : cases) {
    int w = 0, h = 0;
    qvas::getResultSizeByCode(c.code, w, h);
    EXPECT_EQ(w, c.w) << c.code;
    EXPECT_EQ(h, c.h) << c.code;
  }
  // On a 2560 x 1920 sensor code 13 is offered and applied.
  auto prm = Make(2560, 1920);
  ASSERT_TRUE(prm->setPrm(J(R"({"param": {"result_prm": {"image_resolution": 13}}})")));
  EXPECT_EQ(prm->resultWidth(), 2560);
  EXPECT_EQ(prm->resultHeight(), 1920);
  EXPECT_FALSE(prm->setPrm(J(R"({"param": {"result_prm": {"image_resolution": 14}}})")));
}

TEST_F(StreamPrmTest, MissingSectionsStopEarly) {
  auto prm = Make();
  // A document without a result section keeps the result settings, but the area is applied.
  ASSERT_TRUE(prm->setPrm(J(R"({"param": {"result_prm": {"image_quality": 60}}})")));
  boost::shared_ptr<qvas::TestRulePrm> fresh(new qvas::TestRulePrm);
  fresh->setCustomInfo(Info(5, 5, 1920, 1080));
  EXPECT_EQ(fresh->resultWidth(), -1);
  EXPECT_EQ(fresh->getRuleArea()->maskWidth(), 256);
  fresh->changeJsonToStruct();  // empty document: nothing applied
  EXPECT_EQ(fresh->resultWidth(), -1);
  EXPECT_TRUE(fresh->changes.empty());
}

TEST_F(StreamPrmTest, TriggerQueueAndDisabledChannel) {
  auto prm = Make();
  for (int i = 0; i < 14; ++i) prm->trigger(100 + i);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(prm->popTrigger(), 100 + i);
  EXPECT_EQ(prm->popTrigger(), -1);

  platesense_test::DrivenClock clock;
  clock.Set(2, 10, 0);
  prm->trigger(4);
  prm->trigger(9);
  ASSERT_TRUE(prm->setPrm(J(R"({"rule_enable": 0})")));
  EXPECT_FALSE(prm->onTrackState(nullptr, {}, {}, NoPictures()));
  EXPECT_EQ(prm->a_->popTrigger(), -1);  // nothing consumed while disabled
  EXPECT_EQ(prm->a_->updates, 0);

  ASSERT_TRUE(prm->setPrm(J(R"({"rule_enable": 1})")));
  EXPECT_TRUE(prm->onTrackState(nullptr, {}, {}, NoPictures()));
  EXPECT_EQ(prm->a_->popTrigger(), 4);  // one per frame
  EXPECT_EQ(prm->b_->popTrigger(), 4);
  EXPECT_EQ(prm->a_->popTrigger(), -1);
  EXPECT_TRUE(prm->onTrackState(nullptr, {}, {}, NoPictures()));
  EXPECT_EQ(prm->a_->popTrigger(), 9);
  EXPECT_EQ(prm->a_->updates, 2);
  EXPECT_EQ(prm->b_->updates, 2);
}

TEST_F(StreamPrmTest, RealTimeResultsOncePerObject) {
  auto prm = Make();
  qvas::RtResult r;
  r.id = 1;
  r.score = 0.5f;
  prm->a_->rtResults().push_back(r);
  r.id = 2;
  prm->a_->rtResults().push_back(r);
  r.id = 1;
  r.score = 0.9f;
  prm->b_->rtResults().push_back(r);
  std::list<qvas::RtResult> out;
  out.push_back(r);
  EXPECT_TRUE(prm->getRtResult(out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out.front().id, 1);
  EXPECT_FLOAT_EQ(out.front().score, 0.5f);  // "a_event" sorts first
  EXPECT_TRUE(prm->a_->rtResults().empty());
  EXPECT_TRUE(prm->b_->rtResults().empty());
  EXPECT_TRUE(prm->getRtResult(out));
  EXPECT_TRUE(out.empty());
}

TEST_F(StreamPrmTest, EventsByNameAndMasking) {
  auto prm = Make();
  EXPECT_EQ(prm->getAlgEvent("b_event"), prm->b_);
  EXPECT_FALSE(prm->getAlgEvent("c_event"));
  EXPECT_TRUE(prm->checkIsShiledCls(0).empty());
  qvas::QvPolygon poly{};
  prm->getRuleArea()->setArea(qvas::RULE_TYPE_SHIELD, poly);
  EXPECT_EQ(prm->checkIsShiledCls(3), (std::set<std::string>{"a_event", "b_event"}));
  prm->uninit();
  EXPECT_FALSE(prm->getRuleArea());
  EXPECT_FALSE(prm->getAlgEvent("a_event"));
  prm->changeJsonToStruct();  // safe after release
}

TEST_F(StreamPrmTest, PropertyDocument) {
  auto prm = Make();
  const Json::Value prop = prm->getProp("");
  const Json::Value& types = prop["rule_area_prm"]["rule_type"]["types"];
  ASSERT_EQ(types.size(), 5u);
  EXPECT_EQ(types[1], J(R"({"content": "5qOA5rWL5Yy65Z+f", "type": 1})"));  // detection area
  EXPECT_EQ(prop["result_prm"]["image_quality"], J(R"({"min": 10, "max": 100, "default": 70})"));
  EXPECT_EQ(prop["result_prm"]["image_scale"], J(R"({"default": 0})"));
  EXPECT_EQ(prop["result_prm"]["image_resolution"]["default"].asInt(), 9);

  struct Case {
    int w, h, def;
    std::vector<int> codes;
    const char* last_text;
  } cases[] = {
      {1920, 1080, 9, {7, 8, 9, 10}, "1920*1080"},
      {1080, 1920, 9, {7, 8, 9, 10}, "1080*1920"},
      {2304, 1296, 10, {7, 8, 9, 10, 11}, "2304*1296"},
      {1440, 2560, 10, {7, 8, 9, 10, 11, 12}, "1440*2560"},
      {2560, 1920, 10, {7, 8, 9, 10, 11, 12, 13}, "2560*1920"},
      {2880, 1620, 15, {7, 8, 9, 10, 11, 12, 14, 15}, "2880*1620"},
      {2160, 3840, 10, {7, 8, 9, 10, 11, 12, 14, 15, 16}, "2160*3840"},
  };
  for (const Case& c : cases) {
    qvas::TestRuleProp p;
    p.setCustomInfo(Info(0, 0, c.w, c.h));
    p.init();
    const Json::Value res = p.getProp("result_prm")["image_resolution"];
    EXPECT_EQ(res["default"].asInt(), c.def) << c.w << "x" << c.h;
    std::vector<int> codes;
    for (const Json::Value& t : res["types"]) codes.push_back(t["type"].asInt());
    EXPECT_EQ(codes, c.codes) << c.w << "x" << c.h;
    const Json::Value& last = res["types"][res["types"].size() - 1];
    EXPECT_EQ(last["content"].asString(), qves::Base64::Encode(c.last_text));
  }
  // An unlisted sensor offers no options, and its pictures are not limited.
  auto odd = Make(1000, 700);
  EXPECT_FALSE(odd->getProp("result_prm")["image_resolution"].isMember("types"));
  EXPECT_TRUE(odd->setPrm(J(R"({"param": {"result_prm": {"image_resolution": 12}}})")));
}

TEST(StreamDynamicPrmTest, GreyFlagAndUnknownMembers) {
  qvas::SetAlgKvdbClient(cache::KvdbClient::Ptr());
  qvas::StreamDynamicPrm prm;
  EXPECT_TRUE(prm.init());
  EXPECT_EQ(prm.type(), "dynamic_prm");
  EXPECT_FALSE(prm.isColorGray());
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_WARNING);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(prm.setPrm(J(R"({"is_color_gray": 2})")));
  prm.initDynaPrm();
  const std::string log = testing::internal::GetCapturedStdout();
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_ERROR);
  EXPECT_TRUE(prm.isColorGray());
  EXPECT_NE(log.find("find sub dyna prm err"), std::string::npos) << log;
  EXPECT_NE(log.find("initSubDynaPrm"), std::string::npos) << log;
  EXPECT_FALSE(prm.findSubDynaPrm("face_recog_prm"));
  EXPECT_EQ(prm.prmDocument()["face_recog_prm"]["feature_storage_num"].asInt(), 0);
  EXPECT_TRUE(prm.setPrm(J(R"({"is_color_gray": "yes"})")));
  EXPECT_FALSE(prm.isColorGray());
}

}  // namespace
