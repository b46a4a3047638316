// Parameter sets: validation against the property document, merging, answers, and the round
// trip through a real configuration store.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "baseplat_testing/run_argv.h"
#include "prm_test_support.h"
#include "sys/base/alg_json.h"
#include "sys/base/alg_prm_interface.h"

namespace {

using platesense_test::PrmStoreFixture;

Json::Value J(const std::string& text) {
  Json::Value v;
  std::string err;
  EXPECT_TRUE(qvas::JsonParseText(text.data(), text.size(), v, &err)) << text << ": " << err;
  return v;
}

// A rule-channel style set: settings under "param", descriptions under "prop" relative to it.
class RuleStylePrm : public qvas::StaticPrmInterface {
 public:
  explicit RuleStylePrm(const qvas::AlgPrmCustomInfo::Ptr& info) : StaticPrmInterface(info) {}
  std::string type() override { return "plate_rec"; }
  void initDefaultPrm() override {
    alg_prm_ = J(R"({"alg_chn":0,"rule_chn":1,"rule_enable":1,
                     "param":{"result_prm":{"image_quality":70,"image_resolution":10}}})");
  }
  void initProp() override {
    Json::Value& result = alg_prop_["prop"]["result_prm"];
    qvas::AlgPrmHelper::addPropInt(result["image_quality"], 10, 100, 70);
    qvas::AlgPrmHelper::addPropArray(result["image_resolution"], 9,
                                     {{"1280*720", 9}, {"1920*1080", 10}});
    qvas::AlgPrmHelper::addPropDefault(result["image_scale"], 0);
  }
  void changeJsonToStruct() override { ++applied; }
  int applied = 0;
};

qvas::AlgPrmCustomInfo::Ptr Info(int alg_chn, int rule_chn) {
  qvas::AlgPrmCustomInfo::Ptr info(new qvas::AlgPrmCustomInfo);
  info->alg_chn = alg_chn;
  info->rule_chn = rule_chn;
  info->width = 1920;
  info->height = 1080;
  return info;
}

TEST(AlgPrmCheck, RulesOfTheDescription) {
  qvas::InitAlgPrm prm;  // any set will do: checkPrm uses only its arguments
  const Json::Value desc = J(R"({
      "q": {"min": 10, "max": 100, "default": 70},
      "res": {"default": 9, "types": [{"content": "", "type": 9}, {"content": "", "type": 10}]},
      "scale": {"default": 0},
      "half": {"min": 1},
      "plain": 5,
      "obj": {"inner": {"min": 0, "max": 1}}})");
  struct Case {
    const char* value;
    bool accepted;
  } cases[] = {
      {R"({"q": 10})", true},
      {R"({"q": 100})", true},
      {R"({"q": 101})", false},
      {R"({"q": 9})", false},
      {R"({"q": 55.0})", true},
      {R"({"q": "50"})", false},  // a number given as text is not a number
      {R"({"q": true})", false},
      {R"({"q": [50]})", false},
      {R"({"q": 1e20})", false},  // past the integer range, refused rather than thrown
      {R"({"q": null})", false},
      {R"({"res": 10})", true},
      {R"({"res": 11})", false},
      {R"({"res": "10"})", false},
      {R"({"scale": 12345})", true},  // a bare default sets no limit
      {R"({"half": 5})", false},     // a range needs both ends
      {R"({"plain": "x"})", true},   // a description that is not an object checks nothing
      {R"({"unknown": "x", "": 3})", true},
      {R"({"obj": {"inner": 1}})", true},
      {R"({"obj": {"inner": 2}})", false},
      {R"({"q": {"inner": 1}})", true},  // an object against a range: its members are not described
      {R"([1, 2])", false},              // another kind than the description
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prm.checkPrm(J(c.value), desc), c.accepted) << c.value;
  }
  EXPECT_TRUE(prm.checkPrm(J("[1]"), Json::Value()));
  EXPECT_TRUE(prm.checkPrm(J("[1]"), Json::Value(Json::objectValue)));
}

