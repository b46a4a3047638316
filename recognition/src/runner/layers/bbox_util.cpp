#include "runner/layers/bbox_util.h"

#include <algorithm>
#include <cstdio>

namespace qvas {

bool SortScoreDescend(const ScoreStruct_& a, const ScoreStruct_& b) { return a.score > b.score; }
bool SortBoxScoreDescend(const apterprocessBBox_& a, const apterprocessBBox_& b) { return a.score > b.score; }
bool SortBoxWithPointScoreDescend(const BBoxWithPoint& a, const BBoxWithPoint& b) { return a.score > b.score; }
bool SortBoxWithPointSubclsScoreDescend(const _BBoxWithPointSubcls& a, const _BBoxWithPointSubcls& b) {
  return a.score > b.score;
}

namespace {

float Clip01(float c) {
  if (c > 1.f) c = 1.f;
  if (c < 0.f) c = 0.f;
  return c;  // NaN compares false both times and passes
}

}  // namespace

void ClipBBox(const apterprocessBBox_& in, apterprocessBBox_& out) {
  out.xmin = Clip01(in.xmin);
  out.ymin = Clip01(in.ymin);
  out.xmax = Clip01(in.xmax);
  out.ymax = Clip01(in.ymax);
}

void IntersectBBox(const apterprocessBBox_& a, const apterprocessBBox_& b, apterprocessBBox_& out) {
  if (b.xmin > a.xmax || b.xmax < a.xmin || b.ymin > a.ymax || b.ymax < a.ymin) {
    out.xmin = out.ymin = out.xmax = out.ymax = 0;
    return;
  }
  out.xmin = std::max(a.xmin, b.xmin);
  out.ymin = std::max(a.ymin, b.ymin);
  out.xmax = std::min(a.xmax, b.xmax);
  out.ymax = std::min(a.ymax, b.ymax);
}

float BBoxSize(const apterprocessBBox_& b, bool normalized) {
  if (b.xmax < b.xmin || b.ymax < b.ymin) return 0;
  if (normalized) return (b.xmax - b.xmin) * (b.ymax - b.ymin);
  return (b.xmax - b.xmin + 1) * (b.ymax - b.ymin + 1);
}

float JaccardOverlap(const apterprocessBBox_& a, const apterprocessBBox_& b, bool normalized) {
  apterprocessBBox_ in;
  IntersectBBox(a, b, in);
  float w = in.xmax - in.xmin, h = in.ymax - in.ymin;
  if (!normalized) {
    w += 1;
    h += 1;
  }
  if (!(w > 0) || !(h > 0)) return 0;
  const float inter = w * h;
  return inter / (BBoxSize(a, true) + BBoxSize(b, true) - inter);
}

float getLocDataByIdx(const Blob& blob, int index) {
  switch (blob.type()) {
    case BLOB_INT32: return float(blob.int_data()[index]);
    case BLOB_INDEX_MAP: return blob.source()[blob.int_data()[index]];
    default: return blob.data()[index];
  }
}

void DecodeBBox(const apterprocessBBox_& prior, const std::vector<float>& var, int code_type,
                bool variance_encoded_in_target, const apterprocessBBox_& code, apterprocessBBox_& out) {
  const bool v = !variance_encoded_in_target;
  if (code_type == 0) {
    out.xmin = prior.xmin + (v ? var[0] * code.xmin : code.xmin);
    out.ymin = prior.ymin + (v ? var[1] * code.ymin : code.ymin);
    out.xmax = prior.xmax + (v ? var[2] * code.xmax : code.xmax);
    out.ymax = prior.ymax + (v ? var[3] * code.ymax : code.ymax);
    return;
  }
  if (code_type != 1) {
    printf("Unknown LocLossType.\n");
    return;
  }
  const float pw = prior.xmax - prior.xmin;
  if (pw <= 0) {
    printf("prior_width <= 0\n");
    return;
  }
  const float ph = prior.ymax - prior.ymin;
  if (ph <= 0) {
    printf("prior_height <= 0\n");
    return;
  }
  const float pcx = (prior.xmin + prior.xmax) * 0.5f, pcy = (prior.ymin + prior.ymax) * 0.5f;
  float l0 = code.xmin, l1 = code.ymin, l2 = code.xmax, l3 = code.ymax;
  if (v) {
    l0 *= var[0];
    l1 *= var[1];
    l2 *= var[2];
    l3 *= var[3];
  }
  const float cx = l0 * pw + pcx, cy = l1 * ph + pcy;
  const float w = std::exp(l2) * pw, h = std::exp(l3) * ph;
  out.xmin = float(double(cx) - double(w * 0.5f));
  out.ymin = float(double(cy) - double(h * 0.5f));
  out.xmax = float(double(cx) + double(w * 0.5f));
  out.ymax = float(double(cy) + double(h * 0.5f));
}

void DecodeBBoxes(const std::vector<apterprocessBBox_>& priors, const std::vector<std::vector<float>>& variances,
                  int code_type, bool variance_encoded_in_target, const std::vector<apterprocessBBox_>& codes,
                  std::vector<apterprocessBBox_>& out) {
  if (priors.size() != variances.size()) {
    printf("prior_bboxes.size()!= prior_variances.size()\n");
    return;
  }
  if (priors.size() != codes.size()) {
    printf("prior_bboxes.size()!= bboxes.size()\n");
    return;
  }
  if (!priors.empty() && variances[0].size() != 4) {
    printf("prior_variances[0].size()!= 4\n");
    return;
  }
  out.clear();
  for (size_t i = 0; i < priors.size(); ++i) {
    // A record whose decoding failed keeps zero corners rather than stale values.
    apterprocessBBox_ r;
    if (variances[i].size() == 4 || variance_encoded_in_target || code_type != 0)
      DecodeBBox(priors[i], variances[i].size() == 4 ? variances[i] : variances[0], code_type,
                 variance_encoded_in_target, codes[i], r);
    out.push_back(r);
  }
}

void DecodeBBoxesAll(const std::vector<LabelBBox>& loc_preds, const std::vector<apterprocessBBox_>& priors,
                     const std::vector<std::vector<float>>& variances, int num, bool share_location,
                     int num_loc_classes, int background_label_id, int code_type,
                     bool variance_encoded_in_target, std::vector<LabelBBox>& out) {
  if (int(loc_preds.size()) != num) {
    printf("loc pred size != num\n");
    return;
  }
  out.clear();
  out.resize(size_t(std::max(num, 0)));
  for (int i = 0; i < num; ++i) {
    for (int c = 0; c < num_loc_classes; ++c) {
      const int label = share_location ? -1 : c;
      if (label == background_label_id && background_label_id != -1) continue;
      auto it = loc_preds[size_t(i)].find(label);
      if (it == loc_preds[size_t(i)].end()) {
        printf("Could not find location predictions for label %d\n", label);
        continue;
      }
      DecodeBBoxes(priors, variances, code_type, variance_encoded_in_target, it->second, out[size_t(i)][label]);
    }
  }
}

void GetPriorBBoxes(const float* prior_data, int num_priors, std::vector<apterprocessBBox_>& priors,
                    std::vector<std::vector<float>>& variances) {
  priors.clear();
  variances.clear();
  for (int i = 0; i < num_priors; ++i) {
    apterprocessBBox_ b;
    b.xmin = prior_data[4 * i];
    b.ymin = prior_data[4 * i + 1];
    b.xmax = prior_data[4 * i + 2];
    b.ymax = prior_data[4 * i + 3];
    priors.push_back(b);
  }
  for (int i = 0; i < num_priors; ++i) {
    const float* v = prior_data + 4 * (num_priors + i);
    variances.push_back({v[0], v[1], v[2], v[3]});
  }
}

void GetLocPredictions(const int* loc_data, int num, int num_preds_per_class, int num_loc_classes,
                       bool share_location, std::vector<LabelBBox>& out) {
  out.clear();
  if (share_location && num_loc_classes != 1) {
    printf("num_loc_classes != 1\n");
    return;
  }
  out.resize(size_t(std::max(num, 0)));
  for (int i = 0; i < num; ++i) {
    LabelBBox& m = out[size_t(i)];
    for (int p = 0; p < num_preds_per_class; ++p) {
      for (int c = 0; c < num_loc_classes; ++c) {
        const int label = share_location ? -1 : c;
        std::vector<apterprocessBBox_>& v = m[label];
        if (v.empty()) v.resize(size_t(num_preds_per_class));
        const int* s = loc_data + (int64_t(i) * num_preds_per_class * num_loc_classes +
                                   int64_t(p) * num_loc_classes + c) * 4;
        v[size_t(p)].xmin = float(s[0]);
        v[size_t(p)].ymin = float(s[1]);
        v[size_t(p)].xmax = float(s[2]);
        v[size_t(p)].ymax = float(s[3]);
      }
    }
  }
}

namespace {
template <typename T>
void ConfScores(const T* conf_data, int num, int per_class, int num_classes,
                std::vector<std::map<int, std::vector<float>>>& out) {
  out.clear();
  out.resize(size_t(std::max(num, 0)));
  for (int i = 0; i < num; ++i)
    for (int p = 0; p < per_class; ++p)
      for (int c = 0; c < num_classes; ++c)
        out[size_t(i)][c].push_back(float(conf_data[(int64_t(i) * per_class + p) * num_classes + c]));
}
}  // namespace

void GetConfidenceScores(const int* conf_data, int num, int num_preds_per_class, int num_classes,
                         std::vector<std::map<int, std::vector<float>>>& out) {
  ConfScores(conf_data, num, num_preds_per_class, num_classes, out);
}

void GetConfidenceScores(const float* conf_data, int num, int num_preds_per_class, int num_classes,
                         std::vector<std::map<int, std::vector<float>>>& out) {
  ConfScores(conf_data, num, num_preds_per_class, num_classes, out);
}

void GetMaxScoreIndex(const std::vector<float>& scores, float threshold, int top_k,
                      std::vector<ScoreStruct_>& out) {
  for (size_t i = 0; i < scores.size(); ++i)
    if (scores[i] > threshold) {
      ScoreStruct_ s;
      s.score = scores[i];
      s.index = int(i);
      out.push_back(s);
    }
  std::sort(out.begin(), out.end(), SortScoreDescend);
  if (top_k >= 0 && size_t(top_k) < out.size()) out.resize(size_t(top_k));
}

void ApplyNMSFast(const std::vector<apterprocessBBox_>& boxes, const std::vector<float>& scores,
                  float score_threshold, float nms_threshold, int top_k, std::vector<int>& indices) {
  if (boxes.size() != scores.size()) {
    printf("bboxes and scores have different size.\n");
    return;
  }
  std::vector<ScoreStruct_> cand;
  GetMaxScoreIndex(scores, score_threshold, top_k, cand);
  indices.clear();
  for (const ScoreStruct_& c : cand) {
    bool keep = true;
    for (int k : indices)
      if (JaccardOverlap(boxes[size_t(c.index)], boxes[size_t(k)], true) > nms_threshold) {
        keep = false;
        break;
      }
    if (keep) indices.push_back(c.index);
  }
}

void ApplyNMSFast(std::vector<apterprocessBBox_>& boxes, float nms_threshold, int top_k) {
  ApplyNMSFastT(boxes, nms_threshold, top_k);
}
void ApplyNMSFastWithPoint(std::vector<BBoxWithPoint>& boxes, float nms_threshold, int top_k) {
  ApplyNMSFastT(boxes, nms_threshold, top_k);
}
void ApplyNMSFastWithPointSubcls(std::vector<_BBoxWithPointSubcls>& boxes, float nms_threshold, int top_k) {
  ApplyNMSFastT(boxes, nms_threshold, top_k);
}
void ApplySoftNMSFast(std::vector<apterprocessBBox_>& boxes, float score_threshold, float, int top_k) {
  ApplySoftNMSFastT(boxes, score_threshold, top_k);
}
void ApplySoftNMSFastWithPoint(std::vector<BBoxWithPoint>& boxes, float score_threshold, float, int top_k) {
  ApplySoftNMSFastT(boxes, score_threshold, top_k);
}
void ApplySoftNMSFastWithPointSubcls(std::vector<_BBoxWithPointSubcls>& boxes, float score_threshold, float,
                                     int top_k) {
  ApplySoftNMSFastT(boxes, score_threshold, top_k);
}

}  // namespace qvas
