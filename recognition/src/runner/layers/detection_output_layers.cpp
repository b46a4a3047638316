#include "runner/layers/detection_output_layers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace qvas {

namespace {

using Record = _BBoxWithPointSubclsAntifake;

// Bottom order per member: 0 location, 1 confidence, then as the traits say.
const DetectionOutputTraits kPlain = {"DetectionOutputLayer not support", 7, -1, -1, 2, -1, -1, -1, 0, 0};
const DetectionOutputTraits kSubbox = {"DetectionSubboxOutputLayer not support", 0, -1, -1, 2, -1, -1, 3, 0, 0};
const DetectionOutputTraits kObj = {"DetectionObjOutputLayer not support", 7, 2, -1, 3, -1, -1, -1, 0, 0};
const DetectionOutputTraits kPoint = {"DetectionObjPointOutputLayer not support", 15, -1, 2, 3, -1, -1, -1, 0, 0};
const DetectionOutputTraits kObjPoint = {"DetectionObjPointOutputLayer not support", 15, 2, 3, 4, -1, -1, -1, 0, 0};
const DetectionOutputTraits kSubcls = {"DetectionObjSubclsPointOutputLayer not support", 16, 2, 3, 4, 5, -1, -1, 0, 0};
const DetectionOutputTraits kAntifake = {"DetectionObjSubclsAntifakePointOutputLayer not support", 18, 2, 3, 4, 5, 6,
                                         -1, 0, 0};
const DetectionOutputTraits kRtm = {"DetectionObjPointOutputLayer not support", 7, -1, -1, 2, -1, -1, -1,
                                    kRtmInputW, kRtmInputH};
const DetectionOutputTraits kRtmPoint = {"DetectionObjPointOutputLayer not support", 15, -1, 2, 3, -1, -1, -1,
                                         kRtmPointInputW, kRtmPointInputH};

bool InRange(const Json::Value& p, const char* key, int lo, int hi, const char* message) {
  const int v = p[key].asInt();
  if (v < lo || v > hi) {
    printf("%s\n", message);
    return false;
  }
  return true;
}

// Raw class score (or objectness) as the confidence blob's arithmetic reads it.
inline float ScoreAt(const Blob& b, int i) {
  return b.type() == BLOB_INT32 ? float(b.int_data()[i]) : b.data()[i];
}

}  // namespace

bool DetectionOutputBase::CheckCommon(const Json::Value& p, const char* extra) {
  if (!CheckJsonValue(p, "top_name", JSON_ARRAY) || !CheckJsonValue(p, "num_classes", JSON_INT) ||
      !CheckJsonValue(p, "share_location", JSON_BOOL) || !CheckJsonValue(p, "background_label_id", JSON_INT) ||
      !CheckJsonValue(p, "nms_threshold", JSON_DOUBLE) || !CheckJsonValue(p, "nms_top_k", JSON_INT) ||
      !CheckJsonValue(p, "code_type", JSON_INT) || !CheckJsonValue(p, "keep_top_k", JSON_INT) ||
      !CheckJsonValue(p, "confidence_threshold", JSON_DOUBLE) ||
      !CheckJsonValue(p, "variance_encoded_in_target", JSON_BOOL))
    return false;
  if (!p.isMember("use_soft_nms") || !p["use_soft_nms"].isBool())
    printf("warning : this json file not support soft nms, please update\n");
  if (extra && !CheckJsonValue(p, extra, JSON_INT)) return false;
  if (!InRange(p, "num_classes", 0, kDetectionMaxParam, "num_classes must > 0") ||
      !InRange(p, "nms_top_k", 0, kDetectionMaxParam, "nms_top_k must > 0") ||
      !InRange(p, "code_type", -1, 2, "code_type should be 0 or 1") ||
      !InRange(p, "keep_top_k", 0, kDetectionMaxParam, "keep_top_k must > 0"))
    return false;
  // The output blob holds kDetectionRows rows: a larger keep_top_k could only write past it.
  if (p["keep_top_k"].asInt() > kDetectionRows) {
    printf("keep_top_k must <= %d\n", kDetectionRows);
    return false;
  }
  if (extra && std::strcmp(extra, "num_boxes") == 0 && p["num_boxes"].asInt() < 2) {
    printf("num_boxes must >= 2\n");  // a row holds a box and its sub-box
    return false;
  }
  if (extra && std::strcmp(extra, "num_subclasses") == 0 && p["num_subclasses"].asInt() < 1) {
    printf("num_subclasses must > 0\n");
    return false;
  }
  return CheckSingleTopName(p, "detection output only have one top");
}

