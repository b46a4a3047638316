#include "runner/interface/runner_interface.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "common/frame/frame.h"
#include "common/timing/debug_log_printer.h"
#include "graph_fixture.h"
#include "mi_ipu/mi_ipu_testing.h"
#include "mi_ipu_testing/image_builder.h"
#include "mi_testing/domain_environment.h"
#include "modules/perception/base/lib/qvnn_runner_pk/qvnn_runner_pk.h"
#include "runner/dev/sigmastar/sigmastarRunner.h"

namespace {

using mi_ipu::testing::Call;
using mi_ipu_testing::OutDef;
using mi_ipu_testing::PackImage;
using mi_ipu_testing::ReplayImage;
using namespace runner_test;

// A model folder of its own per test, device state reset, every log line captured.
class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/runner_test.XXXXXX";
    dir_ = mkdtemp(tmpl);
    qvas::RunnerInterface::DestroyDevice();
    mi_ipu::testing::Reset();
    qvas::SetDebugPrintLevel(qvas::LP_LEVEL_DEBUG);
  }
  void TearDown() override {
    qvas::RunnerInterface::DestroyDevice();
    qvas::SetDebugPrintLevel(qvas::LP_LEVEL_ERROR);
    std::system(("rm -rf " + dir_).c_str());
  }
  void Write(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ + "/" + file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void Write(const std::string& file, const std::string& text) {
    std::ofstream(dir_ + "/" + file, std::ios::binary) << text;
  }
  // "conf" [1,2,2,3] rows padded to 4 floats, and "loc" [1,1,1,4]; two replay frames.
  void WriteReplay(const std::string& name) {
    Write(name + ".img", ReplayImage(4, 6, {{"conf", {1, 2, 2, 3}, "f32", 1}, {"loc", {1, 1, 1, 4}}},
                                     {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {0, 0, 1, 1}},
                                      {{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12}, {9, 9, 9, 9}}}));
  }
  std::string dir_;
};

TEST_F(Runner, RunnerTypes) {
  for (int t : {0, 1, 2, 3, 5}) EXPECT_TRUE(qvas::RunnerInterface::createRunner(qvas::RUNNER_TYPE(t))) << t;
  for (int t : {4, 6, -1}) EXPECT_FALSE(qvas::RunnerInterface::createRunner(qvas::RUNNER_TYPE(t))) << t;
}

TEST_F(Runner, TwoRunnersShareOneDeviceAndExposeRawOutputs) {
  WriteReplay("plate");
  auto a = qvas::RunnerInterface::createRunner(qvas::RUNNER_TYPE_DEFAULT);
  auto b = qvas::RunnerInterface::createRunner(qvas::RUNNER_TYPE_DEFAULT);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(a->InitQuick(dir_, "plate"));
  ASSERT_TRUE(b->InitQuick(dir_, "plate"));
  EXPECT_TRUE(a->InitQuick(dir_, "plate"));  // already loaded: nothing happens
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("RunnerInterface init model : " + dir_ + "/plate.img"), std::string::npos);
  EXPECT_NE(log.find("get json param failed"), std::string::npos);  // no description: raw outputs
  EXPECT_EQ(mi_ipu::testing::CallCount(Call::kCreateDevice), 1);
  EXPECT_EQ(mi_ipu::testing::CallCount(Call::kCreateCHN), 2);
  EXPECT_EQ(mi_ipu::testing::LastDeviceAttr().u32MaxVariableBufSize, 2000000u);

  qvas::qv_SVP_BLOB_S in[16] = {};
  ASSERT_EQ(a->GetInputBlob(in), 1);
  EXPECT_EQ(in[0].width, 6u);
  EXPECT_EQ(in[0].height, 4u);
  EXPECT_EQ(in[0].type, qvas::QV_SVP_BLOB_YUV420SP);
  EXPECT_EQ(in[0].stride, 16u);
  EXPECT_STREQ(in[0].name, "data");

  qvas::qv_DST_BLOB_S raw[20] = {};
  ASSERT_EQ(a->GetOutputDataImpl(raw), 2);
  EXPECT_STREQ(raw[0].name, "conf");
  EXPECT_EQ(raw[0].stride, 16u);
  EXPECT_EQ(raw[0].height, 2u);
  EXPECT_EQ(raw[0].width, 3u);

  std::vector<uint8_t> pic(16 * 6, 0);
  in[0].u64VirAddr[0] = uint64_t(uintptr_t(pic.data()));
  in[0].u64VirAddr[1] = uint64_t(uintptr_t(pic.data() + 64));
  ASSERT_EQ(a->SetInputBlob(in, 1), 0);
  ASSERT_EQ(a->Forward(0), 0);
  qvas::qv_DST_BLOB_S out{};
  ASSERT_TRUE(a->GetOutputData(&out));  // the last raw output
  EXPECT_STREQ(out.name, "loc");
  const auto* loc = reinterpret_cast<const float*>(uintptr_t(out.u64VirAddr));
  EXPECT_EQ(loc[2], 1.f);
  const auto* conf = reinterpret_cast<const float*>(uintptr_t(raw[0].u64VirAddr));
  EXPECT_EQ(conf[4], 4.f);  // second row starts one padding float later
  EXPECT_EQ(a->getPostProcessLayerCount(), 0);
  EXPECT_GT(a->GetRunnerSize().mmzMem, 45056);

  a.reset();
  b.reset();
  EXPECT_EQ(mi_ipu::testing::OpenChannels(), 0);
  qvas::RunnerInterface::DestroyDevice();
  EXPECT_FALSE(mi_ipu::testing::DeviceExists());
  qvas::RunnerInterface::DestroyDevice();  // without a device: nothing
  EXPECT_EQ(mi_ipu::testing::CallCount(Call::kDestroyDevice), 1);
}

