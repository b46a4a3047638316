// Detection output layers: tensors that encode chosen boxes must come back as exactly those rows
// from every member; suppression stays within a class; the row blob is never overrun.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "graph_fixture.h"
#include "runner/layers/detection_output_layers.h"

namespace {

using namespace runner_test;

// A 2 x 2 feature map over a 100 x 100 input with one 40 x 40 prior per cell: prior p is centred
// at (25 + 50 (p % 2), 25 + 50 (p / 2)).
constexpr int kPriors = 4;
constexpr float kVar[4] = {0.1f, 0.1f, 0.2f, 0.2f};

struct Box {
  float x0, y0, x1, y1;
};

Box PriorOf(int p) {
  const float cx = 25.f + 50.f * float(p % 2), cy = 25.f + 50.f * float(p / 2);
  return {(cx - 20) / 100, (cy - 20) / 100, (cx + 20) / 100, (cy + 20) / 100};
}

// Centre-size codes that decode to `b` against prior p (the inverse of the layers' decoding).
void Encode(int p, const Box& b, float* out) {
  const Box pr = PriorOf(p);
  const float pw = pr.x1 - pr.x0, ph = pr.y1 - pr.y0;
  out[0] = ((b.x0 + b.x1) / 2 - (pr.x0 + pr.x1) / 2) / pw / kVar[0];
  out[1] = ((b.y0 + b.y1) / 2 - (pr.y0 + pr.y1) / 2) / ph / kVar[1];
  out[2] = std::log((b.x1 - b.x0) / pw) / kVar[2];
  out[3] = std::log((b.y1 - b.y0) / ph) / kVar[3];
}

std::string PriorLayers() {
  return Normal("fm", {1, 8, 2, 2}, -1) + "," + Normal("data", {1, 3, 100, 100}, -1) + "," +
         Layer("prior", "priorbox", {"fm", "data"},
               "\"min_size\":" + L({"40.0"}) + ",\"max_size\":[],\"aspect_ratio\":[],\"flip\":false,"
               "\"clip\":false,\"use_default_aspect_ratio\":true,\"variance\":" +
                   L({"0.1", "0.1", "0.2", "0.2"}) + ",\"offset\":0.5,\"static_data\":0");
}

std::string DetParams(int classes, int bg, int keep_top_k, const std::string& extra = "",
                      float threshold = 0.3f, bool soft = false) {
  return "\"num_classes\":" + std::to_string(classes) + ",\"share_location\":true,\"background_label_id\":" +
         std::to_string(bg) + ",\"nms_threshold\":0.45,\"nms_top_k\":100,\"code_type\":1,\"keep_top_k\":" +
         std::to_string(keep_top_k) + ",\"confidence_threshold\":" + std::to_string(threshold) +
         ",\"variance_encoded_in_target\":false,\"use_soft_nms\":" + (soft ? "true" : "false") + extra;
}

// One chosen detection: prior, label, class score, box, points.
struct Want {
  int prior;
  int label;
  float score;
  Box box;
};

struct Member {
  const char* type;
  int width;
  bool obj, pts, subcls, antifake, subbox;
};

// Graph with the member's heads filled so that `wants` are the only candidates.
struct Graph {
  qvas::LayerManager m;
  FakeOutputs outs;
  std::string printed;
  bool ok = false;
  qvas::Blob* top = nullptr;
  qvas::Layer* layer = nullptr;

