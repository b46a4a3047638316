// Grid detection output: decodes the per-scale heads of an anchor-based grid detector (class,
// box, key-point and polygon channels per anchor and cell) without prior boxes.
#pragma once

#include <vector>

#include "runner/common/layer.h"

namespace qvas {

constexpr int MAX_EXT_INFO_NUM_UltimateLayer = 3;  // extra tensors carried into the rows
constexpr int kUltimateCandidateReserve = 5000;    // candidates reserved at construction

class DetectionOutputUltimateLayer : public Layer {
 public:
  struct AnchorInfo {
    int stride_x = 0, stride_y = 0;
    float spare = 0;
    float offset = 0, anchor_w = 0, anchor_h = 0;
  };
  struct ClsInfo {
    int cls_channels = 0, cls_begin = 0, cls_end = 0, subcls_begin = -1, subcls_end = -1;
  };
  struct ExtInfo {
    int count = 0, size = 0;
    std::vector<int> blob_indices;
  };
  struct ResultPos {
    int stage, cls, anchor, row, col;
    float score;
  };
  struct BBoxExt {
    float xmin, ymin, xmax, ymax, score;
    int label, index;
    std::vector<float> points, poly_points;
    std::vector<float> ext[MAX_EXT_INFO_NUM_UltimateLayer];
  };

  explicit DetectionOutputUltimateLayer(const Json::Value& param);
  static bool CheckParam(const Json::Value& param);
  void LayerSetUp() override;
  void Reshape() override;
  void Forward() override;
  int GetLayerInstanceSize() override { return int(sizeof(*this)); }
  int GetResultCount() const override { return detection_count; }
  // The reference blob carries only a shape, and which bottom it is shows only once all are set:
  // Reshape checks that the others hold values.
  bool ReadsBottomData(int) const override { return false; }

  float confThesh = 0;
  int numClasses = 0;
  int num_points = 0, num_poly_points = 0, points_stage_start = 0, poly_points_stage_start = 0;
  float nmsIouConfTresh = 0;
  int max_val_check_type = 0, sub_max_val_check_type = 0, box_count_type = 0;
  int detection_count = 1000;

 private:
  int StageCount() const;
  int RowWidth() const;
  // Value `v` of ext tensors, cell `cell`, block size P of the stage.
  void getExtInfoFun(std::vector<float>* out, const std::vector<const float*>& ext_data, int P, int cell) const;

  struct StageCache {
    int A = 0, H = 0, W = 0, stride = 0, P = 0;
    int np = 0, npp = 0;
    const float* data = nullptr;
    int cls_start = 0, box_start = 0, kp_start = -1, poly_start = -1;
    std::vector<const float*> ext;
    bool valid = false;
  };

  Json::Value param_;
  std::vector<std::vector<AnchorInfo>> anchors_;
  std::vector<ClsInfo> cls_infos_;
  std::vector<ExtInfo> ext_infos_;
  std::vector<ResultPos> candidates_;
  std::vector<std::vector<BBoxExt>> results_;
  std::vector<int> suppressed_;
  std::vector<StageCache> stages_;
  bool cached_ = false;
};

// Candidate order: stage, anchor, row, column ascending, then score descending.
bool SortResultPosScend(const DetectionOutputUltimateLayer::ResultPos& a,
                        const DetectionOutputUltimateLayer::ResultPos& b);

}  // namespace qvas
