#include "mi_ipu/mi_ipu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "mi_ipu/mi_ipu_testing.h"
#include "mi_ipu_testing/image_builder.h"

namespace {

using mi_ipu::testing::Call;
using mi_ipu_testing::HeaderJson;
using mi_ipu_testing::ImageSource;
using mi_ipu_testing::OutDef;
using mi_ipu_testing::PackImage;
using mi_ipu_testing::ReplayImage;

// An NV12 picture in a buffer with the device's row pitch.
struct Nv12 {
  int w, h, pitch;
  std::vector<uint8_t> buf;
  Nv12(int w_, int h_) : w(w_), h(h_), pitch((w_ + 15) / 16 * 16), buf(size_t(pitch) * h_ * 3 / 2, 0) {}
  uint8_t* y() { return buf.data(); }
  uint8_t* uv() { return buf.data() + size_t(pitch) * h; }
};

class MiIpu : public ::testing::Test {
 protected:
  void SetUp() override {
    mi_ipu::testing::Reset();
    MI_IPU_DevAttr_t attr{2000000, 16, 2, 16};
    ASSERT_EQ(MI_IPU_CreateDevice(&attr, nullptr, nullptr, 0), MI_SUCCESS);
  }
  void TearDown() override {
    MI_IPU_DestroyDevice();
    EXPECT_EQ(mi_ipu::testing::OpenChannels(), 0);
  }
  MI_S32 Open(ImageSource& src, MI_IPU_CHN* chn) {
    MI_IPU_ChnAttr_t attr{0, 1, 0};
    return MI_IPU_CreateCHN(chn, &attr, ImageSource::Read, src.ctx());
  }
  static MI_IPU_TensorVector_t Bind(Nv12& pic) {
    MI_IPU_TensorVector_t in{};
    in.u32TensorCount = 1;
    in.astArrayTensors[0].ptTensorData[0] = pic.y();
    in.astArrayTensors[0].ptTensorData[1] = pic.uv();
    return in;
  }
  static float At(const MI_IPU_TensorVector_t& out, int k, size_t byte_offset) {
    float v;
    std::memcpy(&v, static_cast<uint8_t*>(out.astArrayTensors[k].ptTensorData[0]) + byte_offset, 4);
    return v;
  }
};

TEST_F(MiIpu, EchoCopiesLumaThroughPitchAndPadsRows) {
  ImageSource src;
  src.bytes = PackImage(HeaderJson("echo", 4, 6, {{"y", {1, 1, 4, 6}, "f32", 2}}, 0), {});
  MI_IPU_CHN chn;
  ASSERT_EQ(Open(src, &chn), MI_SUCCESS);
  EXPECT_EQ(src.bytes_read, src.bytes.size());  // everything came through the callback

  static MI_IPU_SubNet_InputOutputDesc_t desc;
  ASSERT_EQ(MI_IPU_GetInOutTensorDesc(chn, &desc), MI_SUCCESS);
  EXPECT_EQ(desc.u32InputTensorCount, 1u);
  EXPECT_EQ(desc.astMI_InputTensorDescs[0].eElmFormat, MI_IPU_FORMAT_NV12);
  EXPECT_EQ(desc.astMI_InputTensorDescs[0].u32TensorShape[1], 4u);  // NHWC
  EXPECT_EQ(desc.astMI_InputTensorDescs[0].u32TensorShape[2], 6u);
  EXPECT_STREQ(desc.astMI_InputTensorDescs[0].name, "data");
  const MI_IPU_TensorDesc_t& o = desc.astMI_OutputTensorDescs[0];
  EXPECT_EQ(o.eElmFormat, MI_IPU_FORMAT_FP32);
  EXPECT_EQ(o.u32InnerMostStride, 32u);
  EXPECT_EQ(o.s32AlignedBufSize, 128);

  Nv12 pic(6, 4);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c) pic.y()[r * pic.pitch + c] = uint8_t(10 * r + c);
  static MI_IPU_TensorVector_t out;
  ASSERT_EQ(MI_IPU_GetOutputTensors(chn, &out), MI_SUCCESS);
  MI_IPU_TensorVector_t in = Bind(pic);
  ASSERT_EQ(MI_IPU_Invoke(chn, &in, &out), MI_SUCCESS);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 6; ++c) EXPECT_EQ(At(out, 0, r * 32 + c * 4), float(10 * r + c));
    EXPECT_TRUE(std::isnan(At(out, 0, r * 32 + 24)));
  }
  EXPECT_EQ(MI_IPU_PutOutputTensors(chn, &out), MI_SUCCESS);
  EXPECT_EQ(MI_IPU_DestroyCHN(chn), MI_SUCCESS);
}

