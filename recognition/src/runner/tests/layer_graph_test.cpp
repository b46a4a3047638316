#include <gtest/gtest.h>

#include <cmath>

#include "graph_fixture.h"
#include "runner/layers/math_layers.h"

namespace {

using namespace runner_test;

TEST(LayerGraph, EmptyOrMissingDescriptionExposesEveryRawOutput) {
  for (const char* d : {"null", "[]"}) {
    FakeOutputs outs;
    outs.Add("loc", {1, 8, 3, 5});
    outs.Add("conf", {1, 4, 3, 5}, 8);
    qvas::LayerManager m;
    std::string printed;
    ASSERT_TRUE(Build(m, d, outs, &printed)) << printed;
    ASSERT_EQ(m.layers().size(), 2u);
    EXPECT_EQ(m.GetPostProcessCount(), 0);
    qvas::qv_DST_BLOB_S out{};
    m.GetOutputData(&out);
    EXPECT_STREQ(out.name, "conf");
    EXPECT_EQ(out.u64VirAddr, outs.rec[1].u64VirAddr);
    EXPECT_EQ(out.count, 60);
    EXPECT_EQ(out.stride, 32u);
    EXPECT_EQ(out.width, 5u);
  }
}

// Each malformed description fails the build with its own message.
TEST(LayerGraph, MalformedDescriptionsFailWithTheirMessages) {
  const std::string pb_ok =
      "\"min_size\":" + L({"8.0"}) + ",\"max_size\":[],\"aspect_ratio\":" + L({"2.0"}) +
      ",\"flip\":true,\"clip\":false,\"use_default_aspect_ratio\":true,\"variance\":" +
      L({"0.1", "0.1", "0.2", "0.2"}) + ",\"offset\":0.5";
  const std::string pb_3var =
      "\"min_size\":" + L({"8.0"}) + ",\"max_size\":[],\"aspect_ratio\":[],\"flip\":true,"
      "\"clip\":false,\"use_default_aspect_ratio\":true,\"variance\":" + L({"0.1", "0.1", "0.2"}) +
      ",\"offset\":0.5";
  const std::string n = Normal("loc", {1, 8, 3, 5});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", "LayerManager json must be array"},
      {Desc({Layer("x", "normal2", {}, "")}), "layer normal2 not support"},
      {Desc({Layer("x", "permute", {"loc"}, "")}), "layer permute not support"},
      {"[{\"order\":1,\"value\":" + n + "}]", "find order error"},
      {Desc({n, Layer("p", "Permute", {"later"}, "\"permute_param\":" + Ints({0, 2, 3, 1})),
             Normal("later", {1, 1, 1, 1})}),
       "find bottom data error later"},
      {Desc({Layer("loc", "normal", {}, "\"shape\":[],\"data_NO\":0")}), "shape must > 0"},
      {Desc({Layer("loc", "normal", {}, "\"shape\":" + Ints({1}) + ",\"data_NO\":21")}),
       "data_NO must in [-1, 15]"},
      {Desc({n, Layer("p", "Permute", {"loc"}, "\"permute_param\":3")}), "permute_param must be array."},
      {Desc({n, Layer("p", "Permute", {"loc"}, "\"permute_param\":" + Ints({0, 2, 2, 1}))}),
       "permute order does not match"},
      {Desc({n, Layer("r", "Reshape", {"loc"}, "\"shape\":" + Ints({-1, -1}) + ",\"axis\":0,\"num_axes\":-1")}),
       "new shape contains multiple -1 dims"},
      {Desc({n, Layer("r", "Reshape", {"loc"}, "\"shape\":" + Ints({7, -1}) + ",\"axis\":0,\"num_axes\":-1")}),
       "bottom count (120) must be divisible by the product of the specified dimensions (7)"},
      {Desc({n, Normal("conf", {1, 4, 3, 4}, 1),
             Layer("c", "Concat", {"loc", "conf"}, "\"axis\":1")}),
       "All inputs must have the same shape, except at concat_axis."},
      {Desc({n, Layer("c", "Concat", {"loc"}, "\"axis\":9")}), "axis must in [0,3]"},
      {Desc({n, Normal("data", {1, 3, 30, 50}, -1), Layer("pb", "priorbox", {"loc", "data"}, pb_3var)}),
       "quantity of variance must be 4"},
      {Desc({n, Layer("pb", "priorbox", {"loc"}, pb_ok.substr(0, pb_ok.find(",\"offset\"")))}),
       "has no value offset"},
      {Desc({n, Layer("s", "Softmax", {"loc"}, "\"axis\":\"1\"")}), "is not correct type"},
      // Untrusted sizes: a shape larger than the network's buffer, a prior size that is not positive.
      {Desc({Normal("loc", {1, 9, 3, 5})}), "shape needs 540 bytes, network output has 480"},
      {Desc({n, Normal("data", {1, 3, 30, 50}, -1),
             Layer("pb", "priorbox", {"loc", "data"},
                   "\"min_size\":" + L({"-8.0"}) + pb_ok.substr(pb_ok.find(",\"max_size\"")))}),
       "priorbox sizes and aspect ratios must be positive"},
  };
  for (const auto& [desc, message] : cases) {
    FakeOutputs outs;
    outs.Add("loc", {1, 8, 3, 5});
    outs.Add("conf", {1, 4, 3, 4});
    qvas::LayerManager m;
    std::string printed;
    EXPECT_FALSE(Build(m, desc, outs, &printed)) << desc;
    EXPECT_NE(printed.find(message), std::string::npos) << "wanted: " << message << "\ngot: " << printed;
  }
}