  Graph(const Member& mem, const std::vector<Want>& wants, int classes = 3, int bg = 0, int keep = 50,
        const std::string& extra = "", bool soft = false) {
    std::vector<std::string> names = {"loc", "conf"};
    outs.Add("loc", {1, kPriors * 4, 1, 1});
    outs.Add("conf", {1, kPriors * classes, 1, 1});
    std::string ex = extra;
    if (mem.obj) names.push_back("obj"), outs.Add("obj", {1, kPriors, 1, 1});
    if (mem.pts) names.push_back("pts"), outs.Add("pts", {1, kPriors * 8, 1, 1});
    names.push_back("prior");
    if (mem.subcls) names.push_back("sub"), outs.Add("sub", {1, kPriors * 3, 1, 1}), ex += ",\"num_subclasses\":3";
    if (mem.antifake) names.push_back("af"), outs.Add("af", {1, kPriors * 2, 1, 1});
    if (mem.subbox) names.push_back("sloc"), outs.Add("sloc", {1, kPriors * 4, 1, 1}), ex += ",\"num_boxes\":2";
    for (auto& b : outs.bufs) std::fill(b.begin(), b.end(), 0.f);
    std::vector<float>& conf = outs.bufs[1];
    if (bg >= 0)
      for (int p = 0; p < kPriors; ++p) conf[size_t(p * classes + bg)] = 0.9f;  // background everywhere
    for (size_t i = 0; i < outs.rec.size(); ++i) {
      const std::string n = outs.rec[i].name;
      if (n == "obj") std::fill(outs.bufs[i].begin(), outs.bufs[i].end(), 1.f);
    }
    for (const Want& w : wants) {
      if (bg >= 0) conf[size_t(w.prior * classes + bg)] = 0.f;
      conf[size_t(w.prior * classes + w.label)] = w.score;
      Encode(w.prior, w.box, &outs.bufs[0][size_t(w.prior * 4)]);
      for (size_t i = 0; i < outs.rec.size(); ++i) {
        const std::string n = outs.rec[i].name;
        float* b = outs.bufs[i].data();
        if (n == "pts") {
          const Box pr = PriorOf(w.prior);
          for (int k = 0; k < 4; ++k) {  // corners of the box, in the order tl, tr, bl, br
            const float x = (k % 2) ? w.box.x1 : w.box.x0, y = (k / 2) ? w.box.y1 : w.box.y0;
            b[w.prior * 8 + 2 * k] = (x - (pr.x0 + pr.x1) / 2) / (pr.x1 - pr.x0);
            b[w.prior * 8 + 2 * k + 1] = (y - (pr.y0 + pr.y1) / 2) / (pr.y1 - pr.y0);
          }
        } else if (n == "sub") {
          b[w.prior * 3 + (w.label % 3)] = 5.f;
        } else if (n == "af") {
          b[w.prior * 2] = 0.25f * float(w.label);
          b[w.prior * 2 + 1] = 0.75f;
        } else if (n == "sloc") {
          Box half = {w.box.x0, w.box.y0, (w.box.x0 + w.box.x1) / 2, (w.box.y0 + w.box.y1) / 2};
          Encode(w.prior, half, b + w.prior * 4);
        }
      }
    }
    std::string layers;
    for (size_t i = 0; i < outs.rec.size(); ++i)
      layers += Normal(outs.rec[i].name, {int(outs.rec[i].num), int(outs.rec[i].channels), 1, 1}, int(i)) + ",";
    layers += PriorLayers() + "," + Layer("det", mem.type, names, DetParams(classes, bg, keep, ex, 0.3f, soft));
    ok = Build(m, "[" + OrderedLayers(layers) + "]", outs, &printed);
    if (!ok) return;
    testing::internal::CaptureStdout();
    m.Forward();
    printed += testing::internal::GetCapturedStdout();
    layer = m.layers().back();
    top = layer->GetTopData(0);
  }

  // Wraps comma-separated layer objects into ordered entries.
  static std::string OrderedLayers(const std::string& layers) {
    std::vector<std::string> items;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
      if (layers[i] == '{' || layers[i] == '[') ++depth;
      if (layers[i] == '}' || layers[i] == ']') --depth;
      if (layers[i] == ',' && depth == 0) {
        items.push_back(layers.substr(start, i - start));
        start = i + 1;
      }
    }
    if (start < layers.size()) items.push_back(layers.substr(start));
    return L(items).substr(1, L(items).size() - 2);
  }

  int rows() const { return layer ? layer->GetResultCount() : -1; }
  const float* row(int i) const { return top->data() + i * top->shape(1); }
};

const Member kMembers[] = {
    {"detectionOutput", 7, false, false, false, false, false},
    {"detectionObjOutput", 7, true, false, false, false, false},
    {"detectionPointOutput", 15, false, true, false, false, false},
    {"detectionObjPointOutput", 15, true, true, false, false, false},
    {"detectionObjPointSubclsOutput", 16, true, true, true, false, false},
    {"detectionObjPointSubclsAntifakeOutput", 18, true, true, true, true, false},
    {"DetectionSubboxOutput", 11, false, false, false, false, true},
};