void DetectionOutputBase::LayerSetUp() {
  ReadTopName(param_);
  num_classes = param_["num_classes"].asInt();
  share_location = param_["share_location"].asBool();
  num_loc_classes = share_location ? 1 : num_classes;
  background_label_id = param_["background_label_id"].asInt();
  nms_threshold = param_["nms_threshold"].asFloat();
  nms_top_k = param_["nms_top_k"].asInt();
  code_type = param_["code_type"].asInt();
  keep_top_k = param_["keep_top_k"].asInt();
  confidence_threshold = param_["confidence_threshold"].asFloat();
  variance_encoded_in_target = param_["variance_encoded_in_target"].asBool();
  if (param_.isMember("use_soft_nms")) use_soft_nms = param_["use_soft_nms"].asBool();
  if (param_.isMember("num_subclasses")) num_subclasses = param_["num_subclasses"].asInt();
  if (param_.isMember("num_boxes")) num_boxes = param_["num_boxes"].asInt();
}

void DetectionOutputBase::Reshape() {
  const int needed = std::max({2, t_.prior, t_.objectness, t_.points, t_.subcls, t_.antifake, t_.subbox}) + 1;
  if (int(bottoms_.size()) < needed || top_names_.empty()) {
    printf("detection output needs %d bottoms\n", needed);
    return;
  }
  const Blob& loc = *bottoms_[0];
  const Blob& conf = *bottoms_[1];
  if (conf.shape(0) != loc.shape(0)) {
    printf("check bottom 0 bottom 1 num failed\n");
    return;
  }
  num_priors = bottoms_[size_t(t_.prior)]->shape(2) / 4;
  if (loc.shape(1) != num_loc_classes * num_priors * 4) {
    printf("Number of priors must match number of location predictions.\n");
    return;
  }
  if (conf.shape(1) != num_classes * num_priors) {
    printf("Number of priors must match number of confidence predictions.\n");
    return;
  }
  // The per-prior heads are read at fixed offsets: each must hold a value for every prior.
  struct Need {
    int bottom;
    int64_t per_prior;
  } needs[] = {{t_.objectness, 1}, {t_.points, 8}, {t_.subcls, num_subclasses}, {t_.antifake, 2},
               {t_.subbox, int64_t(num_loc_classes) * 4}};
  for (const Need& n : needs) {
    if (n.bottom < 0) continue;
    if (int64_t(bottoms_[size_t(n.bottom)]->count()) < n.per_prior * num_priors) {
      printf("bottom %d holds fewer values than %d priors need\n", n.bottom, num_priors);
      return;
    }
  }
  const int width = t_.row_width ? t_.row_width : num_boxes * 4 + 3;
  auto* top = new Blob(top_names_[0]);
  if (!top->Reshape({kDetectionRows, width}, true)) {
    delete top;
    return;
  }
  ClearTops();
  tops_.push_back(top);
}

bool DetectionOutputBase::Extract(std::vector<Candidate>* out) {
  out->clear();
  if (share_location && num_loc_classes != 1) {
    printf("num_loc_classes != 1\n");
    return false;
  }
  const Blob& conf = *bottoms_[1];
  if (conf.type() != BLOB_FLOAT && conf.type() != BLOB_INT32) {
    printf("%s\n", t_.not_support);
    return false;
  }
  if (t_.points >= 0 && bottoms_[size_t(t_.points)]->type() != conf.type()) {
    printf("%s\n", t_.not_support);
    return false;
  }
  const bool ints = conf.type() == BLOB_INT32;
  const Blob* obj = t_.objectness >= 0 ? bottoms_[size_t(t_.objectness)] : nullptr;
  if (obj && obj->type() != conf.type()) {  // read with the confidences' arithmetic
    printf("%s\n", t_.not_support);
    return false;
  }
  const int first = background_label_id == 0 ? 1 : 0;
  if (first >= num_classes) return true;
  const int64_t int_thr = obj ? int64_t(confidence_threshold * 4096.f * 4096.f) : int64_t(confidence_threshold * 4096.f);
  for (int p = 0; p < num_priors; ++p) {
    const int base = p * num_classes;
    int label = first;
    float best = ScoreAt(conf, base + first);
    for (int c = first + 1; c < num_classes; ++c) {
      if (background_label_id > 0 && c == background_label_id) continue;
      const float s = ScoreAt(conf, base + c);
      if (s > best) {
        best = s;
        label = c;
      }
    }
    float score = best;
    bool keep;
    if (ints) {
      int64_t v = conf.int_data()[base + label];
      if (obj) {
        const int32_t o = obj->int_data()[p];
        v = int64_t(int32_t(uint32_t(v) * uint32_t(o)));  // 32-bit product, as the device computes it
        score = float(conf.int_data()[base + label]) * float(o);
      }
      keep = v > int_thr;
    } else {
      if (obj) score = best * obj->data()[p];
      keep = score > confidence_threshold;
    }
    if (keep) out->push_back({p, label, score});
  }
  return true;
}