TEST(AlgPrmMerge, ObjectsMergeOtherValuesReplace) {
  qvas::InitAlgPrm prm;
  struct Case {
    const char* src;
    const char* dst;
    const char* merged;
  } cases[] = {
      {R"({"a": {"b": 1}})", R"({"a": {"c": 2}})", R"({"a": {"b": 1, "c": 2}})"},
      {R"({"a": [1]})", R"({"a": [2, 3]})", R"({"a": [1]})"},
      {R"({"a": null, "b": 2})", R"({"a": 5})", R"({"a": 5, "b": 2})"},
      {R"({"a": {"b": 1}})", R"({"a": 7})", R"({"a": {"b": 1}})"},  // the object wins
      {R"({"a": 7})", R"({"a": {"b": 1}})", R"({"a": 7})"},
      {R"("x")", R"({"a": 1})", R"("x")"},
  };
  for (const Case& c : cases) {
    Json::Value dst = J(c.dst);
    EXPECT_TRUE(prm.setJsonToPrm(J(c.src), dst)) << c.src;
    EXPECT_EQ(dst, J(c.merged)) << c.src << " into " << c.dst;
  }
  Json::Value dst = J(R"({"a": 1})");
  EXPECT_FALSE(prm.setJsonToPrm(Json::Value(), dst));
  EXPECT_EQ(dst, J(R"({"a": 1})"));
}

TEST(AlgPrmInit, ChannelIdRangeAndWorkingFields) {
  qvas::SetAlgKvdbClient(cache::KvdbClient::Ptr());
  qvas::InitAlgPrm prm;
  EXPECT_TRUE(prm.init());
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_WARNING);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(prm.setPrm(J(R"({"chnlid": 129})")));
  const std::string log = testing::internal::GetCapturedStdout();
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_ERROR);
  EXPECT_NE(log.find("[WARNING]"), std::string::npos) << log;
  EXPECT_NE(log.find("check prm init_param  err : new value"), std::string::npos) << log;
  EXPECT_TRUE(prm.prmDocument().isNull());
  EXPECT_FALSE(prm.setPrm(J(R"({"chnlid": "12"})")));

  EXPECT_TRUE(prm.setPrm(J(R"({"chnlid": 128, "model_path": "/models", "resolution": "2560*1440",
                                "use_alg_frame_query": false, "alg_type": "plate"})")));
  EXPECT_EQ(prm.model_path, "/models/");
  EXPECT_FALSE(prm.use_alg_frame_query);
  EXPECT_EQ(prm.resolution_type, qvas::QV_RESOLUTION_2560X1440);
  EXPECT_EQ(prm.getCustomInfo()->width, 2560);
  EXPECT_EQ(prm.getCustomInfo()->height, 1440);
  EXPECT_EQ(prm.prmDocument()["alg_type"].asString(), "plate");

  // Members of the wrong kind fall back to their defaults instead of throwing.
  EXPECT_TRUE(prm.setPrm(J(R"({"model_path": 5, "use_alg_frame_query": "no", "resolution": [1],
                                "alg_chn": "zero", "rule_enable": {}})")));
  EXPECT_EQ(prm.model_path, "");
  EXPECT_TRUE(prm.use_alg_frame_query);
  EXPECT_EQ(prm.getCustomInfo()->alg_chn, -1);
  EXPECT_FALSE(prm.getCustomInfo()->rule_enable);
}

TEST(AlgPrmResolution, TableAndFallbacks) {
  struct Case {
    const char* text;
    int width, height, code;
  } cases[] = {
      {"2560*1440", 2560, 1440, 0}, {"1440*2560", 1440, 2560, 1}, {"1920*1080", 1920, 1080, 2},
      {"1080*1920", 1080, 1920, 3}, {"2304*1296", 2304, 1296, 4}, {"1296*2304", 1296, 2304, 5},
      {"2880*1620", 2880, 1620, 9}, {"1620*2880", 1620, 2880, 8}, {"704*576", 704, 576, 10},
      {"576*704", 576, 704, 11},    {"640*360", 640, 360, 12},    {"360*640", 360, 640, 13},
      {"800*600", 800, 600, 77},    {"abc", 1920, 1080, 77},      {"", 1920, 1080, 77},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    qvas::QvResolutionEnum code = static_cast<qvas::QvResolutionEnum>(77);
    EXPECT_TRUE(qvas::getWDRByRsluStr(c.text, w, h, code));
    EXPECT_EQ(w, c.width) << c.text;
    EXPECT_EQ(h, c.height) << c.text;
    EXPECT_EQ(static_cast<int>(code), c.code) << c.text;
  }
}

TEST(AlgPrmHelperTest, PropertyForms) {
  Json::Value v;
  qvas::AlgPrmHelper::addPropArray(v, 1, {{"有效区域", 1}});
  qvas::AlgPrmHelper::addPropArray(v, 9, {{"1280*720", 9}, {"检测区域", 2}});
  EXPECT_EQ(v, J(R"({"default": 9, "types": [{"content": "5pyJ5pWI5Yy65Z+f", "type": 1},
                     {"content": "MTI4MCo3MjA=", "type": 9}, {"content": "5qOA5rWL5Yy65Z+f", "type": 2}]})"));
  Json::Value r;
  qvas::AlgPrmHelper::addPropIntLimite(r, 0, 10, 2, 8);
  EXPECT_EQ(r, J(R"({"min": 0, "max": 10, "default_min": 2, "default_max": 8})"));
}

