// Detection output layers: the last CPU layers of SSD-style networks. Each picks the best class
// of every prior, keeps candidates above a threshold, decodes them against the prior boxes,
// suppresses overlaps within each class and writes one fixed-width row per detection.
#pragma once

#include <vector>

#include "runner/common/layer.h"
#include "runner/layers/bbox_util.h"

namespace qvas {

constexpr int kDetectionRows = 1000;          // rows of every detection output blob
constexpr int kDetectionMaxParam = 65535;     // largest class count and nms_top_k accepted
constexpr int kRtmInputW = 576, kRtmInputH = 320;            // input of "detectionRTMOutput"
constexpr int kRtmPointInputW = 640, kRtmPointInputH = 384;  // input of "detectionRTMPointOutput"

// What one member reads and writes; the members differ only in this.
struct DetectionOutputTraits {
  const char* not_support;  // line printed for an unsupported data type
  int row_width;            // floats per row (0: from num_boxes)
  int objectness;           // bottom index, -1 when none
  int points;               // bottom index, -1 when none
  int prior;                // bottom index
  int subcls;               // bottom index, -1 when none
  int antifake;             // bottom index, -1 when none
  int subbox;               // bottom index, -1 when none
  int rtm_w, rtm_h;         // distance decoding input size; 0 for prior-box decoding
};

class DetectionOutputBase : public Layer {
 public:
  DetectionOutputBase(const Json::Value& param, int kind, const DetectionOutputTraits& t)
      : Layer(kind), param_(param), t_(t) {}
  // The checks shared by all members; `extra` names the member's own integer key or null.
  static bool CheckCommon(const Json::Value& param, const char* extra);

  void LayerSetUp() override;
  void Reshape() override;
  void Forward() override;
  bool ReadsBottomData(int index) const override { return index != t_.prior; }  // priors on demand
  int GetResultCount() const override { return detection_count; }

  int num_classes = 0;
  bool share_location = true;
  int num_loc_classes = 1;
  int background_label_id = 0;
  float nms_threshold = 0;
  int nms_top_k = 0;
  int code_type = 1;
  int keep_top_k = 0;
  float confidence_threshold = 0;
  bool variance_encoded_in_target = false;
  bool use_soft_nms = false;
  int num_priors = 0;
  int num_subclasses = 0;
  int num_boxes = 0;
  int detection_count = 0;

 protected:
  struct Candidate {
    int prior;
    int label;
    float score;
  };
  // Best class and score per prior above the threshold, in prior order.
  bool Extract(std::vector<Candidate>* out);
  // Prior box and (unless encoded) variances of prior p; false when the producer cannot answer.
  bool ReadPrior(int p, float box[4], float var[4]);
  // Decodes candidate c from the location bottom `loc`; false when decoding failed.
  bool Decode(const Candidate& c, int loc, _BBoxWithPointSubclsAntifake* r);
  void WriteRow(float* row, const _BBoxWithPointSubclsAntifake& r, const apterprocessBBox_* sub);

  Json::Value param_;
  DetectionOutputTraits t_;
  std::vector<int> suppressed_;  // flags of the anti-fake member's own suppression
};

#define QVAS_DETECTION_MEMBER(Cls)                                         \
  class Cls : public DetectionOutputBase {                                 \
   public:                                                                 \
    Cls(const Json::Value& param, int kind);                               \
    static bool CheckParam(const Json::Value& param);                      \
    int GetLayerInstanceSize() override { return int(sizeof(*this)); }    \
  }

QVAS_DETECTION_MEMBER(DetectionOutputLayer);
QVAS_DETECTION_MEMBER(DetectionSubboxOutputLayer);
QVAS_DETECTION_MEMBER(DetectionObjOutputLayer);
QVAS_DETECTION_MEMBER(DetectionPointOutputLayer);
QVAS_DETECTION_MEMBER(DetectionObjPointOutputLayer);
QVAS_DETECTION_MEMBER(DetectionObjSubclsPointOutputLayer);
QVAS_DETECTION_MEMBER(DetectionObjSubclsAntifakePointOutputLayer);
QVAS_DETECTION_MEMBER(DetectionRTMOutputLayer);
QVAS_DETECTION_MEMBER(DetectionRTMPointOutputLayer);

#undef QVAS_DETECTION_MEMBER

}  // namespace qvas