bool DetectionOutputBase::ReadPrior(int p, float box[4], float var[4]) {
  const std::string& name = bottoms_[size_t(t_.prior)]->name();
  if (!data_cb_ || !data_cb_(name, 4 * p, 4, box)) return false;
  if (!variance_encoded_in_target && !t_.rtm_w && !data_cb_(name, 4 * (num_priors + p), 4, var)) return false;
  return true;
}

bool DetectionOutputBase::Decode(const Candidate& c, int loc_bottom, Record* r) {
  *r = Record();
  r->score = c.score;
  r->label = c.label;
  r->conf_index = c.prior * num_classes;
  const int p = c.prior;
  if (t_.subcls >= 0) {
    const Blob& s = *bottoms_[size_t(t_.subcls)];
    float best = getLocDataByIdx(s, p * num_subclasses);
    for (int k = 1; k < num_subclasses; ++k) {
      const float v = getLocDataByIdx(s, p * num_subclasses + k);
      if (v > best) {
        best = v;
        r->subcls = k;
      }
    }
  }
  if (t_.antifake >= 0) {
    r->antifake[0] = getLocDataByIdx(*bottoms_[size_t(t_.antifake)], 2 * p);
    r->antifake[1] = getLocDataByIdx(*bottoms_[size_t(t_.antifake)], 2 * p + 1);
  }
  if (code_type != 1) {
    printf("Unknown LocLossType.\n");
    return false;
  }
  float pb[4] = {0, 0, 0, 0}, var[4] = {1, 1, 1, 1};
  if (!ReadPrior(p, pb, var)) return false;
  const float pw = pb[2] - pb[0];
  if (!(pw > 0)) {
    printf("prior_width <= 0\n");
    return false;
  }
  const float ph = pb[3] - pb[1];
  if (!(ph > 0)) {
    printf("prior_height <= 0\n");
    return false;
  }
  const float pcx = (pb[0] + pb[2]) * 0.5f, pcy = (pb[1] + pb[3]) * 0.5f;
  const Blob& loc = *bottoms_[size_t(loc_bottom)];
  const int at = (p * num_loc_classes + (share_location ? 0 : c.label)) * 4;
  float l[4];
  for (int i = 0; i < 4; ++i) l[i] = getLocDataByIdx(loc, at + i);
  const Blob* pts = t_.points >= 0 ? bottoms_[size_t(t_.points)] : nullptr;
  if (t_.rtm_w) {
    r->xmin = pcx - l[0] / float(t_.rtm_w);
    r->ymin = pcy - l[1] / float(t_.rtm_h);
    r->xmax = pcx + l[2] / float(t_.rtm_w);
    r->ymax = pcy + l[3] / float(t_.rtm_h);
    if (pts)
      for (int i = 0; i < 4; ++i) {
        r->points[2 * i] = pcx + pw * getLocDataByIdx(*pts, 8 * p + 2 * i);
        r->points[2 * i + 1] = pcy + ph * getLocDataByIdx(*pts, 8 * p + 2 * i + 1);
      }
    return true;
  }
  if (!variance_encoded_in_target)
    for (int i = 0; i < 4; ++i) l[i] *= var[i];
  const float cx = pw * l[0] + pcx, cy = ph * l[1] + pcy;
  const float w = std::exp(l[2]) * pw, h = std::exp(l[3]) * ph;
  r->xmin = cx - w * 0.5f;
  r->xmax = cx + w * 0.5f;
  r->ymin = cy - h * 0.5f;
  r->ymax = cy + h * 0.5f;
  if (pts)
    for (int i = 0; i < 4; ++i) {
      r->points[2 * i] = pw * getLocDataByIdx(*pts, 8 * p + 2 * i) + pcx;
      r->points[2 * i + 1] = ph * getLocDataByIdx(*pts, 8 * p + 2 * i + 1) + pcy;
    }
  return true;
}

void DetectionOutputBase::WriteRow(float* row, const Record& r, const apterprocessBBox_* sub) {
  apterprocessBBox_ clipped;
  ClipBBox(r, clipped);
  row[0] = 0;  // image index: one image per pass
  row[1] = float(r.label);
  row[2] = r.score;
  row[3] = clipped.xmin;
  row[4] = clipped.ymin;
  row[5] = clipped.xmax;
  row[6] = clipped.ymax;
  if (sub) {
    apterprocessBBox_ sc;
    ClipBBox(*sub, sc);
    row[7] = sc.xmin;
    row[8] = sc.ymin;
    row[9] = sc.xmax;
    row[10] = sc.ymax;
    return;
  }
  if (t_.row_width >= 15) std::memcpy(row + 7, r.points, sizeof r.points);
  if (t_.row_width >= 16) row[15] = float(r.subcls);
  if (t_.row_width >= 18) {
    row[16] = r.antifake[0];
    row[17] = r.antifake[1];
  }
}

