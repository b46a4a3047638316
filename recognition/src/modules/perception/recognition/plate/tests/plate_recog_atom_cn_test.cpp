#include "perception/recognition/plate/CN/plate_rec_cn_impl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <opencv2/core.hpp>

#include "common/frame/frame.h"
#include "common/timing/debug_log_printer.h"
#include "mi_ipu/mi_ipu_testing.h"
#include "mi_ipu_testing/image_builder.h"
#include "mi_testing/domain_environment.h"
#include "runner/interface/runner_interface.h"

namespace {

using mi_ipu_testing::OutDef;

// Class-major scores that the decoder reads as `ids`, one character every other step.
std::vector<float> CharScores(const std::vector<int>& ids, float score, int row_floats = 32) {
  std::vector<float> out(size_t(PlateCN_2308::kCharClasses) * size_t(row_floats), 0.001f);
  for (int t = 0; t < 32; ++t) {
    const int c = t % 2 == 0 && size_t(t / 2) < ids.size() ? ids[size_t(t / 2)] : 85;
    out[size_t(c) * size_t(row_floats) + size_t(t)] = score;
  }
  return out;
}

std::vector<float> TypeScores(int type) {
  std::vector<float> v(PlateCN_2308::kPlateTypes, 0.001f);
  v[size_t(type)] = 0.8f;
  return v;
}

class RecogAtomCn : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/plate_atom_test.XXXXXX";
    dir_ = mkdtemp(tmpl);
    qvas::RunnerInterface::DestroyDevice();
    mi_ipu::testing::Reset();
    InitCharacterSystemDefault();
    qvas::SetDebugPrintLevel(qvas::LP_LEVEL_WARNING);
  }
  void TearDown() override {
    qvas::SetDebugPrintLevel(qvas::LP_LEVEL_ERROR);
    qvas::RunnerInterface::DestroyDevice();
    std::system(("rm -rf " + dir_).c_str());
  }
  // The recognition network as a replay model: one frame of outputs per reading.
  void WriteModel(const std::vector<std::vector<std::vector<float>>>& frames,
                  std::vector<OutDef> outs = {{"chars", {1, 86, 1, 32}}, {"types", {1, 40, 1, 1}}}) {
    const auto img = mi_ipu_testing::ReplayImage(64, 128, outs, frames);
    std::ofstream(dir_ + "/" + qvas::kCnRecogModel + ".img", std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
  }
  std::shared_ptr<qvas::Frame> Plate() {
    return qvas::Frame::InitAutoHwFrame(96, 32, qvas::FRAME_TYPE_YUV420SP, 0, 16, 0);
  }
  std::string dir_;
};

// 京A12345 blue; 京AD12345 green small new energy; 京A1234 too short for a plate.
TEST_F(RecogAtomCn, ReadsPlatesThroughTheDecoder) {
  WriteModel({{CharScores({0, 42, 67, 68, 69, 70, 71}, 0.9f), TypeScores(13)},
              {CharScores({0, 42, 45, 67, 68, 69, 70, 71}, 0.8f), TypeScores(13)},
              {CharScores({0, 42, 67, 68}, 0.9f), TypeScores(13)}});
  qvas::plate_recog_atom_cn atom;
  ASSERT_TRUE(atom.init(dir_, qvas::KMR_REC_CN));
  EXPECT_EQ(atom.getModelName(), "kmr_rec_optimizd_20230804_64x128_v120");
  auto plate = Plate();
  ASSERT_TRUE(plate);

  qvas::KmrPlateResult r;
  EXPECT_TRUE(atom.predict(plate, r));
  EXPECT_STREQ(r.license.text, "京A12345");
  EXPECT_EQ(r.license.length, 7);
  EXPECT_EQ(r.plate_type, LT_BLUE);
  EXPECT_EQ(r.color, LC_BLUE);
  EXPECT_EQ(r.confidence, 90);  // the lowest character score as a percent

  qvas::KmrPlateResult g;
  EXPECT_TRUE(atom.predict(plate, g));
  EXPECT_STREQ(g.license.text, "京AD12345");
  EXPECT_EQ(g.plate_type, LT_NEW_ENERGY);
  EXPECT_EQ(g.color, LC_GREEN);

  qvas::KmrPlateResult s;
  EXPECT_FALSE(atom.predict(plate, s));
  EXPECT_EQ(s.license.length, 0);
  EXPECT_EQ(s.plate_type, LT_UNKNOWN);
  EXPECT_EQ(s.confidence, 127);  // an empty licence keeps its starting confidence
}

TEST_F(RecogAtomCn, MissingModelOrWrongOutputs) {
  qvas::plate_recog_atom_cn missing;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(missing.init(dir_, qvas::KMR_REC_CN));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("kmr_recog init failed"), std::string::npos);
  qvas::KmrPlateResult r;
  EXPECT_FALSE(missing.predict(Plate(), r));

  // Outputs smaller than the decoder reads: no reading, nothing read past the tensors.
  WriteModel({{std::vector<float>(86 * 8, 0.5f), TypeScores(13)}},
             {{"chars", {1, 86, 1, 8}}, {"types", {1, 40, 1, 1}}});
  qvas::plate_recog_atom_cn small;
  ASSERT_TRUE(small.init(dir_, qvas::KMR_REC_CN));
  EXPECT_FALSE(small.predict(Plate(), r));
  EXPECT_EQ(r.license.length, 0);
}

// The committed recogniser on the stand-in neural processor: a rendered blue plate (NV12) is read.
TEST_F(RecogAtomCn, CommittedModelReadsARenderedPlate) {
  qvas::plate_recog_atom_cn atom;
  ASSERT_TRUE(atom.init(PLATE_CN_MODELS_DIR, qvas::KMR_REC_CN));
  std::ifstream in(std::string(PLATE_CN_MODELS_DIR) + "/sample_plate.nv12", std::ios::binary);
  std::vector<char> nv12(128 * 64 * 3 / 2);
  ASSERT_TRUE(in.read(nv12.data(), std::streamsize(nv12.size())));
  auto plate = qvas::Frame::InitAutoHwFrame(128, 64, qvas::FRAME_TYPE_YUV420SP, 0, 16, 0);
  ASSERT_TRUE(plate);
  cv::Mat y = plate->YToCvMat(), uv = plate->UVToMat();
  cv::Mat(64, 128, CV_8UC1, nv12.data()).copyTo(y);
  cv::Mat(32, 64, CV_8UC2, nv12.data() + 128 * 64).copyTo(uv);
  qvas::KmrPlateResult r;
  EXPECT_TRUE(atom.predict(plate, r));
  EXPECT_STREQ(r.license.text, "闽G019M5");
  EXPECT_EQ(r.plate_type, LT_BLUE);
  EXPECT_EQ(r.color, LC_BLUE);
}

}  // namespace
