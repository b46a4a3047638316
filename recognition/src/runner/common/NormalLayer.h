// Exposes one raw network output under its top name, in place (no copy).
#pragma once

#include "runner/common/layer.h"

namespace qvas {

class NormalLayer : public Layer {
 public:
  NormalLayer(const Json::Value& param, int kind, const qv_DST_BLOB_S* outputs, int output_count)
      : Layer(kind), param_(param), outputs_(outputs), output_count_(output_count) {}
  static bool CheckParam(const Json::Value& param);

  void LayerSetUp() override;
  void Reshape() override;
  void Forward() override {}
  int GetLayerInstanceSize() override { return int(sizeof(*this)); }

 private:
  Json::Value param_;
  const qv_DST_BLOB_S* outputs_;
  int output_count_;
  std::vector<int> shape_;
  int data_NO_ = -1;
};

}  // namespace qvas
