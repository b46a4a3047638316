#include "perception/recognition/plate/CN/plate_cn_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kSteps = qvas::cn_decode::kSteps;

// Class-major scores from one text per time step ("" for a step without a winner).
template <size_t N>
std::vector<float> Steps(const std::array<std::string, N>& vocab, const std::vector<std::string>& steps,
                         const std::vector<float>& scores = {}) {
  std::vector<float> out(N * kSteps, 0.0f);
  for (size_t t = 0; t < steps.size(); ++t) {
    if (steps[t].empty()) continue;
    size_t c = 0;
    while (c < N && vocab[c] != steps[t]) ++c;
    EXPECT_LT(c, N) << steps[t];
    out[c * kSteps + t] = t < scores.size() ? scores[t] : 0.9f;
    out[((c + 1) % N) * kSteps + t] = 0.05f;  // a loser at every step
  }
  return out;
}

std::vector<float> OneHot(size_t n, int k) {
  std::vector<float> v(n, 0.01f);
  v[static_cast<size_t>(k)] = 0.9f;
  return v;
}

using D2308 = PlateCN_2308::PlateRecognition<float>;
using D2309 = PlateCN_2309::PlateRecognition<float>;

D2308 Read2308(const std::vector<std::string>& steps, int type, const std::vector<float>& scores = {}) {
  D2308 d;
  const auto cs = Steps(PlateCN_2308::plate_chars, steps, scores);
  const auto ts = OneHot(PlateCN_2308::kPlateTypes, type);
  d.GetPlateStr(cs.data(), ts.data());
  return d;
}

D2309 Read2309(const std::vector<std::string>& steps, int type, int color) {
  D2309 d;
  const auto cs = Steps(PlateCN_2309::plate_chars, steps);
  const auto ts = OneHot(PlateCN_2309::kPlateTypes, type);
  const auto co = OneHot(PlateCN_2309::kColorClasses, color);
  d.GetPlateStr(cs.data(), ts.data(), co.data());
  return d;
}

TEST(PlateCnVocab, FixedPositions) {
  using namespace PlateCN_2308;
  EXPECT_EQ(plate_chars[32], "陕");
  EXPECT_EQ(plate_chars[30], "港");
  EXPECT_EQ(plate_chars[31], "澳");
  EXPECT_EQ(plate_chars[42], "A");
  EXPECT_EQ(plate_chars[49], "H");
  EXPECT_EQ(plate_chars[50], "J");
  EXPECT_EQ(plate_chars[54], "N");
  EXPECT_EQ(plate_chars[55], "P");
  EXPECT_EQ(plate_chars[66], "0");
  EXPECT_EQ(plate_chars[78], "民航");
  EXPECT_EQ(plate_chars[82], "厂内");
  EXPECT_EQ(plate_chars[83], "场内");
  EXPECT_EQ(plate_chars[85], "-");
  EXPECT_EQ(PlateCN_2309::plate_chars[85], "危");
  EXPECT_EQ(PlateCN_2309::plate_chars[88], "-");
  for (int i = 0; i < 85; ++i) EXPECT_EQ(plate_chars[i], PlateCN_2309::plate_chars[i]);
  EXPECT_EQ(PlateCN_2309::plate_types[40], "单层绿色BYD非标车牌");
  EXPECT_EQ(PlateCN_2309::type_color_index[40], 4);
  // Every type's colour and layer words agree with its name.
  for (int t = 0; t < PlateCN_2309::kPlateTypes; ++t) {
    const std::string& name = PlateCN_2309::plate_types[t];
    ASSERT_FALSE(name.empty()) << t;
    if (t == 0) continue;
    const std::string color = plate_colors[PlateCN_2309::type_color_index[t]];
    EXPECT_NE(name.find(color.substr(0, 3)), std::string::npos) << name;
    EXPECT_EQ(name.substr(0, 6), plate_layers[PlateCN_2309::type_layer_index[t]]) << name;
  }
}

TEST(PlateCnDecoder, CollapseKeepsRepeatsApartAtSeparators) {
  const D2308 d = Read2308({"京", "京", "A", "A", "A", "1", "-", "1", "2", "3", "4"}, 13);
  EXPECT_EQ(d.chars, (std::vector<std::string>{"京", "A", "1", "1", "2", "3", "4"}));
  EXPECT_EQ(d.plate, "京A11234");
  EXPECT_EQ(d.char_ids, (std::vector<int>{0, 42, 67, 67, 68, 69, 70}));
  EXPECT_TRUE(d.is_legal);
  EXPECT_EQ(d.color_name, "蓝色");
  EXPECT_EQ(d.layer_name, "单层");
}