TEST(LayerGraph, NormalLayerWithoutOutputGivesAShapeOnly) {
  FakeOutputs outs;
  outs.Add("loc", {1, 8, 3, 5});
  const std::string pb =
      "\"min_size\":" + L({"8.0"}) + ",\"max_size\":[],\"aspect_ratio\":[],\"flip\":false,"
      "\"clip\":false,\"use_default_aspect_ratio\":true,\"variance\":" +
      L({"0.1", "0.1", "0.2", "0.2"}) + ",\"offset\":0.5";
  {
    // The network input's shape feeds a prior box, which reads shapes only.
    qvas::LayerManager m;
    std::string printed;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(m.Init(J(Desc({Normal("loc", {1, 8, 3, 5}), Normal("data", {1, 3, 30, 50}, -1),
                               Layer("pb", "priorbox", {"loc", "data"}, pb)})),
                       outs.rec.data(), 1));
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.GetBottomDataByName("data")->data(), nullptr);
  }
  // A layer that reads values refuses it instead of reading through a null pointer.
  for (const std::string& reader :
       {Layer("s", "Sigmoid", {"data"}, ""), Layer("c", "Concat", {"data"}, "\"axis\":1"),
        Layer("p", "Permute", {"data"}, "\"permute_param\":" + Ints({0, 2, 3, 1}))}) {
    qvas::LayerManager m;
    std::string printed;
    EXPECT_FALSE(Build(m, Desc({Normal("data", {1, 3, 30, 50}, -1), reader}), outs, &printed));
    EXPECT_NE(printed.find("bottom data of layer"), std::string::npos) << printed;
  }
}

TEST(LayerGraph, PermuteMapsFoldInRowPadding) {
  for (int stride_floats : {10, 12}) {
    FakeOutputs outs;
    outs.Add("conf", {1, 24, 10, 10}, stride_floats);
    qvas::LayerManager m;
    std::string printed;
    ASSERT_TRUE(Build(m, Desc({Normal("conf", {1, 24, 10, 10}),
                               Layer("p", "Permute", {"conf"}, "\"permute_param\":" + Ints({0, 2, 3, 1}))}),
                      outs, &printed))
        << printed;
    const qvas::Blob* top = m.GetBottomDataByName("p");
    ASSERT_EQ(top->shape(), (std::vector<int>{1, 10, 10, 24}));
    EXPECT_EQ(top->type(), qvas::BLOB_INDEX_MAP);
    EXPECT_EQ(top->source(), outs.bufs[0].data());
    // Output (0, h, w, c) reads input (0, c, h, w), rows stride_floats apart.
    for (int h : {0, 3, 9})
      for (int w : {0, 7, 9})
        for (int c : {0, 5, 23})
          EXPECT_EQ(top->int_data()[(h * 10 + w) * 24 + c], (c * 10 + h) * stride_floats + w);
  }
}