TEST(DetectionOutput, EveryMemberGivesBackTheEncodedBoxes) {
  const std::vector<Want> wants = {{0, 1, 0.8f, {0.05f, 0.1f, 0.45f, 0.3f}},
                                   {3, 2, 0.6f, {0.55f, 0.6f, 0.9f, 0.95f}}};
  for (const Member& mem : kMembers) {
    SCOPED_TRACE(mem.type);
    Graph g(mem, wants);
    ASSERT_TRUE(g.ok) << g.printed;
    ASSERT_EQ(g.top->shape(0), qvas::kDetectionRows);
    ASSERT_EQ(g.top->shape(1), mem.width);
    ASSERT_EQ(g.rows(), 2);
    // Rows come in class order, each class best first.
    for (int i = 0; i < 2; ++i) {
      const Want& w = wants[size_t(i)];
      const float* r = g.row(i);
      EXPECT_EQ(r[0], 0.f);
      EXPECT_EQ(r[1], float(w.label));
      EXPECT_FLOAT_EQ(r[2], w.score);
      EXPECT_NEAR(r[3], w.box.x0, 1e-5);
      EXPECT_NEAR(r[4], w.box.y0, 1e-5);
      EXPECT_NEAR(r[5], w.box.x1, 1e-5);
      EXPECT_NEAR(r[6], w.box.y1, 1e-5);
      if (mem.pts) {
        const float want_pts[8] = {w.box.x0, w.box.y0, w.box.x1, w.box.y0, w.box.x0, w.box.y1, w.box.x1, w.box.y1};
        for (int k = 0; k < 8; ++k) EXPECT_NEAR(r[7 + k], want_pts[k], 1e-5) << k;
      }
      if (mem.subcls) {
        EXPECT_EQ(r[15], float(w.label % 3));
      }
      if (mem.antifake) {
        EXPECT_EQ(r[16], 0.25f * float(w.label));
        EXPECT_EQ(r[17], 0.75f);
      }
      if (mem.subbox) {
        EXPECT_NEAR(r[9], (w.box.x0 + w.box.x1) / 2, 1e-5);
        EXPECT_NEAR(r[10], (w.box.y0 + w.box.y1) / 2, 1e-5);
      }
    }
  }
}

TEST(DetectionOutput, SuppressionNeverCrossesClasses) {
  // Two heavily overlapping boxes: same class -> one row; different classes -> two rows.
  const Box a = {0.1f, 0.1f, 0.5f, 0.5f}, b = {0.12f, 0.1f, 0.52f, 0.5f};
  for (const Member& mem : kMembers) {
    SCOPED_TRACE(mem.type);
    Graph same(mem, {{0, 1, 0.9f, a}, {1, 1, 0.7f, b}});
    ASSERT_TRUE(same.ok) << same.printed;
    ASSERT_EQ(same.rows(), 1);
    EXPECT_FLOAT_EQ(same.row(0)[2], 0.9f);  // the better one stays
    Graph cross(mem, {{0, 1, 0.9f, a}, {1, 2, 0.7f, b}});
    EXPECT_EQ(cross.rows(), 2);
  }
}