TEST(PlateCnDecoder, BestCopyOfARunAndDuplicateRegion) {
  const D2308 d = Read2308({"京", "津", "A", "A", "1", "2", "3", "4", "5"}, 13,
                           {0.7f, 0.9f, 0.3f, 0.8f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f});
  EXPECT_EQ(d.plate, "津A12345");
  ASSERT_EQ(d.char_scores.size(), 7u);
  EXPECT_FLOAT_EQ(d.char_scores[0], 0.9f);
  EXPECT_FLOAT_EQ(d.char_scores[1], 0.8f);
}

TEST(PlateCnDecoder, ShortReadings) {
  const D2308 a = Read2308({"京", "A", "1", "2"}, 13);
  EXPECT_FALSE(a.is_legal);
  EXPECT_EQ(a.plate_type_idx, 0);
  EXPECT_FLOAT_EQ(a.type_score, 0.911f);
  EXPECT_EQ(a.type_name, "非车牌");
  EXPECT_TRUE(a.chars.empty());
  EXPECT_TRUE(a.plate.empty());
  const D2309 b = Read2309({"京", "A", "1", "2"}, 13, 3);
  EXPECT_FALSE(b.is_legal);
  EXPECT_EQ(b.plate, "京A12");
  // Hong Kong plates may be short.
  const D2308 hk = Read2308({"A", "B", "1", "2", "3"}, 20);
  EXPECT_EQ(hk.plate, "AB123");
  EXPECT_TRUE(hk.is_legal);
}

struct TypeCase {
  std::vector<std::string> steps;
  int type;
  std::string plate;
  int final_type;
  bool legal;
};

TEST(PlateCnDecoder, SpecialPlates) {
  const TypeCase cases[] = {
      {{"京", "A", "1", "2", "3", "4", "5"}, 13, "京A12345", 13, true},
      {{"京", "A", "D", "1", "2", "3", "4", "5"}, 13, "京AD12345", 11, true},   // small new energy
      {{"京", "A", "5", "1", "2", "3", "4", "5"}, 13, "京A512345", 12, true},   // large new energy
      {{"京", "A", "1", "2", "3", "4", "5", "F"}, 14, "京A12345F", 12, true},
      {{"粤", "B", "0", "2", "3", "B", "5", "D"}, 11, "粤BD23850", 11, true},     // repairs by position
      {{"京", "A", "1", "2", "3", "4"}, 2, "京A1234警", 2, true},                // police mark appended
      {{"粤", "Z", "1", "2", "3", "4"}, 2, "粤Z1234", 2, false},
      {{"京", "A", "B", "2", "S", "4"}, 7, "京A8254应急", 7, true},              // emergency
      {{"京", "A", "0", "1", "B", "6"}, 24, "机场OT86", 24, false},              // airport; six is too short
      {{"1", "8", "1", "2", "3", "B", "5"}, 8, "TB12385", 8, true},              // army
      {{"W", "J", "京", "1", "2", "3", "4", "5"}, 1, "WJ京12345", 1, true},      // armed police
      {{"京", "1", "2", "3", "4", "5"}, 1, "WJ12345", 1, true},
      {{"1", "2", "3", "4", "5", "6", "使"}, 10, "123456使", 10, true},           // embassy
      {{"京", "A", "1", "2", "3", "4", "领"}, 13, "京A1234领", 9, true},          // consulate by char
      {{"京", "A", "1", "2", "3", "4", "学"}, 13, "京A1234学", 6, true},          // coach by char
      {{"京", "A", "1", "2", "3", "4", "5"}, 6, "京A1234学", 6, true},            // coach: 7th replaced
      {{"京", "A", "1", "2", "3", "4"}, 6, "京A1234学", 6, true},
      {{"民", "航", "A", "1", "2", "3", "4"}, 5, "民航A1234", 5, true},          // civil aviation
      {{"京", "A", "1", "2", "3", "4", "5"}, 5, "京A12345", 13, true},            // no civil mark
      {{"渣", "京", "A", "1", "2", "3", "4"}, 13, "渣A1234", 37, false},
      {{"京", "A", "1", "2", "3", "4", "场内"}, 13, "场内京A1234场内", 35, true},
      {{"京", "A", "1", "2", "3", "4", "5", "6", "7"}, 13, "京A1234567", 13, false},  // too long
      {{"A", "0", "1", "B", "Z", "S"}, 22, "AO1825", 22, true},                  // Macao repairs
      {{"京", "A", "1", "2", "3", "4", "5"}, 16, "京A12345", 16, true},           // two-row yellow
      {{"京", "A", "1", "2", "3", "4", "警"}, 31, "京A1234警", 31, true},
  };
  for (const TypeCase& c : cases) {
    const D2308 d = Read2308(c.steps, c.type);
    EXPECT_EQ(d.plate, c.plate) << c.plate;
    EXPECT_EQ(d.plate_type_idx, c.final_type) << c.plate;
    EXPECT_EQ(d.is_legal != 0, c.legal) << c.plate;
    EXPECT_EQ(d.chars.size(), d.char_ids.size());
    EXPECT_EQ(d.type_name, PlateCN_2308::plate_types[d.plate_type_idx]);
    EXPECT_EQ(d.color_name, PlateCN_2308::plate_colors[PlateCN_2308::type_color_index[d.plate_type_idx]]);
  }
}

