#include "mi_ipu/model_image.h"

#include <gtest/gtest.h>

#include "mi_ipu_testing/image_builder.h"

namespace {

using mi_ipu_testing::HeaderJson;
using mi_ipu_testing::OutDef;
using mi_ipu_testing::PackImage;

bool ParseHeader(const std::string& j, mi_ipu::ModelHeader* h, std::string* err) {
  return mi_ipu::ParseModelHeader(reinterpret_cast<const uint8_t*>(j.data()), j.size(), h, err);
}

TEST(ModelImage, AcceptsAWellFormedReplayHeader) {
  mi_ipu::ModelHeader h;
  std::string err;
  ASSERT_TRUE(ParseHeader(HeaderJson("replay", 8, 6, {{"a", {1, 2, 3, 5}, "f32", 3}, {"b", {4}}},
                                     2 * (30 + 4) * 4, 2),
                          &h, &err))
      << err;
  EXPECT_EQ(h.backend, mi_ipu::Backend::kReplay);
  EXPECT_EQ(h.input_height, 8u);
  EXPECT_EQ(h.input_width, 6u);
  ASSERT_EQ(h.outputs.size(), 2u);
  EXPECT_EQ(h.outputs[0].StrideBytes(), (5u + 3u) * 4u);
  EXPECT_EQ(h.outputs[0].Rows(), 6u);
  EXPECT_EQ(h.outputs[0].BufferBytes(), 6u * 32u);
  EXPECT_EQ(h.outputs[1].BufferBytes(), 16u);
  EXPECT_EQ(h.replay_frames, 2u);
}

// Every field an upgrade file could get wrong is refused.
TEST(ModelImage, RefusesMalformedHeaders) {
  const std::string ok_out = "[{\"name\":\"o\",\"shape\":[1,1,2,2],\"format\":\"f32\"}]";
  auto with = [&](const std::string& backend, const std::string& shape, const std::string& outs,
                  const std::string& tail) {
    return "{\"backend\":\"" + backend + "\",\"input\":{\"name\":\"d\",\"shape\":" + shape +
           ",\"format\":\"nv12\"},\"outputs\":" + outs + tail + "}";
  };
  const std::string s = "[1,4,4,3]";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not json", "{"},
      {"array", "[]"},
      {"unknown backend", with("gpu", s, ok_out, ",\"payload_size\":0")},
      {"odd height", with("echo", "[1,5,4,3]", ok_out, ",\"payload_size\":0")},
      {"four channels", with("echo", "[1,4,4,4]", ok_out, ",\"payload_size\":0")},
      {"huge side", with("echo", "[1,8192,4,3]", ok_out, ",\"payload_size\":0")},
      {"float dim", with("echo", "[1,4.0,4,3]", ok_out, ",\"payload_size\":0")},
      {"no outputs", with("echo", s, "[]", ",\"payload_size\":0")},
      {"zero dim", with("replay", s, "[{\"name\":\"o\",\"shape\":[1,0],\"format\":\"f32\"}]",
                        ",\"payload_size\":0,\"replay_frames\":1")},
      {"five dims", with("replay", s, "[{\"name\":\"o\",\"shape\":[1,1,1,1,1],\"format\":\"f32\"}]",
                         ",\"payload_size\":4,\"replay_frames\":1")},
      {"overflowing shape",
       with("replay", s, "[{\"name\":\"o\",\"shape\":[65536,65536,65536,65536],\"format\":\"f32\"}]",
            ",\"payload_size\":4,\"replay_frames\":1")},
      {"bad format", with("replay", s, "[{\"name\":\"o\",\"shape\":[1],\"format\":\"f16\"}]",
                          ",\"payload_size\":4,\"replay_frames\":1")},
      {"row pad too big",
       with("replay", s, "[{\"name\":\"o\",\"shape\":[1],\"format\":\"f32\",\"row_pad\":65}]",
            ",\"payload_size\":4,\"replay_frames\":1")},
      {"empty name", with("replay", s, "[{\"name\":\"\",\"shape\":[1],\"format\":\"f32\"}]",
                          ",\"payload_size\":4,\"replay_frames\":1")},
      {"long name", with("replay", s, "[{\"name\":\"" + std::string(256, 'n') +
                                          "\",\"shape\":[1],\"format\":\"f32\"}]",
                         ",\"payload_size\":4,\"replay_frames\":1")},
      {"duplicate name",
       with("replay", s,
            "[{\"name\":\"o\",\"shape\":[1],\"format\":\"f32\"},{\"name\":\"o\",\"shape\":[1],"
            "\"format\":\"f32\"}]",
            ",\"payload_size\":8,\"replay_frames\":1")},
      {"replay size mismatch", with("replay", s, ok_out, ",\"payload_size\":12,\"replay_frames\":1")},
      {"replay without frames", with("replay", s, ok_out, ",\"payload_size\":16")},
      {"negative payload", with("onnx", s, ok_out, ",\"payload_size\":-1")},
      {"onnx without payload", with("onnx", s, ok_out, ",\"payload_size\":0")},
      {"echo with payload", with("echo", s, "[{\"name\":\"o\",\"shape\":[1,1,4,4],\"format\":\"f32\"}]",
                                 ",\"payload_size\":4")},
      {"echo output too small", with("echo", s, ok_out, ",\"payload_size\":0")},
  };
  for (const auto& [what, json] : cases) {
    mi_ipu::ModelHeader h;
    std::string err;
    EXPECT_FALSE(ParseHeader(json, &h, &err)) << what;
    EXPECT_FALSE(err.empty()) << what;
  }
}

TEST(ModelImage, PrefixAndPayloadMustBeComplete) {
  const std::string j = HeaderJson("replay", 4, 4, {{"o", {2}}}, 8, 1);
  std::vector<uint8_t> img = PackImage(j, std::vector<uint8_t>(8, 0));
  mi_ipu::ModelHeader h;
  std::string err;
  EXPECT_TRUE(mi_ipu::ParseModelImage(img.data(), img.size(), &h, &err)) << err;
  EXPECT_EQ(h.ImageBytes(), img.size());
  EXPECT_FALSE(mi_ipu::ParseModelImage(img.data(), img.size() - 1, &h, &err));
  EXPECT_FALSE(mi_ipu::ParseModelImage(img.data(), 20, &h, &err));
  EXPECT_FALSE(mi_ipu::ParseModelImage(img.data(), 11, &h, &err));
  std::vector<uint8_t> bad = img;
  bad[0] = 'X';
  EXPECT_FALSE(mi_ipu::ParseModelImage(bad.data(), bad.size(), &h, &err));
  bad = img;
  bad[11] = 0x7f;  // header length far beyond the limit
  EXPECT_FALSE(mi_ipu::ParseModelImage(bad.data(), bad.size(), &h, &err));
}

}  // namespace