void DetectionOutputBase::Forward() {
  detection_count = 0;
  if (tops_.empty() || bottoms_.size() < 2) return;
  std::vector<Candidate> cands;
  if (!Extract(&cands)) return;
  // Candidates whose decoding failed carry no corners: they are dropped, not written.
  std::map<int, std::vector<Record>> by_label;
  std::map<int, std::vector<Record>> sub_by_label;
  for (const Candidate& c : cands) {
    Record r;
    if (!Decode(c, 0, &r)) continue;
    if (t_.subbox >= 0) {
      Record s;
      if (!Decode(c, t_.subbox, &s)) continue;
      sub_by_label[c.label].push_back(s);
    }
    by_label[c.label].push_back(r);
  }
  std::vector<Record> kept;
  for (int c = 0; c < num_classes; ++c) {
    if (c == background_label_id) continue;
    auto it = by_label.find(c);
    if (it == by_label.end()) continue;
    std::vector<Record>& v = it->second;
    if (t_.antifake >= 0) {
      std::sort(v.begin(), v.end(), SortBoxWithPointScoreDescend);
      suppressed_.assign(v.size(), 0);
      for (size_t i = 0; i < v.size(); ++i)
        for (size_t j = 0; j < i; ++j)
          if (!suppressed_[j] && JaccardOverlap(v[j], v[i], true) > nms_threshold) {
            suppressed_[i] = 1;
            break;
          }
      size_t n = 0;
      for (size_t i = 0; i < v.size(); ++i)
        if (!suppressed_[i]) v[n++] = v[i];
      v.resize(n);
      std::sort(v.begin(), v.end(), SortBoxWithPointScoreDescend);
      if (nms_top_k >= 0 && size_t(nms_top_k) < v.size()) v.resize(size_t(nms_top_k));
    } else if (use_soft_nms) {
      ApplySoftNMSFastT(v, confidence_threshold, nms_top_k);
    } else {
      ApplyNMSFastT(v, nms_threshold, nms_top_k);
    }
    kept.insert(kept.end(), v.begin(), v.end());
  }
  if (keep_top_k >= 0 && int(kept.size()) > keep_top_k) {
    std::sort(kept.begin(), kept.end(), SortBoxWithPointScoreDescend);
    kept.resize(size_t(keep_top_k));
  }
  Blob& top = *tops_[0];
  const int width = top.shape(1);
  const int rows = std::min(int(kept.size()), kDetectionRows);  // never past the blob
  for (int i = 0; i < rows; ++i) {
    const Record& r = kept[size_t(i)];
    const apterprocessBBox_* sub = nullptr;
    if (t_.subbox >= 0) {
      for (const Record& s : sub_by_label[r.label])
        if (s.conf_index == r.conf_index) {
          sub = &s;
          break;
        }
      if (!sub) continue;
    }
    WriteRow(top.mutable_data() + int64_t(detection_count) * width, r, sub);
    ++detection_count;
  }
}

#define QVAS_DETECTION_MEMBER_IMPL(Cls, traits, extra)                                               \
  Cls::Cls(const Json::Value& param, int kind) : DetectionOutputBase(param, kind, traits) {}          \
  bool Cls::CheckParam(const Json::Value& param) { return CheckCommon(param, extra); }

QVAS_DETECTION_MEMBER_IMPL(DetectionOutputLayer, kPlain, nullptr)
QVAS_DETECTION_MEMBER_IMPL(DetectionSubboxOutputLayer, kSubbox, "num_boxes")
QVAS_DETECTION_MEMBER_IMPL(DetectionObjOutputLayer, kObj, nullptr)
QVAS_DETECTION_MEMBER_IMPL(DetectionPointOutputLayer, kPoint, nullptr)
QVAS_DETECTION_MEMBER_IMPL(DetectionObjPointOutputLayer, kObjPoint, nullptr)
QVAS_DETECTION_MEMBER_IMPL(DetectionObjSubclsPointOutputLayer, kSubcls, "num_subclasses")
QVAS_DETECTION_MEMBER_IMPL(DetectionObjSubclsAntifakePointOutputLayer, kAntifake, "num_subclasses")
QVAS_DETECTION_MEMBER_IMPL(DetectionRTMOutputLayer, kRtm, nullptr)
QVAS_DETECTION_MEMBER_IMPL(DetectionRTMPointOutputLayer, kRtmPoint, nullptr)

#undef QVAS_DETECTION_MEMBER_IMPL

}  // namespace qvas
