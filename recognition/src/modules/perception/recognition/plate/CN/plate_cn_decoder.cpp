#include "perception/recognition/plate/CN/plate_cn_decoder.h"

#include <algorithm>
#include <iterator>

namespace qvas {
namespace cn_decode {
namespace {

// Class groups, by position in the character lists.
constexpr int kRegionLast = 32;
constexpr int kYing = 33, kJi = 34, kMin = 35, kHang = 36, kJing = 37, kXue = 38;
constexpr int kLetterFirst = 42, kLetterLast = 65;
constexpr int kDigitFirst = 66, kDigitLast = 75;
constexpr int kClassJ = 50, kClassW = 62;
constexpr int kJiChang = 76, kChang = 77;
constexpr int kChangNei = 83, kZha = 84;

bool IsRegion(int id) { return id >= 0 && id <= kRegionLast; }
bool IsLetter(int id) { return id >= kLetterFirst && id <= kLetterLast; }
bool IsDigit(int id) { return id >= kDigitFirst && id <= kDigitLast; }
template <typename C>
bool In(int v, const C& set) { return std::find(std::begin(set), std::end(set), v) != std::end(set); }

template <bool G>
struct Vocab;
template <>
struct Vocab<false> {
  static constexpr int kClasses = PlateCN_2308::kCharClasses;
  static const std::string& Char(int i) { return PlateCN_2308::plate_chars[i]; }
  static const std::string& Type(int i) { return PlateCN_2308::plate_types[i]; }
  static const std::string& Color(int i) { return PlateCN_2308::plate_colors[i]; }
  static const std::string& Layer(int i) { return PlateCN_2308::plate_layers[i]; }
  static int TypeColor(int t) { return PlateCN_2308::type_color_index[t]; }
  static int TypeLayer(int t) { return PlateCN_2308::type_layer_index[t]; }
};
template <>
struct Vocab<true> {
  static constexpr int kClasses = PlateCN_2309::kCharClasses;
  static const std::string& Char(int i) { return PlateCN_2309::plate_chars[i]; }
  static const std::string& Type(int i) { return PlateCN_2309::plate_types[i]; }
  static const std::string& Color(int i) { return PlateCN_2309::plate_colors[i]; }
  static const std::string& Layer(int i) { return PlateCN_2309::plate_layers[i]; }
  static int TypeColor(int t) { return PlateCN_2309::type_color_index[t]; }
  static int TypeLayer(int t) { return PlateCN_2309::type_layer_index[t]; }
};

struct Item {
  std::string text;
  float score;
  int id;
};

struct Repair {
  const char* from;
  const char* to;
  int id;  // new class, or -1 to keep the old one
};

void ApplyRepair(const Repair* table, size_t n, std::string& text, int& idx) {
  for (size_t k = 0; k < n; ++k) {
    if (text == table[k].from) {
      text = table[k].to;
      if (table[k].id >= 0) idx = table[k].id;
      return;
    }
  }
}

// "0" -> "O" keeps its class: the networks have no class for O.
const Repair kNumber2Char[] = {{"0", "O", -1}, {"1", "T", 59}, {"2", "Z", 65}, {"4", "A", 42},
                               {"5", "S", 58}, {"6", "G", 48}, {"7", "T", 59}, {"8", "B", 43}};
const Repair kChar2Number[] = {{"A", "4", 70}, {"B", "8", 74}, {"D", "0", 66}, {"G", "6", 72},
                               {"Q", "0", 66}, {"S", "5", 71}, {"T", "1", 67}, {"Z", "2", 68}};
const Repair kEnergy2Char[] = {{"0", "D", 45}, {"4", "A", 42}, {"6", "G", 48}, {"8", "B", 43}};

}  // namespace

template <bool G>
void DecoderCore<G>::Number2Char(std::string& text, int& idx) {
  ApplyRepair(kNumber2Char, std::size(kNumber2Char), text, idx);
}
template <bool G>
void DecoderCore<G>::Number2CharNoZero(std::string& text, int& idx) {
  ApplyRepair(kNumber2Char + 1, std::size(kNumber2Char) - 1, text, idx);
}
template <bool G>
void DecoderCore<G>::Char2Number(std::string& text, int& idx) {
  ApplyRepair(kChar2Number, std::size(kChar2Number), text, idx);
}
template <bool G>
void DecoderCore<G>::EnergyCarNumber2Char(std::string& text, int& idx) {
  ApplyRepair(kEnergy2Char, std::size(kEnergy2Char), text, idx);
}

template <bool G>
void DecoderCore<G>::SetType(int type) {
  plate_type_idx = type;
  type_name = Vocab<G>::Type(type);
  plate_color_idx = Vocab<G>::TypeColor(type);
  color_name = Vocab<G>::Color(plate_color_idx);
}

template <bool G>
void DecoderCore<G>::SetNamesFromType() {
  SetType(plate_type_idx);
  plate_layer_idx = Vocab<G>::TypeLayer(plate_type_idx);
  layer_name = Vocab<G>::Layer(plate_layer_idx);
}

template <bool G>
void DecoderCore<G>::SetAttrByRecog(std::string& text) {
  int t = plate_type_idx;
  bool set = true;
  if (text == "应" || text == "急") {
    t = 7;
  } else if (text == "学") {
    t = 6;
  } else if (text == "领") {
    t = 9;
  } else if (text == "使") {
    t = 10;
  } else if (text == "警") {
    t = plate_layer_idx != 0 ? 31 : 2;
  } else if (text == "机") {
    t = 24;
  } else if (text == "民" || text == "航") {
    t = 5;
  } else if (text == "渣") {
    t = t == 13 ? 37 : 38;
  } else if (text == "厂内" || text == "厂" || text == "场内" || text == "内") {
    if (t == 13) {
      t = 35;
    } else if (t == 6 || t == 14) {
      t = 36;
    } else if (t == 5 || t == 24) {
      t = 34;
    }
  } else if (text == "电") {
    t = 32;
  } else {
    set = false;
  }
  plate_type_idx = t;
  if (set) type_score = kSetTypeScore;
  SetNamesFromType();
}

template <bool G>
void DecoderCore<G>::GetSinglePlateStr(const float* scores) {
  const int classes = Vocab<G>::kClasses;
  const int sep = classes - 1;
  const std::string& S = Vocab<G>::Char(sep);
  plate.clear();
  chars.clear();
  char_ids.clear();
  char_scores.clear();
  is_legal = 1;

  Item steps[kSteps];
  for (int t = 0; t < kSteps; ++t) {
    int best = -1;
    float best_score = 0.0f;
    for (int c = 0; c < classes; ++c) {
      const float s = scores[c * kSteps + t];
      if (s > best_score) best = c, best_score = s;
    }
    steps[t] = best < 0 ? Item{"", 0.0f, 0} : Item{Vocab<G>::Char(best), best_score, best};
  }
  // Separators between differing neighbours keep a repeated character apart from its neighbour
  // run; the collapse then keeps the best copy of each run.
  std::vector<Item> seq;
  for (int t = 0; t < kSteps; ++t) {
    seq.push_back(steps[t]);
    if (t + 1 < kSteps) {
      if (steps[t].text != steps[t + 1].text && steps[t].text != S && steps[t + 1].text != S)
        seq.push_back({S, kInsertedScore, sep});
    } else {
      seq.push_back({S, kInsertedScore, sep});
    }
  }
  std::vector<Item> collapsed;
  Item cand{"", 0.0f, -1};
  auto flush = [&]() {
    if (cand.text.empty()) return;
    if (plate_type_idx != 0) SetAttrByRecog(cand.text);
    collapsed.push_back(cand);
    cand = Item{"", 0.0f, -1};
  };
  for (const Item& e : seq) {
    if (e.text != S) {
      if (e.score > cand.score) cand = e;
    } else {
      flush();
    }
  }
  flush();

  if (!G && collapsed.size() <= 4 && !(plate_type_idx >= 20 && plate_type_idx <= 23)) {
    is_legal = 0;
    plate_type_idx = 0;
    type_score = kSetTypeScore;
    SetType(0);
    return;
  }

  std::vector<Item> w;
  if (collapsed.size() >= 2) {
    if (IsRegion(collapsed[0].id) && IsRegion(collapsed[1].id)) {
      w.push_back(collapsed[0].score > collapsed[1].score ? collapsed[0] : collapsed[1]);
    } else {
      w.push_back(collapsed[0]);
      w.push_back(collapsed[1]);
    }
    w.insert(w.end(), collapsed.begin() + 2, collapsed.end());
  }
  int type = plate_type_idx;
  if (w.size() >= 2) {
    static const int k2308[] = {3, 4, 6, 11, 12, 13, 14, 15, 16, 19, 25, 26, 27, 28, 29, 30, 31, 32};
    static const int k2309[] = {2,  3,  4,  6,  7,  11, 12, 13, 14, 15, 16,
                                19, 25, 26, 27, 28, 29, 30, 31, 32, 39};
    if (G ? In(type, k2309) : In(type, k2308)) Number2Char(w[1].text, w[1].id);
    if (type == 2 || type == 7) Number2CharNoZero(w[1].text, w[1].id);
  }
  if ((type == 13 || type == 14) && w.size() == 8) SetType(IsDigit(w[2].id) ? 12 : 11);
  if (plate_type_idx == 12 && w.size() >= 3 && IsLetter(w[2].id)) SetType(11);
  type = plate_type_idx;

  const size_t n = w.size();
  if (type == 6 && n >= 2) {
    if (w.back().text != "学") {
      if (n == 7) w[6] = {"学", kInsertedScore, kXue};
      else if (n == 6) w.push_back({"学", kInsertedScore, kXue});
    } else if (n == 8) {
      w[6] = {"学", kInsertedScore, kXue};
      w.pop_back();
    }
  } else if ((type == 2 || type == 31) && n == 6 && w[0].text != "粤" && w[1].text != "Z") {
    w.push_back({"警", kInsertedScore, kJing});
  } else if ((type == 22 || type == 23) && n == 6) {
    if (w[1].text == "0") w[1].text = "O";
    if (w[1].text == "1") w[1].text = "I";
    for (size_t k = 2; k < n; ++k) {
      static const char* const kMacao[][2] = {{"B", "8"}, {"Z", "2"}, {"A", "4"},
                                              {"T", "1"}, {"S", "5"}, {"Q", "0"}};
      for (const auto& m : kMacao) {
        if (w[k].text == m[0]) {
          w[k].text = m[1];
          break;
        }
      }
    }
  }

  auto append = [&](const Item& it) {
    plate += it.text;
    chars.push_back(it.text);
    char_ids.push_back(it.id);
    char_scores.push_back(it.score);
  };
  auto push_only = [&](const char* text, int id) {
    chars.push_back(text);
    char_ids.push_back(id);
    char_scores.push_back(kInsertedScore);
  };
  if (type == 7 && w.size() >= 6) {
    for (size_t k = 0; k < 6; ++k) {
      if (k >= 2) Char2Number(w[k].text, w[k].id);
      append(w[k]);
    }
    plate += "应急";
    push_only("应", kYing);
    push_only("急", kJi);
  } else if (type == 5) {
    const bool civil = std::any_of(w.begin(), w.end(), [](const Item& it) {
      return it.text == "民" || it.text == "航" || it.text == "民航";
    });
    if (civil) {
      plate += "民航";
      push_only("民", kMin);
      push_only("航", kHang);
    } else {
      SetType(13);
    }
    for (const Item& it : w) {
      if (IsRegion(it.id) || (it.id >= kLetterFirst && it.id <= kDigitLast)) append(it);
    }
  } else if ((type == 1 || type == 17) && (!G || w.size() >= 2)) {
    plate += "WJ";
    push_only("W", kClassW);
    push_only("J", kClassJ);
    const size_t from = (w.size() >= 2 && w[1].text == "J") ? 2 : 1;
    for (size_t k = from; k < w.size(); ++k) append(w[k]);
  } else if (type == 8 || type == 18) {
    for (size_t k = 0; k < w.size(); ++k) {
      if (k < 2) Number2Char(w[k].text, w[k].id);
      else Char2Number(w[k].text, w[k].id);
      append(w[k]);
    }
  } else if (type >= 34 && type <= 36) {
    if (!w.empty() && IsRegion(w[0].id)) {
      plate += "场内";
      push_only("场内", kChangNei);
    }
    for (const Item& it : w) append(it);
  } else if (type == 37 || type == 38) {
    plate += "渣";
    push_only("渣", kZha);
    for (const Item& it : w) {
      if (it.id >= kLetterFirst && it.id <= kDigitLast) append(it);
    }
  } else {
    for (size_t k = 0; k < w.size(); ++k) {
      Item it = w[k];
      if (type == 11) {
        if (k == 2) EnergyCarNumber2Char(it.text, it.id);
        else if (k >= 4) Char2Number(it.text, it.id);
      } else if (type == 12) {
        if (k + 1 == w.size()) EnergyCarNumber2Char(it.text, it.id);
        else if (k >= 2) Char2Number(it.text, it.id);
      } else if (type == 24) {
        if (k == 0) it.text = "机", it.id = kJiChang;
        else if (k == 1) it.text = "场", it.id = kChang;
        else if (k <= 3) Number2Char(it.text, it.id);
        else Char2Number(it.text, it.id);
      }
      append(it);
    }
  }
}

template <bool G>
void DecoderCore<G>::ApplyLegalRules(const std::vector<int>& ids) {
  const int n = static_cast<int>(ids.size());
  int L = 0, D = 0, O = 0, F = -1;
  for (int k = 0; k < n; ++k) {
    if (IsLetter(ids[k])) {
      ++L;
    } else if (IsDigit(ids[k])) {
      ++D;
    } else {
      if (O == 0) F = k;
      ++O;
    }
  }
  const int t = plate_type_idx;
  bool bad = t == 0;
  const bool short_ok = (t >= 20 && t <= 23 && n >= 5) || ((t == 20 || t == 21) && n >= 3);
  bad |= n >= 9 || (n <= 6 && !short_ok);
  const bool one_region_first = O == 1 && F == 0;
  if (t == 11 || t == 13 || t == 14 || t == 16) bad |= !(one_region_first && L <= 3);
  if (t == 13 || t == 14) bad |= D > 5;
  if (t == 12) bad |= !(one_region_first && L <= 2);
  if (t == 1 || t == 17) bad |= O > 2 || L > 3;
  if (In(t, std::initializer_list<int>{2, 3, 4, 6, 9, 10, 19, 24, 31})) bad |= O >= 3;
  if (t == 7) bad |= !(O == 3 && L == 1 && D == 4);
  if (t == 5) bad |= O > 3;
  if (In(t, std::initializer_list<int>{8, 18, 20, 21, 22, 23})) bad |= O > 0;
  bad |= O == n;
  if (bad) is_legal = 0;
}

template class DecoderCore<false>;
template class DecoderCore<true>;

}  // namespace cn_decode
}  // namespace qvas

