#include "runner/layers/math_layers.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>

namespace qvas {

namespace {

constexpr int kMaxStep = 65535;
constexpr int kVarianceCount = 4;
constexpr double kAspectEpsilon = 1e-6;

// T[sign][k][n]: e^(±n·16^k / 4096) to six significant digits, saturated where float cannot
// follow: the positive top row stops at e^80, the negative one underflows to 0.
struct ExpTables {
  float t[2][5][16];
  ExpTables() {
    for (int s = 0; s < 2; ++s)
      for (int k = 0; k < 5; ++k)
        for (int n = 0; n < 16; ++n) {
          const double e = (s == 0 ? 1.0 : -1.0) * n * std::pow(16.0, k) / 4096.0;
          char text[32];
          std::snprintf(text, sizeof text, "%.5e", std::exp(e));
          t[s][k][n] = std::strtof(text, nullptr);
        }
    for (int n = 5; n < 16; ++n) t[0][4][n] = 5.54062e34f;
    t[1][4][6] = 2.03048e-42f;
    for (int n = 7; n < 16; ++n) t[1][4][n] = 0.f;
  }
};

const ExpTables& Tables() {
  static const ExpTables tables;
  return tables;
}

bool CheckOrderZeroTop(const Json::Value& param) {
  if (!CheckJsonValue(param, "top_name", JSON_ARRAY)) return false;
  if (!GetValueInOrder(param["top_name"], 0).isString()) {
    printf("top_name order error\n");
    return false;
  }
  return true;
}

bool AllPositiveFinite(const std::vector<float>& v) {
  for (float x : v)
    if (!(x > 0) || !std::isfinite(x)) return false;
  return true;
}

}  // namespace

float qvQuickExp(int x) {
  const ExpTables& T = Tables();
  const int s = x < 0 ? 1 : 0;
  const uint32_t m = (x < 0 ? 0u - uint32_t(x) : uint32_t(x)) & 0xFFFFFu;
  float r = T.t[s][0][m & 15];
  r *= T.t[s][1][(m >> 4) & 15];
  r *= T.t[s][2][(m >> 8) & 15];
  r *= T.t[s][3][(m >> 12) & 15];
  r *= T.t[s][4][(m >> 16) & 15];
  return r;
}

// ---- PriorBox

bool PriorBoxLayer::CheckParam(const Json::Value& param) {
  if (!CheckSingleTopName(param, "priorbox only have one top")) return false;
  std::vector<float> mins, maxs, ars, vars;
  if (!CheckJsonValue(param, "min_size", JSON_ARRAY) || !GetFloatList(param["min_size"], &mins))
    return false;
  if (mins.empty()) {
    printf("at least has one min_size\n");
    return false;
  }
  if (!CheckJsonValue(param, "max_size", JSON_ARRAY) || !GetFloatList(param["max_size"], &maxs))
    return false;
  if (!maxs.empty() && maxs.size() != mins.size()) {
    printf("quantity of max_size must be 0 or equal to quantity of min_size\n");
    return false;
  }
  for (const char* key : {"step_w", "step_h"}) {
    if (!param.isMember(key)) continue;
    if (!CheckJsonValue(param, key, JSON_INT)) return false;
    const int v = param[key].asInt();
    if (v < 0 || v > kMaxStep) {
      printf(std::strcmp(key, "step_w") == 0 ? "step_w must >= 0\n" : "step_h must >= 0\n");
      return false;
    }
  }
  if (!CheckJsonValue(param, "aspect_ratio", JSON_ARRAY) ||
      !GetFloatList(param["aspect_ratio"], &ars))
    return false;
  for (const char* key : {"flip", "clip", "use_default_aspect_ratio"})
    if (!CheckJsonValue(param, key, JSON_BOOL)) return false;
  if (!CheckJsonValue(param, "variance", JSON_ARRAY) || !GetFloatList(param["variance"], &vars))
    return false;
  if (vars.size() != kVarianceCount) {
    printf("quantity of variance must be 4\n");
    return false;
  }
  if (!CheckJsonValue(param, "offset", JSON_DOUBLE)) return false;
  // Sizes and ratios from a model file feed square roots and divisions.
  if (!AllPositiveFinite(mins) || !AllPositiveFinite(maxs) || !AllPositiveFinite(ars)) {
    printf("priorbox sizes and aspect ratios must be positive\n");
    return false;
  }
  for (float v : vars)
    if (!std::isfinite(v)) {
      printf("priorbox variance must be finite\n");
      return false;
    }
  if (!std::isfinite(param["offset"].asFloat())) return false;
  return true;
}

void PriorBoxLayer::LayerSetUp() {
  ReadTopName(param_);
  if (param_.isMember("step_w")) step_w_ = param_["step_w"].asInt();
  if (param_.isMember("step_h")) step_h_ = param_["step_h"].asInt();
  GetFloatList(param_["min_size"], &min_sizes_);
  GetFloatList(param_["max_size"], &max_sizes_);
  GetFloatList(param_["variance"], &variance_);
  use_default_aspect_ratio_ = param_["use_default_aspect_ratio"].asBool();
  flip_ = param_["flip"].asBool();
  clip_ = param_["clip"].asBool();
  offset_ = param_["offset"].asFloat();
  std::vector<float> ars;
  GetFloatList(param_["aspect_ratio"], &ars);
  aspect_ratios_.clear();
  if (use_default_aspect_ratio_) aspect_ratios_.push_back(1.f);
  for (float a : ars) {
    bool known = false;
    for (float b : aspect_ratios_)
      if (std::fabs(a - b) < kAspectEpsilon) known = true;
    if (known) continue;
    aspect_ratios_.push_back(a);
    if (flip_) aspect_ratios_.push_back(1.f / a);
  }
  num_priors_ = int(max_sizes_.size() + min_sizes_.size() * aspect_ratios_.size());
  static_ = !(param_.isMember("static_data") && param_["static_data"].isInt() &&
              param_["static_data"].asInt() == 0);
}

void PriorBoxLayer::Reshape() {
  ClearTops();
  if (bottoms_.size() < 2 || top_names_.empty()) {
    printf("priorbox needs the feature map and the image as inputs\n");
    return;
  }
  const Blob& fm = *bottoms_[0];
  const Blob& img = *bottoms_[1];
  if (fm.num_axes() < 4 || img.num_axes() < 4) {
    printf("priorbox inputs must have 4 axes\n");
    return;
  }
  layer_w_ = fm.width();
  layer_h_ = fm.height();
  img_w_ = img.width();
  img_h_ = img.height();
  if (layer_w_ <= 0 || layer_h_ <= 0 || img_w_ <= 0 || img_h_ <= 0) {
    printf("priorbox input sizes must be positive\n");
    return;
  }
  const int64_t t = int64_t(layer_w_) * layer_h_ * num_priors_ * 4;
  if (t > kBlobMaxCount) {
    printf("priorbox output too large\n");
    return;
  }
  auto* top = new Blob(top_names_[0]);
  if (!top->Reshape({1, 2, int(t)}, static_)) {
    delete top;
    return;
  }
  tops_.push_back(top);
}

void PriorBoxLayer::PriorCoords(int h, int w, int prior, double out[4]) const {
  float step_w = float(step_w_), step_h = float(step_h_);
  if (step_w_ == 0 || step_h_ == 0) {
    step_w = float(img_w_) / float(layer_w_);
    step_h = float(img_h_) / float(layer_h_);
  }
  const float cx = (float(w) + offset_) * step_w;
  const float cy = (float(h) + offset_) * step_h;
  int index = 0;
  float bw = 0, bh = 0;
  bool found = false;
  for (size_t l = 0; l < min_sizes_.size() && !found; ++l) {
    const float s = min_sizes_[l];
    if (use_default_aspect_ratio_) {
      if (index++ == prior) {
        bw = bh = s;
        found = true;
        break;
      }
      if (!max_sizes_.empty() && index++ == prior) {
        bw = bh = std::sqrt(s * max_sizes_[l]);
        found = true;
        break;
      }
    }
    for (float a : aspect_ratios_) {
      if (use_default_aspect_ratio_ && std::fabs(a - 1.f) < kAspectEpsilon) continue;
      if (index++ == prior) {
        bw = s * std::sqrt(a);
        bh = s / std::sqrt(a);
        found = true;
        break;
      }
    }
  }
  if (!found) {
    // Without the default ratio the count still reserves room for the max sizes; those slots
    // are zero rather than whatever the buffer held.
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  out[0] = (double(cx) - double(bw) / 2.) / img_w_;
  out[1] = (double(cy) - double(bh) / 2.) / img_h_;
  out[2] = (double(cx) + double(bw) / 2.) / img_w_;
  out[3] = (double(cy) + double(bh) / 2.) / img_h_;
}

void PriorBoxLayer::Forward() {
  if (!compute_ || tops_.empty()) return;
  compute_ = false;
  if (!static_) return;
  float* top = tops_[0]->mutable_data();
  const int64_t t4 = int64_t(layer_w_) * layer_h_ * num_priors_ * 4;
  int64_t i = 0;
  for (int h = 0; h < layer_h_; ++h)
    for (int w = 0; w < layer_w_; ++w)
      for (int p = 0; p < num_priors_; ++p) {
        double c[4];
        PriorCoords(h, w, p, c);
        for (double v : c) top[i++] = float(clip_ ? std::min(std::max(v, 0.), 1.) : v);
      }
  for (int64_t k = 0; k < t4; ++k) top[t4 + k] = variance_[size_t(k % 4)];
}

bool PriorBoxLayer::GetDataByPos(int pos, int count, void* dst) {
  if (static_ || tops_.empty() || pos < 0 || count < 0) return false;
  const int64_t t4 = int64_t(layer_w_) * layer_h_ * num_priors_ * 4;
  if (pos >= 2 * t4 || int64_t(pos) + count > 2 * t4) {
    printf("not this prior data\n");
    return false;
  }
  auto* out = static_cast<float*>(dst);
  for (int i = 0; i < count; ++i) {
    const int64_t o = int64_t(pos) + i;
    if (o >= t4) {
      out[i] = variance_[size_t(o % 4)];
      continue;
    }
    const int64_t per_loc = 4 * int64_t(num_priors_);
    const int64_t loc = o / per_loc;
    const int row = int(o / (per_loc * layer_w_));
    const int col = int(loc % layer_w_);
    const int prior = int((o / 4) % num_priors_);
    double c[4];
    PriorCoords(row, col, prior, c);
    out[i] = float(c[o % 4]);
  }
  return true;
}

// ---- Sigmoid

bool SigmoidLayer::CheckParam(const Json::Value& param) { return CheckOrderZeroTop(param); }

void SigmoidLayer::LayerSetUp() { ReadTopName(param_); }

void SigmoidLayer::Reshape() {
  ClearTops();
  if (bottoms_.empty() || top_names_.empty()) return;
  const Blob& in = *bottoms_[0];
  if (in.type() == BLOB_INDEX_MAP) {
    printf("Sigmoid input %s must hold values\n", in.name().c_str());
    return;
  }
  auto* top = new Blob(top_names_[0]);
  if (!top->Reshape(in.shape(), false)) {
    delete top;
    return;
  }
  top->ShareData(in);
  tops_.push_back(top);
}

void SigmoidLayer::Forward() {
  if (bottoms_.empty() || tops_.empty()) return;
  float* d = bottoms_[0]->mutable_data();
  for (int i = 0; i < bottoms_[0]->count(); ++i) d[i] = float(1. / (1. + std::exp(-double(d[i]))));
}

// ---- Softmax

bool SoftmaxLayer::CheckParam(const Json::Value& param) {
  if (!CheckSingleTopName(param, "softmax layer only have one top")) return false;
  if (!CheckJsonValue(param, "axis", JSON_INT)) return false;
  const int a = param["axis"].asInt();
  if (a < -1 || a > 4) {
    printf("axis must in [0,3]\n");
    return false;
  }
  return true;
}

void SoftmaxLayer::LayerSetUp() {
  ReadTopName(param_);
  axis_ = param_["axis"].asInt();
}

void SoftmaxLayer::Reshape() {
  ClearTops();
  if (bottoms_.empty() || top_names_.empty()) return;
  const Blob& in = *bottoms_[0];
  if (in.type() == BLOB_INDEX_MAP || in.num_axes() == 0 || axis_ >= in.num_axes()) {
    printf("Softmax input %s does not fit axis %d\n", in.name().c_str(), axis_);
    return;
  }
  softmax_axis_ = in.CanonicalAxisIndex(axis_);
  outer_num_ = in.count(0, softmax_axis_);
  inner_num_ = in.count(softmax_axis_ + 1);
  auto* top = new Blob(top_names_[0]);
  if (!top->Reshape(in.shape(), true)) {
    delete top;
    return;
  }
  tops_.push_back(top);
}

void SoftmaxLayer::Forward() {
  if (bottoms_.empty() || tops_.empty() || outer_num_ == 0) return;
  const Blob& in = *bottoms_[0];
  float* out = tops_[0]->mutable_data();
  const int dim = in.count() / outer_num_;
  const int block = in.shape()[size_t(softmax_axis_)] * inner_num_;
  for (int i = 0; i < outer_num_; ++i) {
    const int base = i * dim;
    float sum = 0;
    if (in.type() == BLOB_INT32) {
      // Fixed point with 12 fractional bits, as the integer outputs of the processor come.
      const int32_t* x = in.int_data() + base;
      int32_t m = x[0];
      for (int k = 1; k < block; ++k) m = std::max(m, x[k]);
      for (int k = 0; k < block; ++k) {
        out[base + k] = qvQuickExp(int(std::max<int64_t>(int64_t(x[k]) - m, -INT32_MAX)));
        sum += out[base + k];
      }
    } else {
      const float* x = in.data() + base;
      float m = x[0];
      for (int k = 1; k < block; ++k) m = std::max(m, x[k]);
      for (int k = 0; k < block; ++k) {
        out[base + k] = std::exp(x[k] - m);
        sum += out[base + k];
      }
    }
    for (int k = 0; k < block; ++k) out[base + k] /= sum;
  }
}

}  // namespace qvas
