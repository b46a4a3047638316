// The tracking layer's shared data: the detection node of one frame with its plate reading, the
// tracked objects the track graphs hand to the rule events, their paths and plate records, and
// the plate comparisons and result JSON around them. Owned by the stream algorithm's thread.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <opencv2/core/types.hpp>
#include <string>
#include <utility>
#include <vector>

#include "perception/base/lib/qvpr_common/plate_license.h"
#include "track/lib/regist_prop.h"

namespace cv {
class Mat;
}

namespace qvas {

class Frame;

// Kind of a tracked object and of the path asked for.
enum OBJECT_TYPE : int {
  OBJECT_PLATE = 0,
  OBJECT_HEAD = 1,
  OBJECT_TAIL = 2,
  OBJECT_CAR = 3,
  OBJECT_WINDOW = 4,
  OBJECT_PERSON = 5,
  OBJECT_NO_VEICLE = 6,
};

constexpr int kPlateTypeLcs = 26;          // plate type compared by the weighted LCS; real type ext_type + 31
constexpr uint8_t kPlateClsNonMotor = 3;   // plate of a non-motor vehicle
constexpr uint32_t kNoPlateHeadBodyMask = 0x80000000u;  // vehicle without plate showing head and body
constexpr size_t kObjectPathMax = 100;     // positions kept by a path
constexpr int kPlateHistoryBytes = 160;    // five 32-byte records of the newest readings

// The plate reading of one detection node.
class PlateCore {
 public:
  std::string str;
  PlateLicense license;
  int32_t type = 0;        // plate type code
  uint8_t color = 0;
  int32_t state = 1;       // 1 voted, 2 the newest reading equals the voted plate
  uint8_t ext_type = 0;
  uint8_t score = 0;
  uint8_t is_real = 255;   // 255 unknown
  uint8_t cls = 1;         // 3 non-motor vehicle plate
  uint8_t is_danger = 0;
};

// Detection node of one frame.
class PBase {
 public:
  PBase() { chassis.reserve(4); }
  // A node made from a detection: kind, frame time stamp, box and frame number.
  PBase(RegistProp t, uint64_t time_stamp, const cv::Rect& position, int frame_number)
      : type(t), ts(time_stamp), ts_begin(time_stamp), ts_end(time_stamp), pos(position), frn(frame_number),
        frn_begin(frame_number), frn_end(frame_number), node_state(3) {
    chassis.reserve(4);
  }

  Json::Value ToJson() const;
  // Never empty; missing keys take their defaults.
  static std::shared_ptr<PBase> CreatePBaseFromJson(const Json::Value& v);

  bool spatial_push_back(const std::shared_ptr<PBase>& n) {
    spatial.push_back(n);
    return true;
  }
  // First successor / predecessor, or empty.
  std::shared_ptr<PBase> bottom() const { return bottom_list.empty() ? nullptr : bottom_list.front(); }
  std::shared_ptr<PBase> top() const { return top_list.empty() ? nullptr : top_list.front(); }

  RegistProp type = unknow_prop;
  uint8_t conf = 0;
  uint64_t ts = 0, ts_begin = 0, ts_end = 0;
  cv::Rect pos = cv::Rect(-1, -1, -1, -1);  // frame pixels
  int32_t car_type = -1;
  uint8_t is_real = 255;
  std::shared_ptr<PlateCore> plate;
  std::vector<cv::Point> chassis;
  int32_t id = -1;
  int32_t frn = -1, frn_begin = -1, frn_end = -1;
  int32_t member_count = 1;
  std::vector<std::shared_ptr<PBase>> spatial, bottom_list, top_list;  // same frame; successors; predecessors
  int32_t node_state = 0;  // 3 made from a detection, 2 a first-stage trajectory starts here
};

// One position of a path; the rectangle is relative to the frame (0..1).
struct ObjectPostion {
  cv::Rect_<float> rect;
  uint64_t ts_begin = 0, ts_end = 0;
  int32_t frn = -1;
  std::vector<std::vector<cv::Point>> points;
};

// Newest position first; never more than kObjectPathMax.
class ObjectPath {
 public:
  bool appendPosition(const ObjectPostion& p);
  bool getPathDuration(unsigned long long& out) const;
  bool getPathRearTimeStamp(unsigned long long& out) const;
  std::list<ObjectPostion> positions;
};

bool MergePath(const std::shared_ptr<ObjectPath>& a, const std::shared_ptr<ObjectPath>& b);

// A vehicle property seen by the tracker.
struct RtPropResult {
  int64_t frn = -1;
  RegistProp cls = unknow_prop;
  cv::Rect rect;
  uint32_t count = 0;
  uint8_t flag = 0;  // correlated with a plate track of non-zero cls
};

// One plate of a tracked vehicle.
class PlateProp {
 public:
  PlateProp();
  uint8_t color = 0;
  std::string license;
  int32_t plate_type = 0;
  uint8_t ext_type = 0;
  cv::Rect rect = cv::Rect(0, 0, 0, 0);
  PlateLicense codes;
  int32_t state = -1;      // 1 not updated this frame, else the reading's flush state
  int32_t confidence = 0;
  int32_t is_real = -1;    // -1 unknown, 1 real
  int32_t latest_frn = 0;
  uint8_t cls = 1;
  uint8_t is_danger = 0;
  std::map<RegistProp, int32_t> related;
  char ext_text[kPlateHistoryBytes];
};

// Abstract tracked object.
class ObjBase {
 public:
  explicit ObjBase(OBJECT_TYPE t);
  virtual ~ObjBase() = default;
  std::pair<OBJECT_TYPE, std::shared_ptr<ObjectPath>> getPath(OBJECT_TYPE kind) const { return {kind, path}; }
  void setPath(const std::shared_ptr<ObjectPath>& p) { path = p; }
  // Newest position; all -1 without a path.
  cv::Rect_<float> getPose() const;
  float getScore() const { return score; }
  virtual void Show(cv::Mat& image) = 0;
  virtual void clear() = 0;
  std::vector<cv::Point> getChassis(float& degree) const {
    degree = chassis_degree;
    return chassis;
  }
  virtual void updateImpl(int frn) = 0;