namespace {
// Arg-max where a later equal score wins.
int ArgMaxLast(const float* v, int n, float* best) {
  int idx = 0;
  *best = v[0];
  for (int i = 1; i < n; ++i) {
    if (v[i] >= *best) idx = i, *best = v[i];
  }
  return idx;
}
}  // namespace

namespace PlateCN_2308 {
void PlateRecognition<float>::GetPlateStr(const float* char_scores_in, const float* type_scores) {
  plate_type_idx = ArgMaxLast(type_scores, kPlateTypes, &type_score);
  SetNamesFromType();
  GetSinglePlateStr(char_scores_in);
  CheckLegal(char_ids);
}

void PlateRecognition<float>::CheckLegal(std::vector<int>& ids) { ApplyLegalRules(ids); }
}  // namespace PlateCN_2308

namespace PlateCN_2309 {
void PlateRecognition<float>::GetPlateStr(const float* char_scores_in, const float* type_scores,
                                          const float* color_scores) {
  plate_type_idx = ArgMaxLast(type_scores, kPlateTypes, &type_score);
  SetNamesFromType();
  color_head_idx = ArgMaxLast(color_scores, kColorClasses, &color_score);
  plate_color_idx = color_head_idx;
  color_head_name = plate_colors[color_head_idx];
  color_name = color_head_name;
  GetSinglePlateStr(char_scores_in);
  CheckLegal();
}

void PlateRecognition<float>::CheckLegal() {
  ApplyLegalRules(char_ids);
  if (plate_color_idx != color_head_idx) is_legal = 0;
}
}  // namespace PlateCN_2309
