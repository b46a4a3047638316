// Box geometry, decoding and the three kinds of suppression, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "runner/layers/bbox_util.h"

namespace {

using qvas::apterprocessBBox_;

apterprocessBBox_ B(float x0, float y0, float x1, float y1, float score = 0, int label = 0) {
  apterprocessBBox_ b;
  b.xmin = x0, b.ymin = y0, b.xmax = x1, b.ymax = y1, b.score = score, b.label = label;
  return b;
}

std::string Capture(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

TEST(BBoxUtil, ClipSizeAndOverlap) {
  apterprocessBBox_ out = B(9, 9, 9, 9, 0.5f, 3);
  qvas::ClipBBox(B(-0.2f, 0.5f, 1.3f, 1.0f), out);
  EXPECT_EQ(out.xmin, 0.f);
  EXPECT_EQ(out.ymin, 0.5f);
  EXPECT_EQ(out.xmax, 1.f);
  EXPECT_EQ(out.ymax, 1.f);
  EXPECT_EQ(out.score, 0.5f);  // only the corners are written
  EXPECT_EQ(out.label, 3);

  struct Case {
    apterprocessBBox_ a, b;
    float iou;
  } cases[] = {
      {B(0, 0, 1, 1), B(0, 0, 1, 1), 1.f},             // identical
      {B(0, 0, 1, 1), B(1, 0, 2, 1), 0.f},             // shared edge only
      {B(0, 0, 2, 2), B(1, 1, 3, 3), 1.f / 7.f},       // quarter overlap
      {B(0, 0, 1, 1), B(2, 2, 3, 3), 0.f},             // disjoint
      {B(0, 0, 4, 4), B(1, 1, 2, 2), 1.f / 16.f},      // nested
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(qvas::JaccardOverlap(c.a, c.b, true), c.iou);
  EXPECT_EQ(qvas::BBoxSize(B(1, 0, 0, 1), true), 0.f);  // xmax < xmin
  EXPECT_EQ(qvas::BBoxSize(B(0, 0, 1, 1), false), 4.f);
  // Unnormalised IoU adds 1 to the intersection only.
  EXPECT_FLOAT_EQ(qvas::JaccardOverlap(B(0, 0, 1, 1), B(0, 0, 1, 1), false), 4.f / (1 + 1 - 4));
}

TEST(BBoxUtil, DecodeCentreSizeAndCorner) {
  const apterprocessBBox_ prior = B(0.2f, 0.2f, 0.6f, 0.4f);
  const std::vector<float> var = {0.1f, 0.1f, 0.2f, 0.2f};
  apterprocessBBox_ out;
  // code (1, -1, ln 2 / 0.2, 0): centre (0.44, 0.28), size (0.8, 0.2)
  qvas::DecodeBBox(prior, var, 1, false, B(1, -1, std::log(2.f) / 0.2f, 0), out);
  EXPECT_NEAR(out.xmin, 0.04f, 1e-6);
  EXPECT_NEAR(out.ymin, 0.18f, 1e-6);
  EXPECT_NEAR(out.xmax, 0.84f, 1e-6);
  EXPECT_NEAR(out.ymax, 0.38f, 1e-6);
  qvas::DecodeBBox(prior, var, 0, false, B(1, 1, 1, 1), out);
  EXPECT_NEAR(out.xmin, 0.3f, 1e-6);
  EXPECT_NEAR(out.xmax, 0.8f, 1e-6);
  qvas::DecodeBBox(prior, var, 0, true, B(1, 1, 1, 1), out);
  EXPECT_NEAR(out.xmin, 1.2f, 1e-6);

  apterprocessBBox_ untouched = B(7, 7, 7, 7);
  EXPECT_EQ(Capture([&] { qvas::DecodeBBox(B(0.5f, 0, 0.5f, 1), var, 1, false, B(0, 0, 0, 0), untouched); }),
            "prior_width <= 0\n");
  EXPECT_EQ(Capture([&] { qvas::DecodeBBox(prior, var, 2, false, B(0, 0, 0, 0), untouched); }),
            "Unknown LocLossType.\n");
  EXPECT_EQ(untouched.xmin, 7.f);

  std::vector<apterprocessBBox_> outs = {B(1, 1, 1, 1)};
  EXPECT_EQ(Capture([&] { qvas::DecodeBBoxes({prior}, {}, 1, false, {B(0, 0, 0, 0)}, outs); }),
            "prior_bboxes.size()!= prior_variances.size()\n");
  EXPECT_EQ(Capture([&] { qvas::DecodeBBoxes({prior}, {var}, 1, false, {}, outs); }),
            "prior_bboxes.size()!= bboxes.size()\n");
  EXPECT_EQ(Capture([&] { qvas::DecodeBBoxes({prior}, {{1, 2}}, 1, false, {B(0, 0, 0, 0)}, outs); }),
            "prior_variances[0].size()!= 4\n");
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(outs[0].xmin, 1.f);  // untouched after a failed check
  qvas::DecodeBBoxes({prior}, {var}, 1, false, {B(0, 0, 0, 0)}, outs);
  EXPECT_NEAR(outs[0].xmin, 0.2f, 1e-6);
  EXPECT_NEAR(outs[0].ymax, 0.4f, 1e-6);
}

TEST(BBoxUtil, PriorLocationAndConfidenceLayouts) {
  const float prior_data[16] = {0, 0, 1, 1, 0.5f, 0.5f, 1, 1, 0.1f, 0.1f, 0.2f, 0.2f, 1, 2, 3, 4};
  std::vector<apterprocessBBox_> priors;
  std::vector<std::vector<float>> vars;
  qvas::GetPriorBBoxes(prior_data, 2, priors, vars);
  ASSERT_EQ(priors.size(), 2u);
  EXPECT_EQ(priors[1].xmin, 0.5f);
  EXPECT_EQ(vars[1], (std::vector<float>{1, 2, 3, 4}));

  const int loc[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<qvas::LabelBBox> preds;
  qvas::GetLocPredictions(loc, 1, 2, 2, false, preds);
  ASSERT_EQ(preds.size(), 1u);
  EXPECT_EQ(preds[0][1][0].xmin, 5.f);  // prior 0, class 1
  EXPECT_EQ(preds[0][0][1].xmin, 9.f);  // prior 1, class 0
  EXPECT_EQ(Capture([&] { qvas::GetLocPredictions(loc, 1, 2, 2, true, preds); }), "num_loc_classes != 1\n");
  EXPECT_TRUE(preds.empty());

  const float conf[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  std::vector<std::map<int, std::vector<float>>> scores;
  qvas::GetConfidenceScores(conf, 1, 2, 3, scores);
  EXPECT_EQ(scores[0][2], (std::vector<float>{0.3f, 0.6f}));

  std::vector<qvas::LabelBBox> decoded;
  qvas::GetLocPredictions(loc, 1, 2, 1, true, preds);
  EXPECT_EQ(Capture([&] { qvas::DecodeBBoxesAll(preds, priors, vars, 2, true, 1, 0, 1, false, decoded); }),
            "loc pred size != num\n");
  qvas::DecodeBBoxesAll(preds, priors, vars, 1, true, 1, 0, 0, true, decoded);
  ASSERT_EQ(decoded[0][-1].size(), 2u);
  EXPECT_EQ(decoded[0][-1][0].xmin, 1.f);  // corner code added to the prior
}

TEST(BBoxUtil, MaxScoreIndexIsStrictAndCut) {
  std::vector<qvas::ScoreStruct_> out;
  qvas::GetMaxScoreIndex({0.5f, 0.9f, 0.7f, 0.51f}, 0.5f, -1, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].index, 1);
  EXPECT_EQ(out[1].index, 2);
  EXPECT_EQ(out[2].index, 3);
  out.clear();
  qvas::GetMaxScoreIndex({0.5f, 0.9f, 0.7f, 0.51f}, 0.5f, 2, out);
  EXPECT_EQ(out.size(), 2u);
}

// Five boxes: A and B overlap by IoU 0.5 exactly, C overlaps A by IoU 0.83 and B by 0.375, D and E
// stand alone.
std::vector<apterprocessBBox_> Five() {
  return {B(0, 0, 0.75f, 0.5f, 0.9f), B(0.25f, 0, 1.0f, 0.5f, 0.8f), B(0, 0, 0.625f, 0.5f, 0.85f),
          B(0.6f, 0.6f, 0.8f, 0.8f, 0.6f), B(0.1f, 0.7f, 0.3f, 0.9f, 0.4f)};
}

TEST(BBoxUtil, HardSuppressionTable) {
  const auto five = Five();
  ASSERT_EQ(qvas::JaccardOverlap(five[0], five[1], true), 0.5f);
  struct Case {
    float threshold;
    int top_k;
    std::vector<float> kept;  // scores, best first
  } cases[] = {
      {0.5f, -1, {0.9f, 0.8f, 0.6f, 0.4f}},  // IoU equal to the threshold survives
      {0.45f, -1, {0.9f, 0.6f, 0.4f}},
      {0.45f, 2, {0.9f, 0.6f}},              // top_k limits the result
      {0.45f, 0, {}},
      {1.0f, -1, {0.9f, 0.85f, 0.8f, 0.6f, 0.4f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threshold << " " << c.top_k);
    auto v = five;
    qvas::ApplyNMSFast(v, c.threshold, c.top_k);
    std::vector<float> got;
    for (const auto& b : v) got.push_back(b.score);
    EXPECT_EQ(got, c.kept);
    // The key-point and sub-class records suppress on their boxes alone.
    std::vector<qvas::BBoxWithPoint> p(five.size());
    std::vector<qvas::_BBoxWithPointSubcls> s(five.size());
    for (size_t i = 0; i < five.size(); ++i) {
      static_cast<apterprocessBBox_&>(p[i]) = five[i];
      static_cast<apterprocessBBox_&>(s[i]) = five[i];
      p[i].points[0] = float(i);
      s[i].subcls = int(i);
    }
    qvas::ApplyNMSFastWithPoint(p, c.threshold, c.top_k);
    qvas::ApplyNMSFastWithPointSubcls(s, c.threshold, c.top_k);
    ASSERT_EQ(p.size(), c.kept.size());
    ASSERT_EQ(s.size(), c.kept.size());
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(p[i].score, c.kept[i]);
      EXPECT_EQ(five[size_t(p[i].points[0])].score, p[i].score);  // points travel with their box
      EXPECT_EQ(five[size_t(s[i].subcls)].score, s[i].score);
    }
  }
  std::vector<apterprocessBBox_> empty;
  qvas::ApplyNMSFast(empty, 0.5f, -1);
  EXPECT_TRUE(empty.empty());
}

TEST(BBoxUtil, IndexSuppressionTable) {
  const auto five = Five();
  std::vector<float> scores;
  for (const auto& b : five) scores.push_back(b.score);
  struct Case {
    float score_threshold, nms_threshold;
    int top_k;
    std::vector<int> indices;
  } cases[] = {
      {0.0f, 0.45f, -1, {0, 3, 4}},
      {0.5f, 0.45f, -1, {0, 3}},
      {0.0f, 0.9f, 3, {0, 2, 1}},  // top_k limits the candidates before suppression
      {0.0f, 0.45f, 2, {0}},       // candidates 0 and 2, and 2 is suppressed
  };
  for (const Case& c : cases) {
    std::vector<int> idx = {42};
    qvas::ApplyNMSFast(five, scores, c.score_threshold, c.nms_threshold, c.top_k, idx);
    EXPECT_EQ(idx, c.indices);
  }
  std::vector<int> idx = {42};
  EXPECT_EQ(Capture([&] { qvas::ApplyNMSFast(five, {0.1f}, 0, 0.5f, -1, idx); }),
            "bboxes and scores have different size.\n");
  EXPECT_EQ(idx, std::vector<int>{42});
}

TEST(BBoxUtil, SoftSuppressionTable) {
  const float w_half = float(std::exp(double(-(0.5f * 0.5f)) / 0.6));
  struct Case {
    std::vector<apterprocessBBox_> in;
    float threshold;
    int top_k;
    std::vector<float> out;
  } cases[] = {
      // disjoint boxes: unchanged but for +0.0001 on each kept record
      {{B(0, 0, 0.1f, 0.1f, 0.9f), B(0.5f, 0.5f, 0.6f, 0.6f, 0.7f)}, 0.1f, -1, {0.9001f, 0.7001f}},
      // IoU 0.5: the weaker decays by exp(-0.25 / 0.6)
      {{B(0, 0, 0.75f, 0.5f, 0.9f), B(0.25f, 0, 1.0f, 0.5f, 0.8f)}, 0.1f, -1, {0.9001f, 0.8f * w_half + 0.0001f}},
      // the decayed score falls under the threshold: gone
      {{B(0, 0, 0.75f, 0.5f, 0.9f), B(0.25f, 0, 1.0f, 0.5f, 0.8f)}, 0.6f, -1, {0.9001f}},
      // a record under the threshold from the start is erased
      {{B(0, 0, 0.1f, 0.1f, 0.9f), B(0.5f, 0.5f, 0.6f, 0.6f, 0.05f)}, 0.1f, -1, {0.9001f}},
      {{B(0, 0, 0.1f, 0.1f, 0.9f), B(0.5f, 0.5f, 0.6f, 0.6f, 0.7f)}, 0.1f, 1, {0.9001f}},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    SCOPED_TRACE(k);
    auto v = cases[k].in;
    qvas::ApplySoftNMSFast(v, cases[k].threshold, 0.45f, cases[k].top_k);
    ASSERT_EQ(v.size(), cases[k].out.size());
    for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i].score, cases[k].out[i], 1e-6);
    std::vector<qvas::BBoxWithPoint> p(cases[k].in.size());
    for (size_t i = 0; i < p.size(); ++i) static_cast<apterprocessBBox_&>(p[i]) = cases[k].in[i];
    qvas::ApplySoftNMSFastWithPoint(p, cases[k].threshold, 0.45f, cases[k].top_k);
    ASSERT_EQ(p.size(), cases[k].out.size());
  }
}

}  // namespace
