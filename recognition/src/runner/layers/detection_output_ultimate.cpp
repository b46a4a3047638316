#include "runner/layers/detection_output_ultimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "runner/layers/bbox_util.h"
#include "runner/common/layer_manager.h"
#include "runner/layers/detection_output_layers.h"

namespace qvas {

namespace {

// The pieces of a ";"-separated list that a ";" ends; the text after the last ";" is ignored.
std::vector<std::string> Pieces(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == ';') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

float Clamp01(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 1;
  return v;
}

}  // namespace

bool SortResultPosScend(const DetectionOutputUltimateLayer::ResultPos& a,
                        const DetectionOutputUltimateLayer::ResultPos& b) {
  if (a.stage != b.stage) return a.stage < b.stage;
  if (a.anchor != b.anchor) return a.anchor < b.anchor;
  if (a.row != b.row) return a.row < b.row;
  if (a.col != b.col) return a.col < b.col;
  return a.score > b.score;
}

DetectionOutputUltimateLayer::DetectionOutputUltimateLayer(const Json::Value& param)
    : Layer(LAYER_DETECTION_OUTPUT_ULTIMATE), param_(param) {
  candidates_.reserve(kUltimateCandidateReserve);
}

bool DetectionOutputUltimateLayer::CheckParam(const Json::Value& param) {
  if (!CheckJsonValue(param, "top_name", JSON_ARRAY)) return false;
  if (GetValueInOrder(param["top_name"], 0).isNull()) {
    printf("top_name order error\n");
    return false;
  }
  return true;
}

void DetectionOutputUltimateLayer::LayerSetUp() {
  ReadTopName(param_);
  AnchorInfo a;
  for (const std::string& piece : Pieces(param_["anchor_info"].asString())) {
    int stage = -1;
    std::sscanf(piece.c_str(), "%d,%d,%d,%f,%f,%f,%f", &stage, &a.stride_x, &a.stride_y, &a.spare, &a.offset,
                &a.anchor_w, &a.anchor_h);
    if (stage == int(anchors_.size())) anchors_.emplace_back();
    // A stage index that skips ahead opens nothing: its anchors would have no tensor to match.
    if (stage < 0 || stage >= int(anchors_.size())) continue;
    anchors_[size_t(stage)].push_back(a);
  }
  ClsInfo c;
  for (const std::string& piece : Pieces(param_["cls_info"].asString())) {
    int stage = 0;
    std::sscanf(piece.c_str(), "%d,%d,%d,%d,%d,%d", &stage, &c.cls_channels, &c.cls_begin, &c.cls_end,
                &c.subcls_begin, &c.subcls_end);
    cls_infos_.push_back(c);
  }
  int count = 0, size = 0, start = 0;
  for (const std::string& piece : Pieces(param_["ext_data_info"].asString())) {
    std::sscanf(piece.c_str(), "%d,%d,%d", &count, &size, &start);
    ExtInfo e;
    e.count = count;
    e.size = size;
    for (int i = 0; i < count && i < kMaxLayerBottoms; ++i) e.blob_indices.push_back(start + i);
    ext_infos_.push_back(e);
  }
  if (int(ext_infos_.size()) > MAX_EXT_INFO_NUM_UltimateLayer) {
    printf("extInfos_.size()(%d) is over MAX_EXT_INFO_NUM_UltimateLayer(%d)\n", int(ext_infos_.size()),
           MAX_EXT_INFO_NUM_UltimateLayer);
    return;
  }
  confThesh = param_["confThesh"].asFloat();
  nmsIouConfTresh = param_["nmsIouConfTresh"].asFloat();
  numClasses = param_["numClasses"].asInt();
  num_points = param_["num_points"].asInt();
  num_poly_points = param_["num_poly_points"].asInt();
  points_stage_start = param_["points_stage_start"].asInt();
  poly_points_stage_start = param_["poly_points_stage_start"].asInt();
  max_val_check_type = param_["max_val_check_type"].asInt();
  sub_max_val_check_type = param_["sub_max_val_check_type"].asInt();
  box_count_type = param_["box_count_type"].asInt();
}

int DetectionOutputUltimateLayer::StageCount() const {
  int ext = 0;
  for (const ExtInfo& e : ext_infos_) ext += e.count;
  return int(bottoms_.size()) - ext - 1;
}

int DetectionOutputUltimateLayer::RowWidth() const {
  int w = 2 * (std::max(num_points, 0) + std::max(num_poly_points, 0) + 4);
  for (const ExtInfo& e : ext_infos_) w += std::max(e.size, 0);
  return w;
}

void DetectionOutputUltimateLayer::Reshape() {
  if (bottoms_.size() <= 1) {
    printf("bottom_.size() must be over 1\n");
    return;
  }
  if (top_names_.empty() || StageCount() < 1) {
    printf("DetectionOutputUltimateLayer has no stage\n");
    return;
  }
  for (const ExtInfo& e : ext_infos_)
    for (int b : e.blob_indices)
      if (b < 0 || b >= int(bottoms_.size())) {
        printf("ext blob index %d out of bottoms\n", b);
        return;
      }
  for (int i = 0; i < int(bottoms_.size()); ++i)
    if (i != StageCount() && !bottoms_[size_t(i)]->has_values()) {
      printf("bottom %s of DetectionOutputUltimateLayer has no data\n", bottoms_[size_t(i)]->name().c_str());
      return;
    }
  auto* top = new Blob(top_names_[0]);
  if (!top->Reshape({kDetectionRows, RowWidth()}, true)) {
    delete top;
    return;
  }
  ClearTops();
  tops_.push_back(top);
  cached_ = false;
}

void DetectionOutputUltimateLayer::getExtInfoFun(std::vector<float>* out, const std::vector<const float*>& ext_data,
                                                 int P, int cell) const {
  for (size_t i = 0; i < ext_infos_.size() && i < size_t(MAX_EXT_INFO_NUM_UltimateLayer); ++i) {
    out[i].clear();
    if (i >= ext_data.size() || !ext_data[i]) continue;
    for (int j = 0; j < ext_infos_[i].size; ++j) out[i].push_back(ext_data[i][cell + int64_t(j) * P]);
  }
}

void DetectionOutputUltimateLayer::Forward() {
  detection_count = 0;
  for (auto& r : results_) r.clear();
  if (tops_.empty()) return;
  const int S = StageCount();
  const Blob& ref = *bottoms_[size_t(S)];
  const float H_in = float(ref.shape(2)), W_in = float(ref.shape(3));
  if (!cached_) {
    // Block starts are computed once: the device's output buffers stay put for the model's life.
    // A stage whose description does not fit its tensor is left out rather than read past its end.
    stages_.assign(size_t(S), StageCache());
    for (int k = 0; k < S; ++k) {
      StageCache& st = stages_[size_t(k)];
      const Blob& b = *bottoms_[size_t(k)];
      if (k >= int(cls_infos_.size()) || k >= int(anchors_.size()) || b.num_axes() < 4) {
        printf("stage %d has no class or anchor description\n", k);
        continue;
      }
      const ClsInfo& ci = cls_infos_[size_t(k)];
      st.np = k >= points_stage_start ? std::max(num_points, 0) : 0;
      st.npp = k >= poly_points_stage_start ? std::max(num_poly_points, 0) : 0;
      const int per_anchor = ci.cls_channels + 4 + 2 * st.np + 2 * st.npp;
      st.H = b.shape(2);
      st.W = b.shape(3);
      st.stride = b.stride() > 0 ? b.stride() / 4 : st.W;
      st.A = per_anchor > 0 ? b.shape(1) / per_anchor : 0;
      st.P = st.A * st.H * st.stride;
      const int64_t need = int64_t(per_anchor) * st.P;
      const int64_t have = b.readable() ? b.readable() : b.count();
      const bool ranges = ci.cls_begin >= 0 && ci.cls_end <= ci.cls_channels &&
                          (ci.subcls_begin < 0 || (ci.subcls_end <= ci.cls_channels && ci.subcls_begin <= ci.subcls_end));
      if (b.type() != BLOB_FLOAT || st.A < 1 || st.stride < st.W || need > have || int(anchors_[size_t(k)].size()) < st.A || !ranges ||
          !b.data()) {
        printf("stage %d does not match its tensor\n", k);
        continue;
      }
      st.data = b.data();
      st.cls_start = 0;
      st.box_start = ci.cls_channels * st.P;
      if (st.np) st.kp_start = (ci.cls_channels + 4) * st.P;
      if (st.npp) st.poly_start = (ci.cls_channels + 4 + 2 * st.np) * st.P;
      bool ext_ok = true;
      for (const ExtInfo& e : ext_infos_) {
        const Blob* eb = k < int(e.blob_indices.size()) ? bottoms_[size_t(e.blob_indices[size_t(k)])] : nullptr;
        const int64_t ehave = eb ? (eb->readable() ? eb->readable() : eb->count()) : 0;
        if (!eb || !eb->data() || eb->type() != BLOB_FLOAT || ehave < int64_t(e.size) * st.P) {
          ext_ok = false;
          break;
        }
        st.ext.push_back(eb->data());
      }
      if (!ext_ok) {
        printf("stage %d ext tensor does not match\n", k);
        continue;
      }
      st.valid = true;
    }
    cached_ = true;
  }
  candidates_.clear();
  const float T = confThesh * 4096.f;
  for (int k = 0; k < S; ++k) {
    const StageCache& st = stages_[size_t(k)];
    if (!st.valid) continue;
    const ClsInfo& ci = cls_infos_[size_t(k)];
    for (int m = 0; m < st.A; ++m)
      for (int g = 0; g < st.H; ++g)
        for (int h = 0; h < st.W; ++h) {
          const int64_t cell = (int64_t(m) * st.H + g) * st.stride + h;
          if (max_val_check_type == 1) {
            for (int c = ci.cls_begin; c < ci.cls_end; ++c) {
              const float v = st.data[int64_t(c) * st.P + cell];
              if (v > T) candidates_.push_back({k, c, m, g, h, v});
            }
          } else if (max_val_check_type == 2) {
            const float o = st.data[cell];
            if (!(o > T)) continue;
            for (int c = ci.cls_begin; c < ci.cls_end; ++c)
              if (o * st.data[int64_t(c) * st.P + cell] > T) candidates_.push_back({k, c, m, g, h, o});
          }
        }
  }
  std::sort(candidates_.begin(), candidates_.end(), SortResultPosScend);
  // One candidate per cell: the first after the sort.
  auto same_cell = [](const ResultPos& a, const ResultPos& b) {
    return a.stage == b.stage && a.anchor == b.anchor && a.row == b.row && a.col == b.col;
  };
  candidates_.erase(std::unique(candidates_.begin(), candidates_.end(), same_cell), candidates_.end());
  int running = 0;
  for (const ResultPos& rp : candidates_) {
    const StageCache& st = stages_[size_t(rp.stage)];
    const ClsInfo& ci = cls_infos_[size_t(rp.stage)];
    const AnchorInfo& a = anchors_[size_t(rp.stage)][size_t(rp.anchor)];
    const int64_t cell = (int64_t(rp.anchor) * st.H + rp.row) * st.stride + rp.col;
    const float cx0 = float(rp.col * a.stride_x) + a.offset;
    const float cy0 = float(rp.row * a.stride_y) + a.offset;
    float t[4];
    for (int i = 0; i < 4; ++i) t[i] = st.data[st.box_start + int64_t(i) * st.P + cell];
    float cx, cy, w, h;
    if (box_count_type == 1) {
      cx = cx0 + a.anchor_w * t[0];
      cy = cy0 + a.anchor_h * t[1];
      w = a.anchor_w * std::exp(t[2]);
      h = a.anchor_h * std::exp(t[3]);
    } else if (box_count_type == 2) {
      cx = float(double(cx0) + (2.0 * t[0] - 0.5) * a.stride_x);
      cy = cy0 + (2 * t[1] - 0.5f) * float(a.stride_y);
      w = float((2.0 * t[2]) * (2.0 * t[2]) * a.anchor_w);
      h = float((2.0 * t[3]) * (2.0 * t[3]) * a.anchor_h);
    } else {
      ++running;  // no decoding is defined for other kinds: the candidate gives no row
      continue;
    }
    BBoxExt r;
    r.xmin = Clamp01((cx - w * 0.5f) / W_in);
    r.ymin = Clamp01((cy - h * 0.5f) / H_in);
    r.xmax = Clamp01((cx + w * 0.5f) / W_in);
    r.ymax = Clamp01((cy + h * 0.5f) / H_in);
    if (r.xmax - r.xmin <= 0 || r.ymax - r.ymin <= 0) {
      ++running;
      continue;
    }
    r.score = rp.score;
    r.label = rp.cls - ci.cls_begin;
    r.index = running;
    for (int i = 0; i < st.np; ++i) {
      r.points.push_back((cx0 + st.data[st.kp_start + int64_t(2 * i) * st.P + cell] * a.anchor_w) / W_in);
      r.points.push_back((cy0 + st.data[st.kp_start + int64_t(2 * i + 1) * st.P + cell] * a.anchor_h) / H_in);
    }
    for (int i = 0; i < st.npp; ++i) {
      r.poly_points.push_back((cx0 + st.data[st.poly_start + int64_t(2 * i) * st.P + cell] * a.anchor_w) / W_in);
      r.poly_points.push_back((cy0 + st.data[st.poly_start + int64_t(2 * i + 1) * st.P + cell] * a.anchor_h) / H_in);
    }
    getExtInfoFun(r.ext, st.ext, st.P, int(cell));
    if (size_t(r.label) >= results_.size()) results_.resize(size_t(r.label) + 1);
    results_[size_t(r.label)].push_back(r);
    if (sub_max_val_check_type == 1 && ci.subcls_begin >= 0) {
      float best = -999.0f;
      int found = -1;
      for (int c = ci.subcls_begin; c < ci.subcls_end; ++c) {
        const float v = st.data[int64_t(c) * st.P + cell];
        if (v > best) {
          best = v;
          found = c;
        }
      }
      if (found >= 0) {
        BBoxExt s = r;
        s.label = found - ci.subcls_begin;
        s.score = best;
        getExtInfoFun(s.ext, st.ext, st.P, int(cell));
        if (size_t(s.label) >= results_.size()) results_.resize(size_t(s.label) + 1);
        results_[size_t(s.label)].push_back(s);
      }
    }
    ++running;
  }
  auto by_score = [](const BBoxExt& x, const BBoxExt& y) { return x.score > y.score; };
  auto as_box = [](const BBoxExt& b) {
    apterprocessBBox_ r;
    r.xmin = b.xmin;
    r.ymin = b.ymin;
    r.xmax = b.xmax;
    r.ymax = b.ymax;
    return r;
  };
  for (auto& list : results_) {
    std::sort(list.begin(), list.end(), by_score);
    suppressed_.assign(list.size(), 0);
    for (size_t i = 0; i < list.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (!suppressed_[j] && JaccardOverlap(as_box(list[j]), as_box(list[i]), true) > nmsIouConfTresh) {
          suppressed_[i] = 1;
          break;
        }
    size_t n = 0;
    for (size_t i = 0; i < list.size(); ++i)
      if (!suppressed_[i]) list[n++] = list[i];
    list.resize(n);
    std::sort(list.begin(), list.end(), by_score);
  }
  Blob& top = *tops_[0];
  const int width = top.shape(1);
  detection_count = 0;
  for (size_t label = 0; label < results_.size(); ++label)
    for (const BBoxExt& r : results_[label]) {
      if (detection_count >= kDetectionRows) return;  // the blob holds this many rows
      float* row = top.mutable_data() + int64_t(detection_count) * width;
      int k = 0;
      row[k++] = float(r.label);
      row[k++] = r.score;
      row[k++] = r.xmin;
      row[k++] = r.ymin;
      row[k++] = r.xmax;
      row[k++] = r.ymax;
      row[k++] = float(r.points.size());
      row[k++] = float(r.poly_points.size());
      for (float v : r.points) row[k++] = v;
      for (float v : r.poly_points) row[k++] = v;
      for (size_t e = 0; e < ext_infos_.size() && e < size_t(MAX_EXT_INFO_NUM_UltimateLayer); ++e)
        for (float v : r.ext[e]) row[k++] = v;
      ++detection_count;
    }
}

}  // namespace qvas