TEST(LayerGraph, ReshapeFlattenAndConcat) {
  FakeOutputs outs;
  outs.Add("a", {1, 24, 10, 10});
  outs.Add("b", {1, 10, 4, 1});
  outs.Add("c", {1, 20, 4, 1});
  qvas::LayerManager m;
  std::string printed;
  ASSERT_TRUE(Build(m, Desc({Normal("a", {1, 24, 10, 10}), Normal("b", {1, 10, 4}, 1), Normal("c", {1, 20, 4}, 2),
                             Layer("r", "Reshape", {"a"}, "\"shape\":" + Ints({0, -1, 4}) + ",\"axis\":0,\"num_axes\":-1"),
                             Layer("f", "Flatten", {"a"}, "\"axis\":1,\"end_axis\":-1"),
                             Layer("cat", "Concat", {"b", "c"}, "\"axis\":1"),
                             Layer("lazy", "Concat", {"b", "c"}, "\"axis\":1,\"static_data\":0")}),
                    outs, &printed))
      << printed;
  EXPECT_EQ(m.GetBottomDataByName("r")->shape(), (std::vector<int>{1, 600, 4}));
  EXPECT_EQ(m.GetBottomDataByName("r")->data(), outs.bufs[0].data());
  EXPECT_EQ(m.GetBottomDataByName("f")->shape(), (std::vector<int>{1, 2400}));
  EXPECT_EQ(m.GetBottomDataByName("cat")->shape(), (std::vector<int>{1, 30, 4}));
  EXPECT_EQ(m.GetBottomDataByName("lazy")->data(), nullptr);
  m.Forward();
  const float* cat = m.GetBottomDataByName("cat")->data();
  EXPECT_EQ(cat[39], 39.f);  // last of b
  EXPECT_EQ(cat[40], 0.f);   // first of c
  EXPECT_EQ(cat[119], 79.f);
  // On demand the request is answered by the producer of the input holding the position; normal
  // layers cannot produce values on demand, so the answer is false.
  float v[4];
  testing::internal::CaptureStdout();
  EXPECT_FALSE(m.GetDataByPos("lazy", 40, 4, v));
  EXPECT_FALSE(m.GetDataByPos("lazy", 38, 4, v));  // crosses from b into c
  EXPECT_FALSE(m.GetDataByPos("nobody", 0, 4, v));
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(m.GetDataByPos("cat", 116, 4, v));
  EXPECT_EQ(v[3], 79.f);
  EXPECT_FALSE(m.GetDataByPos("cat", 117, 4, v));
}

