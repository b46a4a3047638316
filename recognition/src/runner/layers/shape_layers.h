// Layers that move data between layouts without arithmetic: Permute, Reshape, Flatten, Concat.
#pragma once

#include "runner/common/layer.h"

namespace qvas {

// Reorders axes as an index map into its input, folding in the producer's row padding.
class PermuteLayer : public Layer {
 public:
  PermuteLayer(const Json::Value& param, int kind) : Layer(kind), param_(param) {}
  static bool CheckParam(const Json::Value& param);
  void LayerSetUp() override;
  void Reshape() override;
  void Forward() override;
  int GetLayerInstanceSize() override { return int(sizeof(*this)); }

 private:
  Json::Value param_;
  std::vector<int> order_;
};

// Caffe Reshape: a new shape over the same data.
class ReshapeLayer : public Layer {
 public:
  ReshapeLayer(const Json::Value& param, int kind) : Layer(kind), param_(param) {}
  static bool CheckParam(const Json::Value& param);
  void LayerSetUp() override;
  void Reshape() override;
  void Forward() override {}
  int GetLayerInstanceSize() override { return int(sizeof(*this)); }

 private:
  Json::Value param_;
  std::vector<int> new_shape_;
  std::vector<int> copy_axes_;
  int inferred_axis_ = -1;
  int constant_count_ = 1;
  int axis_ = 0;
  int num_axes_ = -1;
  bool setup_ok_ = true;
};

// Merges the axes from axis to end_axis into one, over the same data.
class FlattenLayer : public Layer {
 public:
  FlattenLayer(const Json::Value& param, int kind) : Layer(kind), param_(param) {}
  static bool CheckParam(const Json::Value& param);
  void LayerSetUp() override;
  void Reshape() override;
  void Forward() override {}
  int GetLayerInstanceSize() override { return int(sizeof(*this)); }

 private:
  Json::Value param_;
  int axis_ = 1;
  int end_axis_ = -1;
};

// Joins its inputs along an axis: copied into its own buffer (static) or answered on demand.
class ConcatLayer : public Layer {
 public:
  ConcatLayer(const Json::Value& param, int kind) : Layer(kind), param_(param) {}
  static bool CheckParam(const Json::Value& param);
  void LayerSetUp() override;
  void Reshape() override;
  void Forward() override;
  bool GetDataByPos(int pos, int count, void* dst) override;
  bool ReadsBottomData(int) const override { return static_; }
  int GetLayerInstanceSize() override { return int(sizeof(*this)); }

 private:
  Json::Value param_;
  int axis_ = 0;
  bool static_ = true;
  int outer_ = 0;
  int inner_ = 0;
};

}  // namespace qvas
