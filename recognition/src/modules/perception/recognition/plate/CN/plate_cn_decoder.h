// Decoders of the Chinese plate recognition networks: 32 time steps of class scores (class-major,
// class c at step t is element c * 32 + t) and the type (and colour) scores become a plate with
// its characters, type, colour and layer, with the repairs the special plates need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "perception/recognition/plate/CN/plate_cn_vocab.h"

namespace qvas {
namespace cn_decode {

constexpr int kSteps = 32;                 // time steps of the character scores
constexpr float kInsertedScore = 1.0f;     // score of characters the decoder adds itself
constexpr float kSetTypeScore = 0.911f;    // type score after a type chosen by the decoder

// The decoding both generations share; Gen2309 selects the newer generation's rules.
template <bool Gen2309>
class DecoderCore {
 public:
  std::string plate;
  std::string type_name;
  std::string color_name;
  std::string layer_name;
  std::vector<std::string> chars;
  std::vector<int32_t> char_ids;
  std::vector<float> char_scores;
  uint8_t is_legal = 1;
  float type_score = 0;
  int32_t plate_type_idx = 0;
  int32_t plate_color_idx = 0;
  int32_t plate_layer_idx = 0;

  // Character decoding and plate assembly over kSteps x classes scores.
  void GetSinglePlateStr(const float* char_scores_in);
  // Changes the plate type from a special character; refreshes the names either way.
  void SetAttrByRecog(std::string& text);

  static void Number2Char(std::string& text, int& idx);
  static void Number2CharNoZero(std::string& text, int& idx);
  static void Char2Number(std::string& text, int& idx);
  static void EnergyCarNumber2Char(std::string& text, int& idx);

 protected:
  void SetType(int type);                // type, its name, colour and colour name
  void SetNamesFromType();               // name, colour and layer from the current type
  void ApplyLegalRules(const std::vector<int>& ids);
};

}  // namespace cn_decode
}  // namespace qvas

namespace PlateCN_2308 {
template <typename T>
class PlateRecognition;

template <>
class PlateRecognition<float> : public qvas::cn_decode::DecoderCore<false> {
 public:
  // Decodes one plate; char_scores holds 32 x 86 values, type_scores 40.
  void GetPlateStr(const float* char_scores_in, const float* type_scores);
  void CheckLegal(std::vector<int>& ids);
};
}  // namespace PlateCN_2308

namespace PlateCN_2309 {
template <typename T>
class PlateRecognition;

template <>
class PlateRecognition<float> : public qvas::cn_decode::DecoderCore<true> {
 public:
  float color_score = 0;
  int32_t color_head_idx = 0;
  std::string color_head_name;

  // Decodes one plate; char_scores holds 32 x 89 values, type_scores 41, color_scores 5.
  void GetPlateStr(const float* char_scores_in, const float* type_scores, const float* color_scores);
  void CheckLegal();
};
}  // namespace PlateCN_2309