TEST_F(Runner, InputBindingAndFailedRuns) {
  WriteReplay("m");
  auto r = qvas::RunnerInterface::createRunner(qvas::RUNNER_TYPE_DEFAULT);
  ASSERT_TRUE(r->InitQuick(dir_, "m"));
  qvas::qv_SVP_BLOB_S in[16] = {};
  r->GetInputBlob(in);
  testing::internal::CaptureStdout();
  EXPECT_EQ(r->Forward(0), -1);  // nothing bound yet
  testing::internal::GetCapturedStdout();

  std::vector<uint8_t> pic(16 * 6, 0);
  in[0].u64VirAddr[0] = uint64_t(uintptr_t(pic.data()));
  in[0].u64VirAddr[1] = uint64_t(uintptr_t(pic.data() + 64));
  testing::internal::CaptureStdout();
  EXPECT_EQ(r->SetInputBlob(in, 2), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Sigmastar not support current blob num 2"),
            std::string::npos);
  qvas::qv_SVP_BLOB_S wide = in[0];
  wide.width = 8;
  EXPECT_EQ(r->SetInputBlob(&wide, 1), -1);
  ASSERT_EQ(r->SetInputBlob(in, 1), 0);
  ASSERT_EQ(r->Forward(0), 0);
  qvas::qv_DST_BLOB_S out{};
  r->GetOutputData(&out);
  const auto* loc = reinterpret_cast<const float*>(uintptr_t(out.u64VirAddr));
  EXPECT_EQ(loc[0], 0.f);

  // A failed run is reported and leaves the outputs of the previous run.
  mi_ipu::testing::FailNext(Call::kInvoke);
  testing::internal::CaptureStdout();
  EXPECT_EQ(r->Forward(0), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("MI_IPU_Invoke failed ret"), std::string::npos);
  EXPECT_EQ(loc[0], 0.f);
  ASSERT_EQ(r->Forward(0), 0);
  EXPECT_EQ(loc[0], 9.f);
}

TEST_F(Runner, LoadFailures) {
  WriteReplay("ok");
  Write("u8out.img", ReplayImage(4, 6, {{"conf", {1, 1, 1, 2}}, {"cls", {1, 1, 1, 2}, "u8"}}, {{{1, 2}, {3, 4}}}));
  std::vector<OutDef> many;
  std::vector<std::vector<float>> frame;
  for (int i = 0; i < 21; ++i) {
    many.push_back({"o" + std::to_string(i), {1}});
    frame.push_back({float(i)});
  }
  Write("many.img", ReplayImage(4, 6, many, {frame}));
  Write("bad.img", std::string("QVIPUIM1 not really"));

  struct Case {
    const char* name;
    Call fail;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"ok", Call::kCreateCHN, "MI_IPU_CreateCHN failed"},
      {"ok", Call::kGetOfflineModeStaticInfo, "get model variable buffer size failed!"},
      {"ok", Call::kGetOutputTensors, "MI_IPU_GetOutputTensors ss_model_channel_"},
      {"ok", Call::kCreateDevice, "create ipu device failed!"},
      {"missing", Call::kCount, "RunnerInterface init model"},
      {"bad", Call::kCount, "get model variable buffer size failed!"},
      {"u8out", Call::kCount, "current not support other blob_data_type"},
      {"many", Call::kCount, "21 outputs (at most 20)"},
  };
  for (const Case& c : cases) {
    qvas::RunnerInterface::DestroyDevice();
    if (c.fail != Call::kCount) mi_ipu::testing::FailNext(c.fail);
    qvas::QvnnRunnerPkg pkg;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(pkg.Init(dir_, c.name)) << c.name;
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(c.message), std::string::npos) << c.name << ": " << log;
    EXPECT_NE(log.find("qvnn Runner init failed"), std::string::npos) << c.name;
    EXPECT_FALSE(pkg.inited());
    // A load that failed after its channel was made does not leave the channel behind.
    pkg.runner().reset();
    EXPECT_EQ(mi_ipu::testing::OpenChannels(), 0) << c.name;
  }
  // The device was created once, by the first load that reached it.
  auto r = qvas::RunnerInterface::createRunner(qvas::RUNNER_TYPE_DEFAULT);
  r->SetExtPara("u32MaxVariableBufSize:4000000");
  qvas::RunnerInterface::DestroyDevice();
  ASSERT_TRUE(r->InitQuick(dir_, "ok"));
  EXPECT_EQ(mi_ipu::testing::LastDeviceAttr().u32MaxVariableBufSize, 4000000u);
  EXPECT_FALSE(qvas::RunnerInterface::createRunner(qvas::RUNNER_TYPE_DEFAULT)->InitQuick("ok"));
}