TEST(DetectionOutput, BestClassScoreThresholdAndKeepTopK) {
  const Member& plain = kMembers[0];
  const Box box = {0.1f, 0.1f, 0.4f, 0.4f};
  {  // background 0: equal scores go to the lower class
    Graph g(plain, {});
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.rows(), 0);
  }
  {
    Graph g(plain, {{0, 1, 0.9f, box}});
    std::vector<float>& conf = g.outs.bufs[1];
    conf[0] = 0.1f, conf[1] = 0.9f, conf[2] = 0.9f;
    g.m.Forward();
    ASSERT_EQ(g.rows(), 1);
    EXPECT_EQ(g.row(0)[1], 1.f);
    conf[1] = 0.3f, conf[2] = 0.3f;  // equal to the threshold: not a candidate
    g.m.Forward();
    EXPECT_EQ(g.rows(), 0);
  }
  {  // background -1: class 0 is a class like any other
    Graph g(plain, {{0, 0, 0.9f, box}}, 2, -1);
    ASSERT_TRUE(g.ok) << g.printed;
    ASSERT_EQ(g.rows(), 1);
    EXPECT_EQ(g.row(0)[1], 0.f);
  }
  {  // background in the middle: class 4 of 7 is never a label
    Graph g(plain, {{0, 5, 0.8f, box}, {3, 0, 0.6f, {0.6f, 0.6f, 0.9f, 0.9f}}}, 7, 4);
    ASSERT_TRUE(g.ok) << g.printed;
    ASSERT_EQ(g.rows(), 2);
    EXPECT_EQ(g.row(0)[1], 0.f);
    EXPECT_EQ(g.row(1)[1], 5.f);
  }
  const std::vector<Want> three = {{0, 2, 0.5f, box},
                                   {1, 1, 0.9f, {0.6f, 0.1f, 0.9f, 0.4f}},
                                   {3, 1, 0.7f, {0.6f, 0.6f, 0.9f, 0.9f}}};
  struct Case {
    int keep;
    std::vector<float> scores;
  } cases[] = {{0, {}}, {2, {0.9f, 0.7f}}, {3, {0.9f, 0.7f, 0.5f}}, {1000, {0.9f, 0.7f, 0.5f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    Graph g(plain, three, 3, 0, c.keep);
    ASSERT_TRUE(g.ok) << g.printed;
    ASSERT_EQ(g.rows(), int(c.scores.size()));
    // Cut lists are sorted by score; a list within keep_top_k stays in class order (1, 1, 2).
    for (size_t i = 0; i < c.scores.size(); ++i) EXPECT_FLOAT_EQ(g.row(int(i))[2], c.scores[i]);
  }
}

TEST(DetectionOutput, ParameterAndShapeChecksRefuseTheLoad) {
  const Member& plain = kMembers[0];
  struct Case {
    std::string extra_desc;  // replaces keep_top_k and friends through DetParams
    int keep;
    const char* line;
  } cases[] = {
      {"", 1001, "keep_top_k must <= 1000"},  // more rows than the blob holds
      {"", 65536, "keep_top_k must > 0"},
      {"", -1, "keep_top_k must > 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    Graph g(plain, {}, 3, 0, c.keep, c.extra_desc);
    EXPECT_FALSE(g.ok);
    EXPECT_NE(g.printed.find(c.line), std::string::npos) << g.printed;
  }
  // Sub-box rows need two boxes; a missing use_soft_nms only warns.
  Graph sub(kMembers[6], {}, 3, 0, 10);
  EXPECT_TRUE(sub.ok);
  const Json::Value p = J("{\"top_name\":" + L({Q("t")}) + "," + DetParams(3, 0, 10) + "}");
  Json::Value no_soft = p;
  no_soft.removeMember("use_soft_nms");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(qvas::DetectionOutputLayer::CheckParam(no_soft));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("warning : this json file not support soft nms"),
            std::string::npos);
  Json::Value one_box = p;
  one_box["num_boxes"] = 1;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(qvas::DetectionSubboxOutputLayer::CheckParam(one_box));
  testing::internal::GetCapturedStdout();
  Json::Value bad_code = p;
  bad_code["code_type"] = 3;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(qvas::DetectionOutputLayer::CheckParam(bad_code));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("code_type should be 0 or 1"), std::string::npos);
}

TEST(DetectionOutput, CandidatesThatCannotBeDecodedAreDropped) {
  // Corner coding is not decoded by these layers: the line is printed and no row is written.
  Graph g(kMembers[2], {{0, 1, 0.8f, {0.1f, 0.1f, 0.4f, 0.4f}}});
  ASSERT_TRUE(g.ok);
  auto* det = dynamic_cast<qvas::DetectionOutputBase*>(g.layer);
  ASSERT_NE(det, nullptr);
  det->code_type = 0;
  testing::internal::CaptureStdout();
  g.m.Forward();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Unknown LocLossType."), std::string::npos);
  EXPECT_EQ(g.rows(), 0);
}

