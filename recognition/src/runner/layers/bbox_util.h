// Box records of the detection post-processing, SSD box decoding against priors, overlaps and
// non-maximum suppression (hard, soft and by index). Free functions without state.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "runner/common/blob.h"

namespace qvas {

// A candidate box in corner form (normalised units in the output layers).
struct apterprocessBBox_ {
  float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  float score = 0;
  int label = 0;       // network class, background included in the numbering
  int conf_index = 0;  // prior index x number of classes: which prior the box came from
};

// A box with four key points x0, y0 ... x3, y3 (never clipped).
struct BBoxWithPoint : apterprocessBBox_ {
  float points[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

// A box with key points and its best sub-class.
struct _BBoxWithPointSubcls : BBoxWithPoint {
  int subcls = 0;
};

// The above with the two anti-fake values of its prior, in the network's order.
struct _BBoxWithPointSubclsAntifake : _BBoxWithPointSubcls {
  float antifake[2] = {0, 0};
};

struct ScoreStruct_ {
  float score = 0;
  int unused = 0;
  int index = 0;  // position of the score in the scanned vector
};

using LabelBBox = std::map<int, std::vector<apterprocessBBox_>>;

bool SortScoreDescend(const ScoreStruct_& a, const ScoreStruct_& b);
bool SortBoxScoreDescend(const apterprocessBBox_& a, const apterprocessBBox_& b);
bool SortBoxWithPointScoreDescend(const BBoxWithPoint& a, const BBoxWithPoint& b);
bool SortBoxWithPointSubclsScoreDescend(const _BBoxWithPointSubcls& a, const _BBoxWithPointSubcls& b);

// Corners clipped to 0..1 into out; out's other fields untouched.
void ClipBBox(const apterprocessBBox_& in, apterprocessBBox_& out);
// Intersection corners, or four zeros for disjoint boxes.
void IntersectBBox(const apterprocessBBox_& a, const apterprocessBBox_& b, apterprocessBBox_& out);
float BBoxSize(const apterprocessBBox_& b, bool normalized);
// Intersection over union in [0, 1].
float JaccardOverlap(const apterprocessBBox_& a, const apterprocessBBox_& b, bool normalized);
// Element `index` of a blob as a float (integers converted unscaled; index maps dereferenced).
float getLocDataByIdx(const Blob& blob, int index);

// code_type 0 corner coding, 1 centre-size coding.
void DecodeBBox(const apterprocessBBox_& prior, const std::vector<float>& variance, int code_type,
                bool variance_encoded_in_target, const apterprocessBBox_& code, apterprocessBBox_& out);
void DecodeBBoxes(const std::vector<apterprocessBBox_>& priors, const std::vector<std::vector<float>>& variances,
                  int code_type, bool variance_encoded_in_target, const std::vector<apterprocessBBox_>& codes,
                  std::vector<apterprocessBBox_>& out);
void DecodeBBoxesAll(const std::vector<LabelBBox>& loc_preds, const std::vector<apterprocessBBox_>& priors,
                     const std::vector<std::vector<float>>& variances, int num, bool share_location,
                     int num_loc_classes, int background_label_id, int code_type,
                     bool variance_encoded_in_target, std::vector<LabelBBox>& out);
void GetPriorBBoxes(const float* prior_data, int num_priors, std::vector<apterprocessBBox_>& priors,
                    std::vector<std::vector<float>>& variances);
void GetLocPredictions(const int* loc_data, int num, int num_preds_per_class, int num_loc_classes,
                       bool share_location, std::vector<LabelBBox>& out);
void GetConfidenceScores(const int* conf_data, int num, int num_preds_per_class, int num_classes,
                         std::vector<std::map<int, std::vector<float>>>& out);
void GetConfidenceScores(const float* conf_data, int num, int num_preds_per_class, int num_classes,
                         std::vector<std::map<int, std::vector<float>>>& out);

// Scores strictly above threshold, best first, at most top_k (top_k < 0: all).
void GetMaxScoreIndex(const std::vector<float>& scores, float threshold, int top_k,
                      std::vector<ScoreStruct_>& out);
// Index form: top_k limits the candidates; indices of the kept boxes, best first.
void ApplyNMSFast(const std::vector<apterprocessBBox_>& boxes, const std::vector<float>& scores,
                  float score_threshold, float nms_threshold, int top_k, std::vector<int>& indices);
// In place: sorts, drops boxes overlapping a better kept one by more than nms_threshold, then
// keeps at most top_k (top_k < 0: all).
void ApplyNMSFast(std::vector<apterprocessBBox_>& boxes, float nms_threshold, int top_k);
void ApplyNMSFastWithPoint(std::vector<BBoxWithPoint>& boxes, float nms_threshold, int top_k);
void ApplyNMSFastWithPointSubcls(std::vector<_BBoxWithPointSubcls>& boxes, float nms_threshold, int top_k);
// Gaussian soft suppression in place; the second float is accepted and ignored.
void ApplySoftNMSFast(std::vector<apterprocessBBox_>& boxes, float score_threshold, float ignored, int top_k);
void ApplySoftNMSFastWithPoint(std::vector<BBoxWithPoint>& boxes, float score_threshold, float ignored, int top_k);
void ApplySoftNMSFastWithPointSubcls(std::vector<_BBoxWithPointSubcls>& boxes, float score_threshold,
                                     float ignored, int top_k);

// The suppression shared by every record kind (they differ only in what they carry).
template <typename T>
void ApplyNMSFastT(std::vector<T>& boxes, float nms_threshold, int top_k) {
  std::sort(boxes.begin(), boxes.end(),
            [](const T& a, const T& b) { return a.score > b.score; });
  size_t kept = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    bool keep = true;
    for (size_t j = 0; j < kept; ++j)
      if (JaccardOverlap(boxes[j], boxes[i], true) > nms_threshold) {
        keep = false;
        break;
      }
    if (keep) boxes[kept++] = boxes[i];
  }
  boxes.resize(kept);
  if (top_k >= 0 && size_t(top_k) < boxes.size()) boxes.resize(size_t(top_k));
}

template <typename T>
void ApplySoftNMSFastT(std::vector<T>& boxes, float score_threshold, int top_k) {
  auto by_score = [](const T& a, const T& b) { return a.score > b.score; };
  std::sort(boxes.begin(), boxes.end(), by_score);
  for (size_t i = 0; i < boxes.size();) {
    if (boxes[i].score < score_threshold) {
      boxes.erase(boxes.begin() + long(i));
      continue;
    }
    for (size_t j = i + 1; j < boxes.size();) {
      const float iou = JaccardOverlap(boxes[i], boxes[j], true);
      const float weight = float(std::exp(double(-(iou * iou)) / 0.6));
      boxes[j].score = weight * boxes[j].score;
      if (boxes[j].score < score_threshold) {
        boxes.erase(boxes.begin() + long(j));
        continue;
      }
      ++j;
    }
    boxes[i].score = float(double(boxes[i].score) + 0.0001);
    std::sort(boxes.begin(), boxes.end(), by_score);
    ++i;
  }
  if (top_k >= 0 && size_t(top_k) < boxes.size()) boxes.resize(size_t(top_k));
}

}  // namespace qvas
