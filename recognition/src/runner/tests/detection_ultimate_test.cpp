// Grid detection output: chosen cell values decode to the boxes, points and extra values that
// the rows then carry.
#include <gtest/gtest.h>

#include "graph_fixture.h"
#include "runner/layers/detection_output_ultimate.h"

namespace {

using namespace runner_test;

// One stage, one anchor, a 2 x 2 grid with rows padded to 4 floats, over a 64 x 64 input.
// Channels: 3 classes, 4 box values, 2 key-point values (one point). Anchor stride 32, offset
// 0, size 16 x 16. An ext tensor carries 2 values per cell.
struct Grid {
  static constexpr int kStride = 4, kP = 1 * 2 * kStride;
  FakeOutputs outs;
  qvas::LayerManager m;
  std::string printed;
  bool ok = false;

  explicit Grid(const std::string& scalars, int channels = 9, int points_stage_start = 0,
                const std::string& ext_info = "1,2,2;") {
    outs.Add("s0", {1, channels, 2, 2}, kStride);
    outs.Add("e0", {1, 2, 2, 2}, kStride);
    for (auto& b : outs.bufs) std::fill(b.begin(), b.end(), 0.f);
    const std::string p = "\"anchor_info\":\"0,32,32,0,0,16,16;\",\"cls_info\":\"0,3,1,3,0,2;\","
                          "\"ext_data_info\":\"" + ext_info + "\",\"confThesh\":0.5,\"nmsIouConfTresh\":0.5,"
                          "\"num_points\":1,\"num_poly_points\":0,\"poly_points_stage_start\":9,"
                          "\"points_stage_start\":" + std::to_string(points_stage_start) + "," + scalars;
    const std::string desc = Desc({Normal("s0", {1, channels, 2, 2}, 0), Normal("ref", {1, 3, 64, 64}, -1),
                                   Normal("e0", {1, 2, 2, 2}, 1),
                                   Layer("grid", "DetectionOutputUltimateLayer", {"s0", "ref", "e0"}, p)});
    ok = Build(m, desc, outs, &printed);
  }
  // Attribute block b at row g, column h.
  float& at(int b, int g, int h) { return outs.bufs[0][size_t(b * kP + g * kStride + h)]; }
  float& ext(int j, int g, int h) { return outs.bufs[1][size_t(j * kP + g * kStride + h)]; }
  qvas::Layer* layer() { return m.layers().back(); }
  const float* row(int i) {
    const qvas::Blob* t = layer()->GetTopData(0);
    return t->data() + i * t->shape(1);
  }
  int Run() {
    testing::internal::CaptureStdout();
    m.Forward();
    printed += testing::internal::GetCapturedStdout();
    return layer()->GetResultCount();
  }
};

TEST(DetectionUltimate, ClassModeDecodesTheChosenCell) {
  Grid g("\"max_val_check_type\":1,\"sub_max_val_check_type\":0,\"box_count_type\":2");
  ASSERT_TRUE(g.ok) << g.printed;
  EXPECT_EQ(g.layer()->GetTopData(0)->shape(1), 2 * (1 + 0 + 4) + 2);
  // Cell (row 0, column 1): two classes above 0.5 * 4096; the higher one (channel 1) stays.
  g.at(1, 0, 1) = 3000;
  g.at(2, 0, 1) = 2500;
  for (int b = 3; b < 7; ++b) g.at(b, 0, 1) = 0.5f;  // centre cx0 + 16, size 16
  g.at(7, 0, 1) = 0.25f;                             // point x = (32 + 0.25 * 16) / 64
  g.at(8, 0, 1) = -0.5f;
  g.ext(0, 0, 1) = 11;
  g.ext(1, 0, 1) = 12;
  ASSERT_EQ(g.Run(), 1) << g.printed;
  const float* r = g.row(0);
  const float want[] = {0, 3000, 40.f / 64, 8.f / 64, 56.f / 64, 24.f / 64, 2, 0, 36.f / 64, -8.f / 64, 11, 12};
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(r[k], want[k], 1e-6) << k;
}

TEST(DetectionUltimate, AnchorModeObjectnessAndSubClassCopies) {
  Grid g("\"max_val_check_type\":2,\"sub_max_val_check_type\":1,\"box_count_type\":1");
  ASSERT_TRUE(g.ok) << g.printed;
  // Objectness (block 0) 4000 and class 2 at 1.0: o * v > T; the score is the objectness.
  g.at(0, 1, 0) = 4000;
  g.at(2, 1, 0) = 1.0f;
  g.at(1, 1, 0) = 0.1f;
  // anchor decoding: cx = cx0 + 16 t0, w = 16 e^t2; all zero -> 16 x 16 around (0, 32)
  ASSERT_EQ(g.Run(), 2) << g.printed;
  // Main label 2 - 1 = 1; sub-class copy over channels 0..1: channel 0 (4000) wins, label 0.
  EXPECT_EQ(g.row(0)[0], 0.f);
  EXPECT_EQ(g.row(0)[1], 4000.f);
  EXPECT_EQ(g.row(1)[0], 1.f);
  EXPECT_EQ(g.row(1)[1], 4000.f);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(g.row(i)[2], 0.f, 1e-6);  // (0 - 8) / 64 clamps to 0
    EXPECT_NEAR(g.row(i)[3], 24.f / 64, 1e-6);
    EXPECT_NEAR(g.row(i)[4], 8.f / 64, 1e-6);
  }
}