TEST_F(Runner, DescriptionsAreReadUpTo81920Bytes) {
  WriteReplay("m");
  // A description of exactly the limit loads; one byte more is cut inside a name and fails to parse,
  // which leaves the raw outputs.
  auto desc_of = [](size_t bytes) {
    const std::string shell = Desc({Normal("conf", {1, 2, 2, 3}), Layer("s", "Sigmoid", {"conf"}, "")});
    std::string d = shell;
    d.insert(d.find("\"s\"") + 2, std::string(bytes - shell.size(), 'n'));
    return d;
  };
  Write("m.json", desc_of(qvas::kMaxDescriptionBytes));
  auto r = qvas::RunnerInterface::createRunner(qvas::RUNNER_TYPE_DEFAULT);
  ASSERT_TRUE(r->InitQuick(dir_, "m"));
  EXPECT_EQ(r->getPostProcessLayerCount(), 1);
  Write("m.json", desc_of(qvas::kMaxDescriptionBytes + 1));
  auto r2 = qvas::RunnerInterface::createRunner(qvas::RUNNER_TYPE_DEFAULT);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(r2->InitQuick(dir_, "m"));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("get json param failed"), std::string::npos);
  EXPECT_EQ(r2->getPostProcessLayerCount(), 0);
  // A description that names a missing top fails the load.
  Write("m.json", Desc({Layer("s", "Sigmoid", {"conf"}, "")}));
  auto r3 = qvas::RunnerInterface::createRunner(qvas::RUNNER_TYPE_DEFAULT);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(r3->InitQuick(dir_, "m"));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("find bottom data error conf"), std::string::npos);
}

TEST_F(Runner, LongOutputNamesAndModelsHeldInMemory) {
  const std::string long_name(70, 'q');
  std::vector<uint8_t> img = ReplayImage(4, 6, {{long_name, {1, 1, 1, 2}}}, {{{5, 6}}});
  Write("long.img", img);
  auto r = qvas::RunnerInterface::createRunner(qvas::RUNNER_TYPE_DEFAULT);
  ASSERT_TRUE(r->InitQuick(dir_, "long"));
  qvas::qv_DST_BLOB_S raw[20];
  std::memset(raw, 0x7f, sizeof raw);
  ASSERT_EQ(r->GetOutputDataImpl(raw), 1);
  EXPECT_EQ(std::string(raw[0].name), long_name.substr(0, 63));  // 63 bytes and a terminator
  qvas::qv_DST_BLOB_S out{};
  r->GetOutputData(&out);
  EXPECT_EQ(out.u64VirAddr, raw[0].u64VirAddr);  // the generated graph still finds its output

  // The one-argument load reads the process's in-memory model list.
  auto& models = qvas::SystemInterface::ptr()->models();
  models.push_back({"/m/long.img", std::vector<char>(img.begin(), img.end())});
  const std::string desc = Desc({Normal(long_name.substr(0, 63), {1, 1, 1, 2}), Layer("s", "Sigmoid", {long_name.substr(0, 63)}, "")});
  models.push_back({"/m/long.json", std::vector<char>(desc.begin(), desc.end())});
  qvas::QvnnRunnerPkg pkg;
  EXPECT_TRUE(pkg.Init("long"));
  EXPECT_EQ(pkg.runner()->getPostProcessLayerCount(), 1);
  models.clear();
  qvas::QvnnRunnerPkg none;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(none.Init("long"));
  testing::internal::GetCapturedStdout();
}