TEST(LayerGraph, PriorBoxAspectListsAndValues) {
  struct Case {
    std::vector<std::string> ratios;
    bool flip, use_default;
    std::vector<float> want;
  };
  const std::vector<Case> cases = {
      {{"2.0", "3.0", "2.0"}, true, true, {1.f, 2.f, .5f, 3.f, 1.f / 3}},
      {{"2.0", "0.5"}, true, true, {1.f, 2.f, .5f}},
      {{"1.0"}, true, false, {1.f, 1.f}},
  };
  for (const Case& c : cases) {
    FakeOutputs outs;
    outs.Add("fm", {1, 4, 10, 10});
    const std::string pb = "\"min_size\":" + L({"30.0"}) + ",\"max_size\":" + L({"60.0"}) +
                           ",\"aspect_ratio\":" + L(c.ratios) + ",\"flip\":" + (c.flip ? "true" : "false") +
                           ",\"clip\":false,\"use_default_aspect_ratio\":" + (c.use_default ? "true" : "false") +
                           ",\"variance\":" + L({"0.1", "0.1", "0.2", "0.2"}) + ",\"offset\":0.5";
    qvas::LayerManager m;
    std::string printed;
    ASSERT_TRUE(Build(m, Desc({Normal("fm", {1, 4, 10, 10}), Normal("data", {1, 3, 300, 300}, -1),
                               Layer("pb", "priorbox", {"fm", "data"}, pb),
                               Layer("lazy", "priorbox", {"fm", "data"}, pb + ",\"static_data\":0")}),
                      outs, &printed))
        << printed;
    auto* layer = static_cast<qvas::PriorBoxLayer*>(m.layers()[2]);
    ASSERT_EQ(layer->aspect_ratios().size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_FLOAT_EQ(layer->aspect_ratios()[i], c.want[i]);
    EXPECT_EQ(layer->priors_per_location(), int(1 + c.want.size()));
    m.Forward();
    const qvas::Blob* top = m.GetBottomDataByName("pb");
    const int t4 = 10 * 10 * layer->priors_per_location() * 4;
    ASSERT_EQ(top->count(), 2 * t4);
    // Stored and on-demand values agree (no clipping either way); the variances follow.
    std::vector<float> lazy(size_t(2 * t4));
    ASSERT_TRUE(m.GetDataByPos("lazy", 0, 2 * t4, lazy.data()));
    for (int i = 0; i < 2 * t4; ++i) ASSERT_EQ(lazy[size_t(i)], top->data()[i]) << i;
    EXPECT_FLOAT_EQ(lazy[size_t(t4)], 0.1f);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m.GetDataByPos("lazy", 2 * t4, 1, lazy.data()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("not this prior data"), std::string::npos);
    if (c.use_default) {
      // First prior: the 30-pixel square around (15, 15) of a 300-pixel picture.
      EXPECT_FLOAT_EQ(top->data()[0], 0.f);
      EXPECT_FLOAT_EQ(top->data()[2], 0.1f);
    } else {
      // Without the default ratio the max-size slot is reserved but holds zeros.
      for (int k = 8; k < 12; ++k) EXPECT_EQ(top->data()[k], 0.f);
    }
  }
}

TEST(LayerGraph, QuickExpTables) {
  EXPECT_EQ(qvas::qvQuickExp(0), 1.f);
  EXPECT_NEAR(qvas::qvQuickExp(4096), std::exp(1.0), 1e-5);
  EXPECT_NEAR(qvas::qvQuickExp(-4096 * 20), std::exp(-20.0), 1e-13);
  EXPECT_NEAR(qvas::qvQuickExp(-1234), std::exp(-1234 / 4096.0), 1e-6);
  EXPECT_EQ(qvas::qvQuickExp(0x100000 + 77), qvas::qvQuickExp(77));  // only 20 bits count
  EXPECT_EQ(qvas::qvQuickExp(-(6 << 16)), 2.03048e-42f);
}

TEST(LayerGraph, SigmoidInPlaceAndSoftmaxOnFloats) {
  FakeOutputs outs;
  outs.Add("conf", {1, 2, 1, 3});
  for (float& v : outs.bufs[0]) v = 0;
  outs.bufs[0][0] = 1.f;
  outs.bufs[0][5] = -2.f;
  qvas::LayerManager m;
  std::string printed;
  ASSERT_TRUE(Build(m, Desc({Normal("conf", {1, 2, 1, 3}), Layer("sm", "Softmax", {"conf"}, "\"axis\":1"),
                             Layer("sig", "Sigmoid", {"conf"}, "")}),
                    outs, &printed))
      << printed;
  m.Forward();
  // Softmax reads the float values as floats: one maximum and one sum over the whole block.
  const float* sm = m.GetBottomDataByName("sm")->data();
  const double z = std::exp(1.0) + 4 + std::exp(-2.0);
  EXPECT_NEAR(sm[0], std::exp(1.0) / z, 1e-6);
  EXPECT_NEAR(sm[1], 1 / z, 1e-6);
  EXPECT_NEAR(sm[5], std::exp(-2.0) / z, 1e-6);
  // The sigmoid ran after it, over the network's own buffer.
  EXPECT_NEAR(outs.bufs[0][0], 1 / (1 + std::exp(-1.0)), 1e-7);
  EXPECT_FLOAT_EQ(outs.bufs[0][1], 0.5f);
}

TEST(LayerGraph, OutputRecordsKeepNamesTerminated) {
  const std::string long_name(70, 'n');
  FakeOutputs outs;
  outs.Add(long_name, {1, 1, 1, 2});
  qvas::LayerManager m;
  std::string printed;
  ASSERT_TRUE(Build(m, Desc({Normal(long_name.substr(0, 63), {1, 1, 1, 2}),
                             Layer(std::string(64, 'x'), "Sigmoid", {long_name.substr(0, 63)}, "")}),
                    outs, &printed))
      << printed;
  qvas::qv_DST_BLOB_S out;
  std::memset(&out, 0x7f, sizeof out);
  m.GetOutputData(&out);
  EXPECT_EQ(std::string(out.name), std::string(63, 'x'));
  EXPECT_EQ(out.count, 2);
  EXPECT_EQ(out.size, 8);
}

}  // namespace

namespace {

// Integer outputs are fixed point with 12 fractional bits and go through the table exponential.
TEST(LayerGraph, SoftmaxOnFixedPointIntegers) {
  qvas::Blob in("q");
  ASSERT_TRUE(in.Reshape(1, 3, 1, 1));
  in.set_type(qvas::BLOB_INT32);
  const int32_t q[3] = {4096, 0, -8192};
  std::memcpy(in.mutable_int_data(), q, sizeof q);
  Json::Value p = runner_test::J("{\"top_name\":" + runner_test::L({runner_test::Q("s")}) + ",\"axis\":1}");
  ASSERT_TRUE(qvas::SoftmaxLayer::CheckParam(p));
  qvas::SoftmaxLayer layer(p, qvas::LAYER_SOFTMAX);
  layer.LayerSetUp();
  layer.SetBottomData(&in);
  layer.Reshape();
  layer.Forward();
  const float* out = layer.GetTopData(0)->data();
  const float e0 = qvas::qvQuickExp(0), e1 = qvas::qvQuickExp(-4096), e2 = qvas::qvQuickExp(-12288);
  const float sum = e0 + e1 + e2;
  EXPECT_FLOAT_EQ(out[0], e0 / sum);
  EXPECT_FLOAT_EQ(out[2], e2 / sum);
  EXPECT_NEAR(out[1], 1 / (1 + std::exp(1.0) + std::exp(-2.0)), 1e-5);
}

}  // namespace