TEST_F(MiIpu, ReplayCyclesAndAFailedInvokeKeepsOutputs) {
  ImageSource src;
  src.bytes = ReplayImage(4, 4, {{"a", {1, 2}}, {"b", {1, 1, 1, 3}, "u8"}},
                          {{{1, 2}, {7, 300, -4}}, {{3, 4}, {0, 1, 2}}});
  MI_IPU_CHN chn;
  ASSERT_EQ(Open(src, &chn), MI_SUCCESS);
  static MI_IPU_TensorVector_t out;
  ASSERT_EQ(MI_IPU_GetOutputTensors(chn, &out), MI_SUCCESS);
  EXPECT_EQ(out.u32TensorCount, 2u);
  void* const a = out.astArrayTensors[0].ptTensorData[0];
  Nv12 pic(4, 4);
  MI_IPU_TensorVector_t in = Bind(pic);
  auto* b = static_cast<uint8_t*>(out.astArrayTensors[1].ptTensorData[0]);

  ASSERT_EQ(MI_IPU_Invoke(chn, &in, &out), MI_SUCCESS);
  EXPECT_EQ(At(out, 0, 0), 1.f);
  EXPECT_EQ(At(out, 0, 4), 2.f);
  EXPECT_EQ(b[0], 7);
  EXPECT_EQ(b[1], 255);  // saturated
  EXPECT_EQ(b[2], 0);

  mi_ipu::testing::FailNext(Call::kInvoke);
  EXPECT_EQ(MI_IPU_Invoke(chn, &in, &out), MI_S32(MI_IPU_ERR_INJECTED));
  EXPECT_EQ(At(out, 0, 0), 1.f);  // unchanged

  ASSERT_EQ(MI_IPU_Invoke(chn, &in, &out), MI_SUCCESS);
  EXPECT_EQ(At(out, 0, 0), 3.f);
  ASSERT_EQ(MI_IPU_Invoke(chn, &in, &out), MI_SUCCESS);
  EXPECT_EQ(At(out, 0, 0), 1.f);  // cycled back
  EXPECT_EQ(out.astArrayTensors[0].ptTensorData[0], a);  // buffers stay put
  EXPECT_EQ(mi_ipu::testing::CallCount(Call::kInvoke), 4);

  // A missing input plane fails the run and leaves the outputs as they were.
  MI_IPU_TensorVector_t none{};
  none.u32TensorCount = 1;
  EXPECT_NE(MI_IPU_Invoke(chn, &none, &out), MI_SUCCESS);
  EXPECT_EQ(At(out, 0, 0), 1.f);
  MI_IPU_DestroyCHN(chn);
}