// The package runs the whole chain on its media-memory frame: binding, network, layer graph.
TEST_F(Runner, PackagePredictsThroughTheGraph) {
  WriteReplay("det");
  Write("det.json", Desc({Normal("conf", {1, 2, 2, 3}),
                          Layer("perm", "Permute", {"conf"}, "\"permute_param\":" + Ints({0, 2, 3, 1})),
                          Layer("cat", "Concat", {"perm"}, "\"axis\":1"),
                          Layer("sm", "Softmax", {"cat"}, "\"axis\":0")}));
  qvas::QvnnRunnerPkg pkg;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(pkg.predict(true));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("QvnnRunnerPkg not inited"), std::string::npos);
  ASSERT_TRUE(pkg.Init(dir_, "det"));
  EXPECT_EQ(pkg.name(), "det");
  ASSERT_TRUE(pkg.frame());
  EXPECT_EQ(pkg.frame()->width_, 6u);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(pkg.Init(dir_, "det"));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("QvnnRunnerPkg already been inited"), std::string::npos);

  testing::internal::CaptureStdout();
  ASSERT_TRUE(pkg.predict(true));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[det Forward] use"), std::string::npos);
  const qvas::qv_DST_BLOB_S& out = pkg.outputs()[0];
  EXPECT_STREQ(out.name, "sm");
  EXPECT_EQ(out.count, 12);
  const auto* sm = reinterpret_cast<const float*>(uintptr_t(out.u64VirAddr));
  // Element (h=0, w=0, c=1) is conf (c=1, h=0, w=0) = 7; the rows' padding is skipped.
  double z = 0;
  for (int v = 1; v <= 12; ++v) z += std::exp(v - 12.0);
  EXPECT_NEAR(sm[1], std::exp(7 - 12.0) / z, 1e-6);
  EXPECT_NEAR(sm[11], std::exp(12 - 12.0) / z, 1e-6);

  ASSERT_TRUE(pkg.predict(false));
  EXPECT_STREQ(pkg.outputs()[1].name, "loc");
  EXPECT_EQ(reinterpret_cast<const float*>(uintptr_t(pkg.outputs()[1].u64VirAddr))[0], 9.f);  // next frame

  // A frame that does not fit the network is refused rather than read past its end.
  auto small = qvas::Frame::InitAutoHwFrame(4, 4, qvas::FRAME_TYPE_YUV420SP, 0, 16, 0);
  ASSERT_TRUE(small);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(pkg.predict(small, true));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("does not fit the network"), std::string::npos);
  // A failed network run fails the prediction.
  mi_ipu::testing::FailNext(Call::kInvoke);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(pkg.predict(nullptr, true));
  testing::internal::GetCapturedStdout();
}

// The analytic network through the runner agrees with torch's outputs on the same picture.
TEST_F(Runner, OnnxModelThroughThePackage) {
  const std::string models = MI_IPU_MODELS_DIR;
  qvas::QvnnRunnerPkg pkg;
  ASSERT_TRUE(pkg.Init(models, "analytic"));
  std::ifstream f(models + "/analytic_input.nv12", std::ios::binary);
  std::vector<char> nv12((std::istreambuf_iterator<char>(f)), {});
  qvas::Frame& fr = *pkg.frame();
  ASSERT_EQ(nv12.size(), size_t(64 * 48 * 3 / 2));
  for (int y = 0; y < 48; ++y) std::memcpy(fr.vir_addr_[0] + y * fr.stride_[0], &nv12[size_t(y) * 64], 64);
  for (int y = 0; y < 24; ++y)
    std::memcpy(fr.vir_addr_[1] + y * fr.stride_[1], &nv12[size_t(64 * 48 + y * 64)], 64);
  ASSERT_TRUE(pkg.predict(false));
  std::ifstream rf(models + "/analytic_ref_edges.f32", std::ios::binary);
  std::vector<float> ref(46 * 62);
  rf.read(reinterpret_cast<char*>(ref.data()), std::streamsize(ref.size() * 4));
  const qvas::qv_DST_BLOB_S& edges = pkg.outputs()[1];
  ASSERT_STREQ(edges.name, "edges");
  double worst = 0;
  for (int y = 0; y < 46; ++y)
    for (int x = 0; x < 62; ++x)
      worst = std::max(worst, std::fabs(double(reinterpret_cast<const float*>(
                                            uintptr_t(edges.u64VirAddr) + size_t(y) * edges.stride)[x]) -
                                        ref[size_t(y * 62 + x)]));
  EXPECT_LT(worst, 1e-4);
}

}  // namespace
