// plate_decode: prints the Chinese decoder's reading of given network scores as one JSON object.
//
//   plate_decode [FILE]      (standard input when no file is named)
//
// Input JSON: "generation" 2308 (default) or 2309; "char_scores" (32 x classes floats,
// class-major) or "steps" (one character text per time step, "" for a step without a winner,
// optional "step_scores" beside it); "type_scores" or "type"; for 2309 "color_scores" or
// "color".
#include <json/json.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "perception/recognition/plate/CN/plate_cn_decoder.h"

namespace {

constexpr int kSteps = qvas::cn_decode::kSteps;

bool Fail(const std::string& msg) {
  std::fprintf(stderr, "plate_decode: %s\n", msg.c_str());
  return false;
}

template <size_t N>
bool CharScores(const Json::Value& in, const std::array<std::string, N>& vocab, std::vector<float>& out) {
  out.assign(N * kSteps, 0.0f);
  if (in.isMember("char_scores")) {
    const Json::Value& a = in["char_scores"];
    if (!a.isArray() || a.size() != out.size())
      return Fail("\"char_scores\" must hold " + std::to_string(out.size()) + " numbers");
    for (Json::ArrayIndex i = 0; i < a.size(); ++i) {
      if (!a[i].isNumeric()) return Fail("\"char_scores\" must hold numbers");
      out[i] = a[i].asFloat();
    }
    return true;
  }
  const Json::Value& steps = in["steps"];
  const Json::Value& sc = in["step_scores"];
  if (!steps.isArray() || steps.size() > kSteps) return Fail("\"steps\" must be a list of at most 32 texts");
  for (Json::ArrayIndex t = 0; t < steps.size(); ++t) {
    const std::string text = steps[t].asString();
    if (text.empty()) continue;
    size_t c = 0;
    while (c < N && vocab[c] != text) ++c;
    if (c == N) return Fail("unknown character \"" + text + "\" at step " + std::to_string(t));
    out[c * kSteps + t] = sc.isArray() && t < sc.size() ? sc[t].asFloat() : 0.9f;
  }
  return true;
}

bool Scores(const Json::Value& in, const char* list, const char* one, size_t n, std::vector<float>& out) {
  out.assign(n, 0.0f);
  if (in.isMember(list)) {
    const Json::Value& a = in[list];
    if (!a.isArray() || a.size() != n)
      return Fail(std::string("\"") + list + "\" must hold " + std::to_string(n) + " numbers");
    for (Json::ArrayIndex i = 0; i < n; ++i) out[i] = a[i].asFloat();
    return true;
  }
  const int k = in.get(one, 0).asInt();
  if (k < 0 || static_cast<size_t>(k) >= n) return Fail(std::string("\"") + one + "\" out of range");
  out[static_cast<size_t>(k)] = 1.0f;
  return true;
}

template <typename D>
Json::Value Describe(const D& d) {
  Json::Value o;
  o["plate"] = d.plate;
  o["is_legal"] = d.is_legal != 0;
  o["type"] = d.plate_type_idx;
  o["type_name"] = d.type_name;
  o["type_score"] = d.type_score;
  o["color"] = d.plate_color_idx;
  o["color_name"] = d.color_name;
  o["layer"] = d.plate_layer_idx;
  o["layer_name"] = d.layer_name;
  o["chars"] = Json::arrayValue;
  for (size_t i = 0; i < d.chars.size(); ++i) {
    Json::Value c;
    c["text"] = d.chars[i];
    c["id"] = d.char_ids[i];
    c["score"] = d.char_scores[i];
    o["chars"].append(c);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  std::stringstream text;
  if (argc > 1) {
    std::ifstream f(argv[1]);
    if (!f) return Fail(std::string("cannot read ") + argv[1]), 2;
    text << f.rdbuf();
  } else {
    text << std::cin.rdbuf();
  }
  Json::Value in;
  Json::CharReaderBuilder rb;
  std::string err;
  std::istringstream is(text.str());
  if (!Json::parseFromStream(rb, is, &in, &err) || !in.isObject()) return Fail("bad JSON: " + err), 2;
  const int gen = in.get("generation", 2308).asInt();
  std::vector<float> chars, types, colors;
  Json::Value out;
  if (gen == 2308) {
    if (!CharScores(in, PlateCN_2308::plate_chars, chars) ||
        !Scores(in, "type_scores", "type", PlateCN_2308::kPlateTypes, types))
      return 2;
    PlateCN_2308::PlateRecognition<float> d;
    d.GetPlateStr(chars.data(), types.data());
    out = Describe(d);
  } else if (gen == 2309) {
    if (!CharScores(in, PlateCN_2309::plate_chars, chars) ||
        !Scores(in, "type_scores", "type", PlateCN_2309::kPlateTypes, types) ||
        !Scores(in, "color_scores", "color", PlateCN_2309::kColorClasses, colors))
      return 2;
    PlateCN_2309::PlateRecognition<float> d;
    d.GetPlateStr(chars.data(), types.data(), colors.data());
    out = Describe(d);
    out["color_head"] = d.color_head_idx;
  } else {
    return Fail("\"generation\" must be 2308 or 2309"), 2;
  }
  Json::StreamWriterBuilder wb;
  wb["indentation"] = "";
  wb["emitUTF8"] = true;
  std::cout << Json::writeString(wb, out) << "\n";
  return 0;
}