TEST_F(MiIpu, DeviceChannelsAndInjectedFailures) {
  MI_IPU_DevAttr_t attr{1, 16, 2, 16};
  EXPECT_EQ(MI_IPU_CreateDevice(&attr, nullptr, nullptr, 0), MI_S32(MI_IPU_ERR_DEVICE_BUSY));
  EXPECT_EQ(mi_ipu::testing::LastDeviceAttr().u32MaxVariableBufSize, 2000000u);

  ImageSource src;
  src.bytes = PackImage(HeaderJson("echo", 2, 2, {{"y", {4}}}, 0), {});
  MI_IPU_CHN c1, c2;
  ASSERT_EQ(Open(src, &c1), MI_SUCCESS);
  ASSERT_EQ(Open(src, &c2), MI_SUCCESS);
  EXPECT_NE(c1, c2);
  EXPECT_EQ(mi_ipu::testing::OpenChannels(), 2);

  MI_IPU_OfflineModelStaticInfo_t info{};
  ASSERT_EQ(MI_IPU_GetOfflineModeStaticInfo(ImageSource::Read, src.ctx(), &info), MI_SUCCESS);
  EXPECT_EQ(info.u32OfflineModelSize, src.bytes.size());

  mi_ipu::testing::FailNext(Call::kCreateCHN);
  MI_IPU_CHN c3 = 77;
  EXPECT_EQ(Open(src, &c3), MI_S32(MI_IPU_ERR_INJECTED));
  EXPECT_EQ(c3, 77u);
  EXPECT_EQ(mi_ipu::testing::CallCount(Call::kCreateCHN), 3);

  src.fail = true;
  EXPECT_EQ(Open(src, &c3), MI_S32(MI_IPU_ERR_READ));
  src.fail = false;
  src.bytes.pop_back();  // a truncated header
  EXPECT_NE(Open(src, &c3), MI_SUCCESS);

  // Destroying the device closes its channels; they cannot be used afterwards.
  ASSERT_EQ(MI_IPU_DestroyDevice(), MI_SUCCESS);
  EXPECT_EQ(mi_ipu::testing::OpenChannels(), 0);
  static MI_IPU_TensorVector_t out;
  EXPECT_EQ(MI_IPU_GetOutputTensors(c1, &out), MI_S32(MI_IPU_ERR_NO_CHANNEL));
  EXPECT_EQ(Open(src, &c3), MI_S32(MI_IPU_ERR_NO_DEVICE));
  EXPECT_EQ(MI_IPU_DestroyDevice(), MI_S32(MI_IPU_ERR_NO_DEVICE));
  ASSERT_EQ(MI_IPU_CreateDevice(&attr, nullptr, nullptr, 0), MI_SUCCESS);
}

std::vector<uint8_t> ReadModel(const std::string& name) {
  const char* dir = std::getenv("MI_IPU_MODELS");
  std::ifstream f(std::string(dir ? dir : ".") + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST_F(MiIpu, OnnxImagesMustMatchTheirNetwork) {
  const std::vector<uint8_t> onnx = ReadModel("analytic.onnx");
  ASSERT_FALSE(onnx.empty());
  const std::vector<OutDef> good = {{"rgb", {1, 3, 24, 32}}, {"edges", {1, 1, 46, 62}}};
  ImageSource src;
  MI_IPU_CHN chn;
  src.bytes = PackImage(HeaderJson("onnx", 48, 64, good, onnx.size()), onnx);
  ASSERT_EQ(Open(src, &chn), MI_SUCCESS);
  MI_IPU_DestroyCHN(chn);

  const std::vector<std::vector<OutDef>> wrong = {
      {{"rgb", {1, 3, 24, 31}}, {"edges", {1, 1, 46, 62}}},  // size differs from the network
      {{"rgb", {1, 3, 24, 32}}, {"nothere", {1, 1, 46, 62}}},
  };
  for (const auto& outs : wrong) {
    src.bytes = PackImage(HeaderJson("onnx", 48, 64, outs, onnx.size()), onnx);
    EXPECT_EQ(Open(src, &chn), MI_S32(MI_IPU_ERR_BAD_MODEL));
  }
  src.bytes = PackImage(HeaderJson("onnx", 46, 64, good, onnx.size()), onnx);  // other input size
  EXPECT_EQ(Open(src, &chn), MI_S32(MI_IPU_ERR_BAD_MODEL));
  std::vector<uint8_t> junk(onnx.begin(), onnx.begin() + onnx.size() / 2);
  src.bytes = PackImage(HeaderJson("onnx", 48, 64, good, junk.size()), junk);
  EXPECT_EQ(Open(src, &chn), MI_S32(MI_IPU_ERR_BAD_MODEL));
}

}  // namespace
