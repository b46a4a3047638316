// Neural-processor jobs with a runner that tests control: registration and input pools, jobs
// that run through both stages on otherwise idle threads, a job for a released runner dropped.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "common/frame/frame.h"
#include "mi_testing/domain_environment.h"
#include "sys/hw/hw_nnie.h"

namespace {

using qvas::HwNnie;
using qvas::HwNnieData;

struct RunnerSpec {
  int blobs = 1;
  int w = 64;
  int h = 64;
};

RunnerSpec g_spec;
int g_forwards = 0;

// Copies the first input byte of each plane-0 row into its output, so a test sees the run.
class FakeRunner : public qvas::RunnerInterface {
 public:
  int GetOutputDataImpl(qvas::qv_DST_BLOB_S* out) override {
    static float raw[4] = {0, 0, 0, 0};
    memset(out, 0, sizeof(*out));
    out->u64VirAddr = reinterpret_cast<uintptr_t>(raw);
    out->size = sizeof(raw);
    out->count = 4;
    out->width = out->height = out->channels = out->num = 1;
    qvas::CopyBlobName(out->name, "top");
    return 1;
  }
  int SetInputBlob(qvas::qv_SVP_BLOB_S* in, int count) override {
    if (count != 1) return -1;
    input_ = in[0];
    return 0;
  }
  int GetInputBlob(qvas::qv_SVP_BLOB_S* in) override {
    for (int i = 0; i < spec_.blobs; ++i) {
      memset(&in[i], 0, sizeof(in[i]));
      in[i].width = static_cast<uint32_t>(spec_.w);
      in[i].height = static_cast<uint32_t>(spec_.h);
      in[i].stride = static_cast<uint32_t>((spec_.w + 15) / 16 * 16);
    }
    return spec_.blobs;
  }
  bool InitImpl(const std::string&, const std::string&, bool, int) override { return true; }
  bool InitImplByMem(const char*, int, bool, int) override { return true; }
  int Forward(int) override {
    ++g_forwards;
    const uint8_t* y = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(input_.u64VirAddr[0]));
    out_.assign(y, y + 16);
    return 0;
  }
  bool GetOutputData(qvas::qv_DST_BLOB_S* out) override { return Fill(out); }
  bool GetDataByName(qvas::qv_DST_BLOB_S* out, const std::string& name) override {
    return name == "missing" ? false : Fill(out);
  }
  RunnerSpec spec_ = g_spec;

 private:
  bool Fill(qvas::qv_DST_BLOB_S* out) {
    memset(out, 0, sizeof(*out));
    out->u64VirAddr = reinterpret_cast<uintptr_t>(out_.data());
    out->size = static_cast<int32_t>(out_.size());
    out->height = 1;
    return true;
  }
  qvas::qv_SVP_BLOB_S input_{};
  std::vector<uint8_t> out_;
};

class HwNnieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_spec = RunnerSpec();
    HwNnie::SetRunnerFactory([] { return boost::shared_ptr<qvas::RunnerInterface>(new FakeRunner()); });
  }
  void TearDown() override { HwNnie::SetRunnerFactory(HwNnie::RunnerFactory()); }

  static HwNnieData::HW_NNIE_CFG Cfg(int type, int w = 100, int h = 50) {
    HwNnieData::HW_NNIE_CFG c;
    c.type = type;
    c.img_width = w;
    c.img_height = h;
    return c;
  }
  boost::shared_ptr<HwNnieData> Job(const HwNnieData::HW_NNIE_CFG& cfg, uint8_t luma) {
    boost::shared_ptr<HwNnieData> j(new HwNnieData());
    j->setCfg(cfg);
    auto f = qvas::Frame::InitAutoHwFrame(128, 96, qvas::FRAME_TYPE_YUV420SP, 0, 16, 0);
    f->YToCvMat().setTo(luma);
    f->UVToMat().setTo(cv::Scalar(128, 128));
    j->setHwFrame(f);
    return j;
  }
};