TEST(DetectionOutput, RowsNeverPassTheBlob) {
  // 40 x 40 priors, all above the threshold, none suppressed: 1600 survivors for 1000 rows.
  FakeOutputs outs;
  const int n = 1600;
  outs.Add("loc", {1, n * 4, 1, 1});
  outs.Add("conf", {1, n * 2, 1, 1});
  std::fill(outs.bufs[0].begin(), outs.bufs[0].end(), 0.f);
  for (int p = 0; p < n; ++p) outs.bufs[1][size_t(2 * p)] = 0.f, outs.bufs[1][size_t(2 * p + 1)] = 0.9f;
  const std::string desc = "[" + Graph::OrderedLayers(
      Normal("loc", {1, n * 4, 1, 1}, 0) + "," + Normal("conf", {1, n * 2, 1, 1}, 1) + "," +
      Normal("fm", {1, 8, 40, 40}, -1) + "," + Normal("data", {1, 3, 400, 400}, -1) + "," +
      Layer("prior", "priorbox", {"fm", "data"},
            "\"min_size\":" + L({"4.0"}) + ",\"max_size\":[],\"aspect_ratio\":[],\"flip\":false,"
            "\"clip\":false,\"use_default_aspect_ratio\":true,\"variance\":" + L({"0.1", "0.1", "0.2", "0.2"}) +
                ",\"offset\":0.5,\"static_data\":0") + "," +
      Layer("det", "detectionOutput", {"loc", "conf", "prior"}, DetParams(2, 0, 1000))) + "]";
  qvas::LayerManager m;
  std::string printed;
  ASSERT_TRUE(Build(m, desc, outs, &printed)) << printed;
  auto* det = dynamic_cast<qvas::DetectionOutputBase*>(m.layers().back());
  ASSERT_NE(det, nullptr);
  det->keep_top_k = -1;  // no cap at all, as the layer's own arithmetic allows
  det->nms_top_k = -1;
  m.Forward();
  EXPECT_EQ(det->GetResultCount(), qvas::kDetectionRows);
}

TEST(DetectionOutput, ObjectnessScalesTheScoreAndIntegerScoresUseFixedPoint) {
  const Box box = {0.1f, 0.1f, 0.4f, 0.4f};
  Graph g(kMembers[1], {{0, 1, 0.8f, box}});
  ASSERT_TRUE(g.ok);
  std::vector<float>& obj = g.outs.bufs[2];
  obj[0] = 0.5f;
  g.m.Forward();
  ASSERT_EQ(g.rows(), 1);
  EXPECT_FLOAT_EQ(g.row(0)[2], 0.4f);
  obj[0] = 0.3f;  // 0.24 is under the threshold 0.3
  g.m.Forward();
  EXPECT_EQ(g.rows(), 0);

  // Integer confidences: 12 fraction bits, the score is the raw value.
  Graph q(kMembers[0], {{0, 1, 0.8f, box}});
  ASSERT_TRUE(q.ok);
  auto* conf = reinterpret_cast<int32_t*>(q.outs.bufs[1].data());
  for (int i = 0; i < kPriors * 3; ++i) conf[i] = 0;
  conf[1] = 1229;  // 0.30005 > trunc(0.3 * 4096) = 1228
  q.layer->bottoms()[1]->set_type(qvas::BLOB_INT32);
  q.m.Forward();
  ASSERT_EQ(q.rows(), 1);
  EXPECT_EQ(q.row(0)[2], 1229.f);
  conf[1] = 1228;
  q.m.Forward();
  EXPECT_EQ(q.rows(), 0);
}