TEST(DetectionUltimate, DropsEmptyBoxesAndSuppressesWithinALabel) {
  Grid g("\"max_val_check_type\":1,\"sub_max_val_check_type\":0,\"box_count_type\":1");
  ASSERT_TRUE(g.ok);
  // Cell (0, 0): a box entirely left of the picture. Cells (1, 0) and (1, 1): same label, boxes
  // that overlap heavily after decoding -> one row; cell (0, 1) another label -> its own row.
  g.at(1, 0, 0) = 3000;
  g.at(3, 0, 0) = -10;
  g.at(1, 1, 0) = 3000;
  g.at(3, 1, 0) = 1.5f;  // centre 24 instead of 0
  g.at(5, 1, 0) = 1.0f;
  g.at(1, 1, 1) = 2900;
  g.at(3, 1, 1) = -0.5f;  // centre 24 as well
  g.at(5, 1, 1) = 1.0f;
  g.at(2, 0, 1) = 2500;
  ASSERT_EQ(g.Run(), 2) << g.printed;
  EXPECT_EQ(g.row(0)[0], 0.f);
  EXPECT_EQ(g.row(0)[1], 3000.f);
  EXPECT_EQ(g.row(1)[0], 1.f);
}

TEST(DetectionUltimate, StageWithoutPointsPacksItsRow) {
  Grid g("\"max_val_check_type\":1,\"sub_max_val_check_type\":0,\"box_count_type\":2", 7, 1);
  ASSERT_TRUE(g.ok) << g.printed;
  g.at(1, 0, 0) = 3000;
  for (int b = 3; b < 7; ++b) g.at(b, 0, 0) = 0.5f;
  g.ext(0, 0, 0) = 7;
  g.ext(1, 0, 0) = 8;
  ASSERT_EQ(g.Run(), 1);
  EXPECT_EQ(g.row(0)[6], 0.f);  // no key-point values
  EXPECT_EQ(g.row(0)[8], 7.f);  // ext right after the counts
  EXPECT_EQ(g.row(0)[9], 8.f);
}

TEST(DetectionUltimate, FourExtInfosAndMismatchedStages) {
  Grid over("\"max_val_check_type\":1,\"box_count_type\":2", 9, 0, "1,2,2;1,2,2;1,2,2;1,2,2;");
  EXPECT_NE(over.printed.find("extInfos_.size()(4) is over MAX_EXT_INFO_NUM_UltimateLayer(3)"), std::string::npos);
  EXPECT_FALSE(over.ok);  // its tensors cannot be placed: the load fails
  // A class description wider than the tensor is refused at the first pass, not read past.
  Grid wide("\"max_val_check_type\":1,\"box_count_type\":2", 5);
  ASSERT_TRUE(wide.ok) << wide.printed;
  wide.at(1, 0, 0) = 3000;
  EXPECT_EQ(wide.Run(), 0);
  EXPECT_NE(wide.printed.find("does not match"), std::string::npos);
}

}  // namespace