TEST(AlgPrmCustom, CopiedNotShared) {
  qvas::SetAlgKvdbClient(cache::KvdbClient::Ptr());
  qvas::AlgPrmCustomInfo::Ptr info = Info(2, 3);
  RuleStylePrm prm(info);
  EXPECT_EQ(prm.getCustomInfo(), info);  // the constructor keeps the caller's object
  EXPECT_TRUE(prm.setCustomInfo(info));
  info->rule_chn = 9;
  EXPECT_EQ(prm.getCustomInfo()->rule_chn, 3);
  EXPECT_TRUE(prm.setCustomInfo(qvas::AlgPrmCustomInfo::Ptr()));
  EXPECT_EQ(prm.getCustomInfo()->rule_chn, 3);
  EXPECT_EQ(prm.getKeyName(), "plate_rec_2_3");
}

// ---------------------------------------------------------------------------------------------
// Through a real store.

class AlgPrmStoreTest : public PrmStoreFixture {};

TEST_F(AlgPrmStoreTest, MissingKeyStoresDefaultsAndInitReportsIt) {
  RuleStylePrm prm(Info(0, 1));
  EXPECT_FALSE(prm.init());
  EXPECT_EQ(Stored("plate_rec_0_1"),
            "{\"alg_chn\":0,\"param\":{\"result_prm\":{\"image_quality\":70,"
            "\"image_resolution\":10}},\"rule_chn\":1,\"rule_enable\":1}\n");
  EXPECT_EQ(prm.applied, 1);
  EXPECT_TRUE(prm.getCustomInfo()->rule_enable);

  // The next set with the same channels reads what the first stored.
  RuleStylePrm again(Info(0, 1));
  EXPECT_TRUE(again.init());
}

TEST_F(AlgPrmStoreTest, RangesUnderPropAreEnforcedAndRefusalsNotStored) {
  RuleStylePrm prm(Info(0, 1));
  prm.init();
  const std::string before = Stored("plate_rec_0_1");
  const char* refused[] = {
      R"({"param": {"result_prm": {"image_quality": 101}}})",
      R"({"param": {"result_prm": {"image_quality": "80"}}})",
      R"({"param": {"result_prm": {"image_resolution": 11}}})",
      R"({"param": []})",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(prm.setPrm(J(text))) << text;
    EXPECT_EQ(Stored("plate_rec_0_1"), before) << text;
  }
  EXPECT_EQ(prm.applied, 1);

  EXPECT_TRUE(prm.setPrm(J(R"({"param": {"result_prm": {"image_quality": 80, "image_scale": 3}}})")));
  Json::Value stored = J(Stored("plate_rec_0_1"));
  EXPECT_EQ(stored["param"]["result_prm"]["image_quality"].asInt(), 80);
  EXPECT_EQ(stored["param"]["result_prm"]["image_resolution"].asInt(), 10);  // merged, kept
  EXPECT_EQ(stored["param"]["result_prm"]["image_scale"].asInt(), 3);
}

