// Arithmetic layers: SSD prior boxes, logistic function in place, softmax.
#pragma once

#include "runner/common/layer.h"

namespace qvas {

// e^(x / 4096) from five table lookups (x in fixed point with 12 fractional bits).
float qvQuickExp(int x);

class PriorBoxLayer : public Layer {
 public:
  PriorBoxLayer(const Json::Value& param, int kind) : Layer(kind), param_(param) {}
  static bool CheckParam(const Json::Value& param);
  void LayerSetUp() override;
  void Reshape() override;
  void Forward() override;
  bool GetDataByPos(int pos, int count, void* dst) override;
  bool ReadsBottomData(int) const override { return false; }  // only the inputs' shapes
  int GetLayerInstanceSize() override { return int(sizeof(*this)); }

  int priors_per_location() const { return num_priors_; }
  const std::vector<float>& aspect_ratios() const { return aspect_ratios_; }

 private:
  // The four coordinates of prior `prior` at row h, column w (zeros past the emitted priors).
  void PriorCoords(int h, int w, int prior, double out[4]) const;

  Json::Value param_;
  bool compute_ = true;
  int step_w_ = 0;
  int step_h_ = 0;
  int num_priors_ = 0;
  std::vector<float> min_sizes_;
  std::vector<float> max_sizes_;
  std::vector<float> variance_;
  std::vector<float> aspect_ratios_;
  bool use_default_aspect_ratio_ = false;
  bool flip_ = false;
  bool clip_ = false;
  float offset_ = 0;
  bool static_ = true;
  int layer_w_ = 0, layer_h_ = 0, img_w_ = 0, img_h_ = 0;
};

class SigmoidLayer : public Layer {
 public:
  SigmoidLayer(const Json::Value& param, int kind) : Layer(kind), param_(param) {}
  static bool CheckParam(const Json::Value& param);
  void LayerSetUp() override;
  void Reshape() override;
  void Forward() override;
  int GetLayerInstanceSize() override { return int(sizeof(*this)); }

 private:
  Json::Value param_;
};

class SoftmaxLayer : public Layer {
 public:
  SoftmaxLayer(const Json::Value& param, int kind) : Layer(kind), param_(param) {}
  static bool CheckParam(const Json::Value& param);
  void LayerSetUp() override;
  void Reshape() override;
  void Forward() override;
  int GetLayerInstanceSize() override { return int(sizeof(*this)); }

 private:
  Json::Value param_;
  int axis_ = 1;
  int softmax_axis_ = 1;
  int outer_num_ = 0;
  int inner_num_ = 0;
};

}  // namespace qvas