TEST(PlateCnDecoder, TypeChangesFromCharacters) {
  const D2308 d = Read2308({"京", "A", "1", "2", "3", "4", "学"}, 13);
  EXPECT_EQ(d.plate_type_idx, 6);
  EXPECT_FLOAT_EQ(d.type_score, 0.911f);
  EXPECT_EQ(d.color_name, "黄色");
  const D2308 e = Read2308({"京", "A", "1", "2", "3", "4", "应", "急"}, 13);
  EXPECT_EQ(e.plate, "京A1234应急");
  EXPECT_EQ(e.char_ids.back(), 34);
  // A police mark on a double-layer reading gives the double-layer police type.
  const D2308 f = Read2308({"京", "A", "1", "2", "3", "4", "警"}, 16);
  EXPECT_EQ(f.plate_type_idx, 31);
}

TEST(PlateCnDecoder, EqualTypeScoresTakeTheLater) {
  std::vector<float> ts(PlateCN_2308::kPlateTypes, 0.0f);
  ts[13] = ts[14] = 0.5f;
  const auto cs = Steps(PlateCN_2308::plate_chars, {"京", "A", "1", "2", "3", "4", "5"});
  D2308 d;
  d.GetPlateStr(cs.data(), ts.data());
  EXPECT_EQ(d.plate_type_idx, 14);
  EXPECT_EQ(d.color_name, "黄色");
}

TEST(PlateCnDecoder, NewGenerationColourHead) {
  const D2309 ok = Read2309({"京", "A", "1", "2", "3", "4", "5"}, 13, 3);
  EXPECT_TRUE(ok.is_legal);
  EXPECT_EQ(ok.color_head_name, "蓝色");
  const D2309 bad = Read2309({"京", "A", "1", "2", "3", "4", "5"}, 13, 1);
  EXPECT_FALSE(bad.is_legal);
  EXPECT_EQ(bad.color_head_name, "黄色");
  EXPECT_EQ(bad.color_name, "蓝色");  // every collapsed character sets the type's colour
  // A special character sets the type's colour over the head's.
  const D2309 dg = Read2309({"京", "A", "1", "2", "3", "4", "危"}, 14, 1);
  EXPECT_EQ(dg.plate, "京A1234危");
  const D2309 byd = Read2309({"粤", "B", "1", "2", "3", "4", "5"}, 40, 4);
  EXPECT_EQ(byd.type_name, "单层绿色BYD非标车牌");
  // Armed police needs two characters in this generation.
  const D2309 wj = Read2309({"京"}, 1, 0);
  EXPECT_EQ(wj.plate, "");
  EXPECT_FALSE(wj.is_legal);
  const D2309 police = Read2309({"京", "1", "2", "3", "4", "5"}, 7, 0);  // second "1" -> "T"
  EXPECT_EQ(police.chars[1], "T");
}

TEST(PlateCnDecoder, Repairs) {
  struct Case {
    void (*op)(std::string&, int&);
    const char* in;
    const char* out;
    int id;
  } const cases[] = {
      {D2308::Number2Char, "0", "O", 66}, {D2308::Number2Char, "7", "T", 59},
      {D2308::Number2Char, "3", "3", 69}, {D2308::Number2CharNoZero, "0", "0", 66},
      {D2308::Number2CharNoZero, "8", "B", 43}, {D2308::Char2Number, "Q", "0", 66},
      {D2308::Char2Number, "Z", "2", 68}, {D2308::Char2Number, "K", "K", 69},
      {D2308::EnergyCarNumber2Char, "0", "D", 45}, {D2308::EnergyCarNumber2Char, "1", "1", 69},
  };
  for (const Case& c : cases) {
    std::string t = c.in;
    int id = 69;
    if (std::string(c.in) == "0") id = 66;
    c.op(t, id);
    EXPECT_EQ(t, c.out) << c.in;
    EXPECT_EQ(id, c.id) << c.in;
  }
}

TEST(PlateCnDecoder, StepsWithoutAnyPositiveScore) {
  std::vector<float> cs(PlateCN_2308::kCharClasses * kSteps, -1.0f);
  const auto ts = OneHot(PlateCN_2308::kPlateTypes, 13);
  D2308 d;
  d.GetPlateStr(cs.data(), ts.data());
  EXPECT_FALSE(d.is_legal);
  EXPECT_EQ(d.plate_type_idx, 0);
}

}  // namespace