TEST_F(AlgPrmStoreTest, UnusableStoredTextFallsBackToDefaults) {
  const char* stored_texts[] = {
      "{not json",
      R"({"param": {"result_prm": {"image_quality": 5}}})",  // out of range
      "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
  };
  for (const char* text : stored_texts) {
    ASSERT_TRUE(server_.Client()->Set("plate_rec_0_1", text));
    RuleStylePrm prm(Info(0, 1));
    EXPECT_FALSE(prm.init()) << text;
    EXPECT_EQ(prm.prmDocument()["param"]["result_prm"]["image_quality"].asInt(), 70);
    EXPECT_EQ(J(Stored("plate_rec_0_1"))["param"]["result_prm"]["image_quality"].asInt(), 70);
  }
}

TEST_F(AlgPrmStoreTest, CommentsInStoredTextAreAllowed) {
  ASSERT_TRUE(server_.Client()->Set(
      "plate_rec_0_1", "// edited by hand\n{\"param\": {\"result_prm\": {\"image_quality\": 90}}}"));
  RuleStylePrm prm(Info(0, 1));
  EXPECT_TRUE(prm.init());
  EXPECT_EQ(prm.prmDocument()["param"]["result_prm"]["image_quality"].asInt(), 90);
}

TEST_F(AlgPrmStoreTest, KeyVisibleToKvctlAndRemoved) {
  RuleStylePrm prm(Info(0, 1));
  prm.init();
  ASSERT_TRUE(prm.setPrm(J(R"({"param": {"result_prm": {"image_quality": 55}}})")));
  const std::string kvctl = platesense_test::ProgramDir() + "/kvctl";
  const std::string addr = server_.address().ToString();
  std::string out;
  ASSERT_EQ(baseplat_testing::RunArgv({kvctl, "--addr", addr, "list"}, &out), 0) << kvctl;
  EXPECT_NE(out.find("plate_rec_0_1\n"), std::string::npos) << out;
  ASSERT_EQ(baseplat_testing::RunArgv({kvctl, "--addr", addr, "get", "plate_rec_0_1"}, &out), 0);
  EXPECT_EQ(J(out)["param"]["result_prm"]["image_quality"].asInt(), 55);
  EXPECT_EQ(out.back(), '\n');

  // A value written by another program is what the next set loads.
  ASSERT_EQ(baseplat_testing::RunArgv({kvctl, "--addr", addr, "set", "plate_rec_0_1",
                                       R"({"param":{"result_prm":{"image_quality":60}}})"},
                                      &out),
            0);
  RuleStylePrm reader(Info(0, 1));
  EXPECT_TRUE(reader.init());
  EXPECT_EQ(reader.prmDocument()["param"]["result_prm"]["image_quality"].asInt(), 60);

  prm.remove();
  EXPECT_NE(baseplat_testing::RunArgv({kvctl, "--addr", addr, "get", "plate_rec_0_1"}, &out), 0);
}

