// Detectors over replay models whose tensors encode chosen boxes: the nodes they make (kinds,
// pixel boxes, confidences, key points, real/fake verdicts), their filters and their inputs.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "common/frame/frame.h"
#include "common/timing/debug_log_printer.h"
#include "graph_fixture.h"
#include "mi_ipu_testing/image_builder.h"
#include "mi_testing/domain_environment.h"
#include "perception/detection/lib/detect_f_baseline_mbv2_0_5_60_ws.h"
#include "perception/detection/lib/detect_interface.h"
#include "perception/detection/lib/detect_j_lite_fake_obj_zbm.h"
#include "perception/detection/lib/detect_f_baseline_mbv2_0_5_60_ws.h"
#include "perception/detection/lib/mini_det_align.h"
#include "track/lib/object_pool.h"

namespace {

using runner_test::L;
using runner_test::Layer;
using runner_test::Normal;
using runner_test::Q;

// Model input 64 x 64; a 2 x 2 map with one 32 x 32 prior per cell: prior p is centred at
// (0.25 + 0.5 (p % 2), 0.25 + 0.5 (p / 2)), half the input wide and high.
constexpr int kNet = 64, kPriors = 4, kClasses = 7, kBackground = 4;
constexpr float kVar[4] = {0.1f, 0.1f, 0.2f, 0.2f};

struct Box {
  float x0, y0, x1, y1;
};

struct Row {
  int prior;
  int label;
  float score;
  Box box;
};

// A box whose corners land a quarter pixel into pixels (x1, y1) and (x2, y2) of a 640 x 320 frame,
// so truncation and rounding both give those pixels.
Box PB(float x1, float y1, float x2, float y2) {
  return {(x1 + 0.25f) / 640, (y1 + 0.25f) / 320, (x2 + 0.25f) / 640, (y2 + 0.25f) / 320};
}

float Cx(int p) { return 0.25f + 0.5f * float(p % 2); }
float Cy(int p) { return 0.25f + 0.5f * float(p / 2); }

// The tensors of one head: loc, conf (probabilities), pts (the box corners tl, tr, bl, br), and
// for the anti-fake layout also obj, sub and af.
std::vector<std::vector<float>> Tensors(const std::vector<Row>& rows, bool antifake) {
  std::vector<float> loc(kPriors * 4, 0.f), conf(kPriors * kClasses, 0.f), pts(kPriors * 8, 0.f);
  for (int p = 0; p < kPriors; ++p) conf[size_t(p * kClasses + kBackground)] = 1.f;
  for (const Row& r : rows) {
    const Box& b = r.box;
    float* l = &loc[size_t(r.prior * 4)];
    l[0] = ((b.x0 + b.x1) / 2 - Cx(r.prior)) / 0.5f / kVar[0];
    l[1] = ((b.y0 + b.y1) / 2 - Cy(r.prior)) / 0.5f / kVar[1];
    l[2] = std::log((b.x1 - b.x0) / 0.5f) / kVar[2];
    l[3] = std::log((b.y1 - b.y0) / 0.5f) / kVar[3];
    conf[size_t(r.prior * kClasses + kBackground)] = 0.f;
    conf[size_t(r.prior * kClasses + r.label)] = r.score;
    for (int k = 0; k < 4; ++k) {
      pts[size_t(r.prior * 8 + 2 * k)] = (((k % 2) ? b.x1 : b.x0) - Cx(r.prior)) / 0.5f;
      pts[size_t(r.prior * 8 + 2 * k + 1)] = (((k / 2) ? b.y1 : b.y0) - Cy(r.prior)) / 0.5f;
    }
  }
  if (!antifake) return {loc, conf, pts};
  std::vector<float> obj(kPriors, 1.f), sub(kPriors * 2, 0.f), af(kPriors * 2, 0.f);
  for (const Row& r : rows) sub[size_t(r.prior * 2 + 1)] = 1.f, af[size_t(r.prior * 2)] = 0.5f;
  return {loc, conf, pts, obj, sub, af};
}

std::string DetParam(int keep = 100) {
  return "\"num_classes\":" + std::to_string(kClasses) + ",\"share_location\":true,\"background_label_id\":" +
         std::to_string(kBackground) +
         ",\"nms_threshold\":0.45,\"nms_top_k\":100,\"code_type\":1,\"keep_top_k\":" + std::to_string(keep) +
         ",\"confidence_threshold\":0.05,\"variance_encoded_in_target\":false,\"use_soft_nms\":false";
}

// Output definitions and description layers of one head named `top` of the given layer type.
void AddHead(const std::string& top, const std::string& type, int first_output,
             std::vector<mi_ipu_testing::OutDef>* outs, std::vector<std::string>* layers) {
  const bool af = type == "detectionObjPointSubclsAntifakeOutput";
  std::vector<std::pair<std::string, int>> t = {{"loc", 4}, {"conf", kClasses}, {"pts", 8}};
  if (af) t.insert(t.end(), {{"obj", 1}, {"sub", 2}, {"af", 2}});
  for (size_t i = 0; i < t.size(); ++i) {
    const std::string n = top + "_" + t[i].first;
    outs->push_back({n, {1, kPriors * t[i].second, 1, 1}});
    layers->push_back(Normal(n, {1, kPriors * t[i].second, 1, 1}, first_output + int(i)));
  }
  std::vector<std::string> bottoms;
  if (type == "detectionOutput") bottoms = {top + "_loc", top + "_conf", "prior"};
  else if (af) bottoms = {top + "_loc", top + "_conf", top + "_obj", top + "_pts", "prior", top + "_sub", top + "_af"};
  else bottoms = {top + "_loc", top + "_conf", top + "_pts", "prior"};
  layers->push_back(Layer(top, type, bottoms, DetParam() + (af ? ",\"num_subclasses\":2" : "")));
}

class Detector : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/detector_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
    ObjectPool<qvas::PBase>::Instance().Init(100, 50, 2000);
    qvas::SetDebugPrintLevel(qvas::LP_LEVEL_DEBUG);  // the tests read the detectors' log lines
  }
  void TearDown() override {
    det_.reset();
    std::string cmd = "rm -rf " + dir_;
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
  }

  // Writes model `name` with heads (top name, layer type, rows); the first head is the last layer.
  void WriteModel(const std::string& name, const std::vector<std::tuple<std::string, std::string, std::vector<Row>>>& heads) {
    std::vector<mi_ipu_testing::OutDef> outs;
    std::vector<std::string> layers, tail;
    std::vector<std::vector<float>> frame;
    layers.push_back(Normal("fm", {1, 8, 2, 2}, -1));
    layers.push_back(Normal("data", {1, 3, kNet, kNet}, -1));
    layers.push_back(Layer("prior", "priorbox", {"fm", "data"},
                           "\"min_size\":" + L({"32.0"}) + ",\"max_size\":[],\"aspect_ratio\":[],\"flip\":false,"
                           "\"clip\":false,\"use_default_aspect_ratio\":true,\"variance\":" +
                               L({"0.1", "0.1", "0.2", "0.2"}) + ",\"offset\":0.5,\"static_data\":0"));
    for (size_t h = heads.size(); h-- > 0;) {
      const auto& [top, type, rows] = heads[h];
      std::vector<std::string> head_layers;
      AddHead(top, type, int(outs.size()), &outs, &head_layers);
      for (auto& t : Tensors(rows, type == "detectionObjPointSubclsAntifakeOutput")) frame.push_back(t);
      layers.insert(layers.end(), head_layers.begin(), head_layers.end());
    }
    Write(name + ".img", mi_ipu_testing::ReplayImage(kNet, kNet, outs, {frame}));
    Write(name + ".json", L(layers));
  }
  void Write(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ + "/" + file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  }
  void Write(const std::string& file, const std::string& text) { std::ofstream(dir_ + "/" + file) << text; }

  std::shared_ptr<qvas::Frame> NewFrame(int w = 640, int h = 320) {
    auto f = qvas::Frame::InitAutoHwFrame(w, h, qvas::FRAME_TYPE_YUV420SP, 1234, 16, 0);
    EXPECT_TRUE(f);
    return f;
  }
  bool Make(qvas::detector_type kind) {
    det_ = qvas::detector_atom_base::InitDetector(dir_, kind, cv::Size());
    return bool(det_);
  }
  std::string Predict(const std::shared_ptr<qvas::Frame>& f, bool* ok, int frn = 7) {
    testing::internal::CaptureStdout();
    *ok = det_->predict(f, frn);
    return testing::internal::GetCapturedStdout();
  }

  std::string dir_;
  std::shared_ptr<qvas::detector_atom_base> det_;
};