TEST_F(HwNnieTest, RegistrationAndInputPools) {
  HwNnie nnie;
  EXPECT_FALSE(nnie.init(Cfg(0), "/m", "net"));
  g_spec = {2, 320, 320};
  ASSERT_TRUE(nnie.init(Cfg(1), "/m", "net"));
  int w, h, n;
  nnie.largePoolShape(w, h, n);
  EXPECT_EQ((std::vector<int>{w, h, n}), (std::vector<int>{320, 320, 4}));
  EXPECT_TRUE(nnie.init(Cfg(1), "/m", "net"));  // again: the same runner
  g_spec = {1, 640, 360};
  ASSERT_TRUE(nnie.init(Cfg(2), "name"));
  nnie.largePoolShape(w, h, n);
  EXPECT_EQ((std::vector<int>{w, h, n}), (std::vector<int>{640, 360, 2}));
  nnie.deinit(Cfg(1));
  EXPECT_TRUE(nnie.hasRunner(Cfg(1)));  // deinit keeps the runner
}

TEST_F(HwNnieTest, JobsRunThroughBothStagesAndFetchOutputs) {
  HwNnie nnie;
  nnie.startRun();
  HwNnieData::HW_NNIE_CFG top = Cfg(1), named = Cfg(2);
  named.output_names = {"a", "missing", "b"};
  ASSERT_TRUE(nnie.init(top, "/m", "one"));
  ASSERT_TRUE(nnie.init(named, "/m", "two"));
  auto j1 = Job(top, 40), j2 = Job(named, 90);
  const int id1 = nnie.putHwData(j1), id2 = nnie.putHwData(j2);
  ASSERT_TRUE(nnie.waitHwData(id1, 2000));
  ASSERT_TRUE(nnie.waitHwData(id2, 2000));
  EXPECT_TRUE(j1->isValid());
  auto out1 = j1->getCfg().outputs;
  ASSERT_EQ(out1.count("top"), 1u);
  EXPECT_EQ(out1["top"].len, 16);
  EXPECT_EQ(static_cast<uint8_t>(out1["top"].data->data[0]), 40);  // the job's own picture
  auto out2 = j2->getCfg().outputs;
  EXPECT_EQ(out2.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(out2["b"].data->data[0]), 90);
}

TEST_F(HwNnieTest, JobsForUnknownOrReleasedRunnersAreDropped) {
  HwNnie nnie;
  nnie.startRun();
  auto unknown = Job(Cfg(7), 1);
  const int id = nnie.putHwData(unknown);
  nnie.waitHwData(id, 2000);
  EXPECT_TRUE(unknown->finished());
  EXPECT_FALSE(unknown->isValid());
  ASSERT_TRUE(nnie.init(Cfg(3), "/m", "net"));
  EXPECT_TRUE(nnie.releaseRunner(Cfg(3)));
  const int forwards = g_forwards;
  auto late = Job(Cfg(3), 1);
  nnie.waitHwData(nnie.putHwData(late), 2000);
  EXPECT_TRUE(late->finished());
  EXPECT_FALSE(late->isValid());
  EXPECT_EQ(g_forwards, forwards);
}

TEST(HwNnieCfg, ScaleRoi) {
  HwNnieData::HW_NNIE_CFG c;
  c.roi[0] = 0.1f, c.roi[1] = 0.2f, c.roi[2] = 0.3f, c.roi[3] = 0.4f;
  float out[4];
  c.getScaleRoi(out);
  EXPECT_FLOAT_EQ(out[2], 0.3f);  // scale 1: the stored region
  c.scale = 2;
  c.getScaleRoi(out);
  EXPECT_EQ((std::vector<float>(out, out + 4)), (std::vector<float>{0, 0, 0, 0}));  // no image size
  c.img_width = 1000, c.img_height = 500;
  c.getScaleRoi(out);
  // 200 x 100 box around (200,150): side 400, shifted inside: x 0..400, y 0..400.
  EXPECT_NEAR(out[0], 0.0f, 1e-5);
  EXPECT_NEAR(out[2], 0.4f, 1e-5);
  EXPECT_NEAR(out[3], 0.8f, 1e-5);
}

}  // namespace