TEST_F(AlgPrmStoreTest, GlobalSettings) {
  qvas::GlobalPrm prm;
  EXPECT_FALSE(prm.init());
  EXPECT_EQ(Stored("alg_global_prm"),
            "{\"alg_chn\":-1,\"result_prm\":{\"image_quality\":70,\"image_resolution\":12}}\n");
  int chn = 0, res = 0, quality = 0;
  prm.getImageResult(chn, res, quality);
  EXPECT_EQ(res, 12);
  EXPECT_EQ(quality, 70);

  EXPECT_FALSE(prm.setPrm(J(R"({"result_prm": {"image_resolution": 11}})")));
  EXPECT_FALSE(prm.setPrm(J(R"({"result_prm": {"image_quality": 9}})")));
  EXPECT_TRUE(prm.setPrm(J(R"({"result_prm": {"image_resolution": 9, "alg_chn": 1}})")));
  chn = 0;
  prm.getImageResult(chn, res, quality);
  EXPECT_EQ(res, -1);
  EXPECT_EQ(quality, -1);
  chn = 1;
  prm.getImageResult(chn, res, quality);
  EXPECT_EQ(res, 9);

  const Json::Value prop = prm.getProp("");
  EXPECT_EQ(prop["result_prm"]["image_quality"], J(R"({"min": 10, "max": 100, "default": 70})"));
  EXPECT_EQ(prop["result_prm"]["image_resolution"]["types"].size(), 3u);

  qvas::GlobalPrm reloaded;
  EXPECT_TRUE(reloaded.init());
  EXPECT_EQ(reloaded.image_resolution, 9);
}

struct RuleListener : sigslot::has_slots {
  void OnRules(int chn, std::list<int>& rules) { seen.emplace_back(chn, rules); }
  std::vector<std::pair<int, std::list<int>>> seen;
};

TEST_F(AlgPrmStoreTest, RuleListsFirstEntryWinsAndSignal) {
  qvas::RulesPrm prm;
  EXPECT_FALSE(prm.init());
  RuleListener listener;
  prm.rule_change_sig_.connect(&listener, &RuleListener::OnRules);
  EXPECT_TRUE(prm.setPrm(J(R"({"alg_rules": [
      {"alg_chn": 0, "rules": [{"rule_chn": 0}, {"rule_chn": -1}, {"rule_chn": 1}]},
      {"alg_chn": 0, "rules": [{"rule_chn": 5}]},
      {"alg_chn": -1, "rules": [{"rule_chn": 6}]},
      {"rules": [{"rule_chn": 7}]},
      {"alg_chn": "1", "rules": "x"}]})")));
  EXPECT_EQ(prm.getRuleLst(0), (std::list<int>{0, 1}));
  EXPECT_TRUE(prm.getRuleLst(1).empty());
  ASSERT_EQ(listener.seen.size(), 1u);
  EXPECT_EQ(listener.seen[0].first, 0);
  EXPECT_EQ(listener.seen[0].second, (std::list<int>{0, 1}));

  qvas::RulesPrm reloaded;
  EXPECT_TRUE(reloaded.init());
  EXPECT_EQ(reloaded.getRuleLst(0), (std::list<int>{0, 1}));
}

TEST_F(AlgPrmStoreTest, NamedAnswers) {
  RuleStylePrm prm(Info(0, 1));
  prm.init();
  EXPECT_EQ(prm.getPrm("result_prm"),
            J(R"({"alg_chn": 0, "rule_chn": 1,
                  "param": {"result_prm": {"image_quality": 70, "image_resolution": 10}}})"));
  EXPECT_EQ(prm.getPrm("vehicle_inoutlet_event"), J(R"({"alg_chn": 0, "rule_chn": 1})"));
  EXPECT_EQ(prm.getPrm(""), prm.prmDocument());
  EXPECT_EQ(prm.getProp("result_prm")["image_quality"]["max"].asInt(), 100);
  EXPECT_TRUE(prm.getProp("absent").isNull());
}

TEST_F(AlgPrmStoreTest, StoreDownKeepsValuesInMemory) {
  RuleStylePrm prm(Info(0, 1));
  prm.init();
  server_.Stop();
  EXPECT_TRUE(prm.setPrm(J(R"({"param": {"result_prm": {"image_quality": 42}}})")));
  EXPECT_EQ(prm.prmDocument()["param"]["result_prm"]["image_quality"].asInt(), 42);
}

}  // namespace