const char* kMain = "zbm_j_lite_fake_448x256_20230620_v29";

TEST_F(Detector, MainDetectorMarksFakePlatesAndDropsFakePlateObjects) {
  WriteModel(kMain, {{"detection_out", "detectionPointOutput",
                      {{0, 6, 0.9f, PB(32, 16, 352, 176)},
                       {1, 0, 0.8f, PB(64, 32, 192, 64)},       // inside the fake-plate object
                       {3, 0, 0.7f, PB(384, 192, 576, 224)},    // elsewhere: real
                       {2, 5, 0.1f, PB(64, 224, 192, 256)}}}});  // label 5: fake, low score kept
  ASSERT_TRUE(Make(qvas::DETECTOR_J_LITE_FAKE_OBJ));
  bool ok;
  const std::string log = Predict(NewFrame(), &ok);
  ASSERT_TRUE(ok) << log;
  ASSERT_EQ(det_->results_.size(), 3u) << log;
  struct Want {
    cv::Rect pos;
    int conf, is_real;
  } want[] = {{{64, 32, 129, 33}, 80, 0}, {{384, 192, 193, 33}, 70, 1}, {{64, 224, 129, 33}, 10, 0}};
  for (size_t i = 0; i < 3; ++i) {
    const qvas::PBase& n = *det_->results_[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(n.type, qvas::car_plate);
    EXPECT_EQ(n.pos, want[i].pos);
    EXPECT_EQ(n.conf, want[i].conf);
    EXPECT_EQ(n.is_real, want[i].is_real);
    EXPECT_EQ(n.ts, 1234u);
    EXPECT_EQ(n.frn, 7);
    ASSERT_EQ(n.chassis.size(), 4u);
    EXPECT_EQ(n.chassis[0], want[i].pos.tl());
    EXPECT_EQ(n.chassis[3], cv::Point(want[i].pos.x + want[i].pos.width - 1, want[i].pos.y + want[i].pos.height - 1));
  }
  EXPECT_NE(log.find("car_plate:3 car_fake_plate_obj:1 "), std::string::npos) << log;
}

TEST_F(Detector, BasePredictionScoresLabelsAndClamping) {
  // Kind 2 reads 15-float rows but has no key-point labels; kind 8 reads 7-float rows.
  WriteModel("jk_retina_v34", {{"detection_out", "detectionPointOutput",
                                {{0, 0, 0.2f, {-0.2f, PB(0, 32, 192, 64).y0, PB(0, 32, 192, 64).x1,
                                               PB(0, 32, 192, 64).y1}},      // label 0 kept at any score
                                 {1, 1, 0.2f, PB(384, 32, 576, 128)},        // label 1 under 0.5: dropped
                                 {2, 3, 0.9f, {PB(64, 192, 256, 0).x0, PB(64, 192, 256, 0).y0,
                                               PB(64, 192, 256, 0).x1, 1.3f}},  // clamped to the frame
                                 {3, 6, 0.9f, PB(384, 192, 576, 288)}}}});     // label 6 unmapped
  ASSERT_TRUE(Make(qvas::DETECTOR_JN_RETINA_ZBM));
  bool ok;
  const std::string log = Predict(NewFrame(), &ok);
  ASSERT_TRUE(ok) << log;
  ASSERT_EQ(det_->results_.size(), 2u) << log;
  EXPECT_EQ(det_->results_[0]->type, qvas::car_plate);
  EXPECT_EQ(det_->results_[0]->pos, cv::Rect(0, 32, 193, 33));
  EXPECT_EQ(det_->results_[0]->conf, 20);
  EXPECT_TRUE(det_->results_[0]->chassis.empty());
  EXPECT_EQ(det_->results_[0]->is_real, 255);
  EXPECT_EQ(det_->results_[1]->type, qvas::car_body);
  EXPECT_EQ(det_->results_[1]->pos, cv::Rect(64, 192, 193, 128));
  EXPECT_EQ(det_->id2Prop(6), qvas::unknow_prop);

  WriteModel("zbm_j_non_vehicle_448x256_20230913_v2",
             {{"detection_out", "detectionOutput",
               {{0, 1, 0.9f, PB(64, 32, 192, 96)}, {1, 0, 0.9f, {384.25f / 640, PB(0, 32, 0, 96).y0, 384.75f / 640,
                                                                 PB(0, 32, 0, 96).y1}}}}});
  ASSERT_TRUE(Make(qvas::DETECTOR_J_NON_MOTOR));
  const std::string log8 = Predict(NewFrame(), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(det_->results_.size(), 1u);  // the one-column box is an error rect
  EXPECT_EQ(det_->results_[0]->type, qvas::non_vehicle);
  EXPECT_TRUE(det_->results_[0]->chassis.empty());
  EXPECT_NE(log8.find("current det_result rect is error rect(384, 384, 32, 96)"), std::string::npos) << log8;
}

TEST_F(Detector, AttachedModelInputServesOnePrediction) {
  WriteModel(kMain, {{"detection_out", "detectionPointOutput", {{0, 0, 0.9f, PB(64, 32, 192, 64)}}}});
  ASSERT_TRUE(Make(qvas::DETECTOR_J_LITE_FAKE_OBJ));
  auto frame = NewFrame();
  qvas::SetModelInputFrame(*frame, NewFrame(kNet, kNet));
  bool ok;
  std::string log = Predict(frame, &ok);
  ASSERT_TRUE(ok);
  EXPECT_NE(log.find("[predict_ext]"), std::string::npos) << log;
  EXPECT_FALSE(qvas::GetModelInputFrame(*frame));
  log = Predict(frame, &ok);
  ASSERT_TRUE(ok);
  EXPECT_NE(log.find("[detector AutoHwResize]"), std::string::npos) << log;
  EXPECT_EQ(det_->results_.size(), 1u);
}

TEST_F(Detector, FactoryAndInitFailures) {
  EXPECT_FALSE(qvas::detector_atom_base::InitDetector(dir_, qvas::detector_type(9), cv::Size()));
  EXPECT_FALSE(Make(qvas::DETECTOR_J_LITE_FAKE_OBJ));  // no model files
  qvas::detect_j_lite_fake_obj never_inited;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(never_inited.predict(NewFrame(), 0));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ZbmPlateDetect not inited!"), std::string::npos);
  EXPECT_TRUE(never_inited.results_.empty());
}

TEST_F(Detector, RegionPredictionMapsIntoTheFrame) {
  // Boxes in fractions of the 200 x 100 region at (100, 50).
  const Box corner = {0.25f / 200, 0.25f / 100, 40.25f / 200, 20.25f / 100};
  WriteModel("zbm_mini_det_align_20230920_v11", {{"detection_out", "detectionPointOutput", {{0, 0, 0.3f, corner}}}});
  ASSERT_TRUE(Make(qvas::DETECTOR_ALIGN_MINI_YOLOX));
  auto* align = dynamic_cast<qvas::det_align_mini_yolox*>(det_.get());
  ASSERT_NE(align, nullptr);
  auto frame = NewFrame();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(align->predict(frame, 3, cv::Rect(100, 50, 200, 100)));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(align->results_.size(), 1u);
  const qvas::PBase& n = *align->results_[0];
  EXPECT_EQ(n.pos, cv::Rect(100, 50, 41, 21));
  EXPECT_EQ(n.conf, 30);
  EXPECT_EQ(n.is_real, 255);
  ASSERT_EQ(n.chassis.size(), 4u);
  EXPECT_EQ(n.chassis[0], cv::Point(100, 50));
  EXPECT_EQ(n.chassis[3], cv::Point(140, 70));
  EXPECT_FALSE(align->predict(frame, 4, cv::Rect(100, 50, -1, 100)));
  EXPECT_TRUE(align->results_.empty());
}

TEST_F(Detector, WidthFiltersOfTheWsDetector) {
  // Normalised widths: plate 0.03 (too narrow), plate 0.04 (kept), plate 0.35 (wider than 30 % of
  // the frame), front 0.09 (too narrow).
  WriteModel("ws_detect_antifake_448x256_202201212_v82",
             {{"final_nms_box", "detectionOutput",
               {{0, 0, 0.9f, {0.1f, 0.05f, 0.13f, 0.1f}},
                {1, 0, 0.9f, {0.1f, 0.3f, 0.14f, 0.35f}},
                {2, 0, 0.9f, {0.1f, 0.6f, 0.45f, 0.65f}},
                {3, 1, 0.9f, {0.6f, 0.6f, 0.69f, 0.9f}}}}});
  ASSERT_TRUE(Make(qvas::DETECTOR_J_FAKE_WS));
  bool ok;
  const std::string log = Predict(NewFrame(), &ok);
  ASSERT_TRUE(ok) << log;
  ASSERT_EQ(det_->results_.size(), 1u) << log;
  EXPECT_EQ(det_->results_[0]->type, qvas::car_plate);
  EXPECT_NEAR(det_->results_[0]->pos.y, 96, 1);
  EXPECT_EQ(det_->results_[0]->conf, 0);
  EXPECT_TRUE(det_->results_[0]->chassis.empty());
}

TEST_F(Detector, ObjectDetectorScalesCopiesAndTakesFrameObjectsOnly) {
  const char* af = "detectionObjPointSubclsAntifakeOutput";
  WriteModel("J_det_20220716", {{"final_nms_box", af,
                                 {{0, 0, 0.9f, {0.1f, 0.1f, 0.3f, 0.2f}}, {1, 6, 0.9f, {0.6f, 0.1f, 0.8f, 0.3f}}}},
                                {"final_nms_box_bowei", af, {{3, 2, 0.8f, {0.5f, 0.5f, 0.75f, 0.75f}}}}});
  ASSERT_TRUE(Make(qvas::DETECTOR_F_BASELINE_MBV2_WS));
  auto* d = dynamic_cast<qvas::DetectFBaselineMBv2_0_5_60_ws*>(det_.get());
  ASSERT_NE(d, nullptr);
  auto frame = NewFrame();
  // The frame claims a pre-scaled copy at raw addresses: without an attached frame object they
  // are not used and the frame is resized.
  frame->ext_json_["rescaled_frame"]["image_type"] = 1;
  frame->ext_json_["rescaled_frame"]["width"] = kNet;
  frame->ext_json_["rescaled_frame"]["height"] = kNet;
  frame->ext_json_["rescaled_frame"]["vir_addr"].append(Json::UInt64(16));
  bool ok;
  std::string log = Predict(frame, &ok);
  ASSERT_TRUE(ok) << log;
  EXPECT_EQ(log.find("cheap resize"), std::string::npos) << log;
  qvas::SetModelInputFrame(*frame, NewFrame(kNet, kNet));
  log = Predict(frame, &ok);
  ASSERT_TRUE(ok);
  EXPECT_NE(log.find("cheap resize"), std::string::npos) << log;

  ASSERT_EQ(d->detections_.size(), 1u);  // label 6 is not an object of this detector
  ASSERT_EQ(d->bowei_.size(), 1u);       // parking bays are not filtered by label
  EXPECT_EQ(d->detections_[0].subcls, 1);
  EXPECT_EQ(d->detections_[0].antifake[0], 0.5f);
  // A polygon holding the object's top-left corner and centre marks it; scaling works on a copy,
  // so a second call gives the same pixels.
  const std::vector<std::vector<cv::Point>> polys = {{{0, 0}, {130, 0}, {130, 60}, {0, 60}}};
  for (int call = 0; call < 2; ++call) {
    const auto objs = d->getDetections(polys, cv::Size(640, 320));
    ASSERT_EQ(objs.size(), 1u);
    EXPECT_NEAR(objs[0].rect.x, 64, 1);
    EXPECT_NEAR(objs[0].rect.width, 128, 1);
    EXPECT_NEAR(objs[0].rect.y, 32, 1);
    EXPECT_EQ(objs[0].score, -1.f);
  }
  EXPECT_GT(d->getDetections({}, cv::Size(640, 320))[0].score, 0.f);  // a marking lives in the copy
  const auto bays = d->getBowei(cv::Size(640, 320));
  EXPECT_NEAR(bays[0].rect.x, 320, 1);
  EXPECT_NEAR(bays[0].points[0].x, 0.5f, 1e-4);  // points stay in fractions
}

}  // namespace