TEST(DetectionOutput, RtmDistances) {
  // One 1 x 1 map: the prior is centred at (0.5, 0.5), 0.4 wide. Distances are input pixels of
  // the member's fixed input (576 x 320, or 640 x 384 with points).
  struct Case {
    const char* type;
    std::vector<float> loc;
    bool points;
  } cases[] = {{"detectionRTMOutput", {57.6f, 32.f, 57.6f, 32.f}, false},
               {"detectionRTMPointOutput", {64.f, 38.4f, 64.f, 38.4f}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    FakeOutputs outs;
    outs.Add("loc", {1, 4, 1, 1});
    outs.Add("conf", {1, 2, 1, 1});
    outs.Add("pts", {1, 8, 1, 1});
    outs.bufs[0] = c.loc;
    outs.bufs[1] = {0.1f, 0.9f};
    outs.bufs[2] = {-0.25f, -0.25f, 0.25f, -0.25f, -0.25f, 0.25f, 0.25f, 0.25f};
    std::vector<std::string> bottoms = {"loc", "conf"};
    if (c.points) bottoms.push_back("pts");
    bottoms.push_back("prior");
    const std::string desc = "[" + Graph::OrderedLayers(
        Normal("loc", {1, 4, 1, 1}, 0) + "," + Normal("conf", {1, 2, 1, 1}, 1) + "," + Normal("pts", {1, 8, 1, 1}, 2) +
        "," + Normal("fm", {1, 8, 1, 1}, -1) + "," + Normal("data", {1, 3, 100, 100}, -1) + "," +
        Layer("prior", "priorbox", {"fm", "data"},
              "\"min_size\":" + L({"40.0"}) + ",\"max_size\":[],\"aspect_ratio\":[],\"flip\":false,"
              "\"clip\":false,\"use_default_aspect_ratio\":true,\"variance\":" + L({"0.1", "0.1", "0.2", "0.2"}) +
                  ",\"offset\":0.5,\"static_data\":0") + "," +
        Layer("det", c.type, bottoms, DetParams(2, 0, 10))) + "]";
    qvas::LayerManager m;
    std::string printed;
    ASSERT_TRUE(Build(m, desc, outs, &printed)) << printed;
    m.Forward();
    qvas::Layer* det = m.layers().back();
    ASSERT_EQ(det->GetResultCount(), 1);
    const float* r = det->GetTopData(0)->data();
    const float want[] = {0.4f, 0.4f, 0.6f, 0.6f, 0.4f, 0.4f, 0.6f, 0.4f, 0.4f, 0.6f, 0.6f, 0.6f};
    for (int k = 0; k < (c.points ? 12 : 4); ++k) EXPECT_NEAR(r[3 + k], want[k], 1e-6) << k;
  }
}

TEST(DetectionOutput, SubboxPartnersStayWithTheirBoxesWhenCut) {
  const std::vector<Want> wants = {{0, 1, 0.5f, {0.05f, 0.05f, 0.45f, 0.45f}},
                                   {1, 1, 0.9f, {0.55f, 0.05f, 0.95f, 0.45f}},
                                   {2, 2, 0.7f, {0.05f, 0.55f, 0.45f, 0.95f}}};
  Graph g(kMembers[6], wants, 3, 0, 2);
  ASSERT_TRUE(g.ok) << g.printed;
  ASSERT_EQ(g.rows(), 2);
  for (int i = 0; i < 2; ++i) {
    const float* r = g.row(i);
    EXPECT_NEAR(r[7], r[3], 1e-5);
    EXPECT_NEAR(r[9], (r[3] + r[5]) / 2, 1e-5);
  }
  EXPECT_FLOAT_EQ(g.row(0)[2], 0.9f);
  EXPECT_FLOAT_EQ(g.row(1)[2], 0.7f);
}

TEST(DetectionOutput, SoftSuppressionDecaysInsteadOfDropping) {
  // IoU 0.5: hard suppression (0.45) drops the second box, soft suppression decays its score by
  // exp(-0.25 / 0.6); at IoU 0.9 the decayed score falls under the threshold 0.3 and it goes.
  const Box a = {0.1f, 0.1f, 0.5f, 0.5f}, half = {0.23333333f, 0.1f, 0.63333333f, 0.5f},
            most = {0.12f, 0.1f, 0.52f, 0.5f};
  Graph hard(kMembers[0], {{0, 1, 0.9f, a}, {1, 1, 0.8f, half}});
  EXPECT_EQ(hard.rows(), 1);
  Graph soft(kMembers[0], {{0, 1, 0.9f, a}, {1, 1, 0.8f, half}}, 3, 0, 50, "", true);
  ASSERT_TRUE(soft.ok) << soft.printed;
  ASSERT_EQ(soft.rows(), 2);
  EXPECT_NEAR(soft.row(0)[2], 0.9001f, 1e-6);  // each kept record gains 0.0001
  EXPECT_NEAR(soft.row(1)[2], 0.8f * std::exp(-0.25f / 0.6f) + 0.0001f, 1e-4);
  Graph gone(kMembers[0], {{0, 1, 0.9f, a}, {1, 1, 0.8f, most}}, 3, 0, 50, "", true);
  EXPECT_EQ(gone.rows(), 1);
}

}  // namespace