  static uint64_t getNewUnionId();

  double colour[4];
  float score = 0;
  int32_t state = 1;  // 0 not updated, 1 updated, 2 ended
  uint64_t union_id;
  OBJECT_TYPE type;
  std::vector<cv::Point> chassis;
  float chassis_degree = 0;
  bool updated = false;
  std::shared_ptr<ObjectPath> path;
  std::vector<RtPropResult> props;
  int32_t frn = -1;  // frame of the last refresh by the track graph

 protected:
  void ShowPathBox(cv::Mat& image) const;
};

class CarObj : public ObjBase {
 public:
  explicit CarObj(OBJECT_TYPE t = OBJECT_CAR) : ObjBase(t) {}
  void Show(cv::Mat& image) override;
  void clear() override;
  void updateImpl(int frn) override;
  void getPlateProp(PlateProp& out) const { out = plates.front(); }
  uint32_t FilterPlateBaseOnType(uint32_t mask, bool drop_non_motor, int unused);

  std::vector<PlateProp> plates;
  std::shared_ptr<Frame> frame0, frame1;
  RegistProp path_prop = unknow_prop;
};

class NPObj : public ObjBase {
 public:
  explicit NPObj(OBJECT_TYPE t = OBJECT_PERSON) : ObjBase(t) {}
  void Show(cv::Mat& image) override;
  void clear() override;
  void updateImpl(int) override {}
};

// Bit of a plate type in a type mask.
uint32_t PlateTypeBit(int type);

float LcsOfPlate(const PlateLicense& a, const PlateLicense& b);
bool isTheSamePlate(const PlateLicense& a, const PlateLicense& b, int tolerance, float& lcs);
bool isTheSamePlate_old_fashion(const PlateLicense& a, const PlateLicense& b, int tolerance, bool skip_first);
bool isTheSamePlate(const PlateCore& a, const PlateCore& b, int tolerance, float& lcs);
bool is_same_chaiss(const std::shared_ptr<PBase>& a, const std::shared_ptr<PBase>& b);

struct sort_elem {
  float similarity;
  float distance;
  int32_t frame_gap;
  int32_t index;
  int32_t height;
};

// The node of the list that best continues target, or empty for an empty list.
std::shared_ptr<PBase> sort_relationships(const std::vector<std::shared_ptr<PBase>>& nodes,
                                          const std::shared_ptr<PBase>& target);

Json::Value PlateProp2Json(int unused, const PlateProp& p);
Json::Value PlateProp2Json(int unused, const PlateProp& p, const std::vector<PlateProp>& unused_list);
Json::Value RegistProps2Json(int id, int unused, const std::vector<RtPropResult>& props,
                             const std::vector<PlateProp>& plates, const std::vector<PlateProp>& extra_plates,
                             int is_real, bool is_danger, unsigned type_mask, int switch_0_police, int switch_6_to_5,
                             const int plate_order[3], int direction, int src_width, int src_height, int dst_width,
                             int dst_height);
uint32_t CvtLisenceType(const std::vector<RtPropResult>& props, const std::vector<PlateProp>& plates,
                        bool check_non_vehicle, int count);

// Build date and hour of the library, "YYYYMMDDHH".
std::string getTempAlgVersion();

// Orders used by the sorts above, as strict weak orderings (see track_core.cpp).
bool PlatePropResultBefore(const PlateProp& a, const PlateProp& b);

}  // namespace qvas
