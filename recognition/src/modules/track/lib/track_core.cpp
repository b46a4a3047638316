#include "track/lib/track_core.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "perception/base/lib/qvpr_common/LicenseCharSystem.h"
#include "common/geometry/geometry.h"
#include "common/timing/debug_log_printer.h"
#include "track/lib/track_sort.h"

namespace qvas {

namespace {

int ReadInt(const Json::Value& v, const char* key, int def) {
  if (!v.isObject() || !v.isMember(key)) return def;
  const Json::Value& m = v[key];
  return m.isInt() ? m.asInt() : def;
}

unsigned long long ReadUInt64(const Json::Value& v, const char* key, unsigned long long def) {
  if (!v.isObject() || !v.isMember(key)) return def;
  const Json::Value& m = v[key];
  return m.isUInt64() ? m.asUInt64() : def;
}

std::string ReadString(const Json::Value& v, const char* key) {
  if (!v.isObject() || !v.isMember(key)) return std::string();
  const Json::Value& m = v[key];
  return m.isString() ? m.asString() : std::string();
}

void CopyText(char* dst, size_t size, const std::string& s) {
  std::memset(dst, 0, size);
  std::memcpy(dst, s.data(), std::min(s.size(), size - 1));
}

std::vector<CvPoint> ToCv(const std::vector<cv::Point>& p) {
  std::vector<CvPoint> out;
  out.reserve(p.size());
  for (const auto& q : p) out.push_back(cvPoint(q.x, q.y));
  return out;
}

// Scales a frame coordinate into the JPEG; 0 when the source size is 0.
int Scale(int v, int dst, int src) {
  if (src == 0) return 0;
  return static_cast<int>(static_cast<int64_t>(v) * dst / src);
}

constexpr float kChassisSameRatio = 0.4f;
constexpr float kChassisNearRatio = 0.15f;
constexpr float kChassisNearDegree = 45.0f;
constexpr float kSimilarityEpsilon = 1e-6f;
constexpr int kRelatedFrnGap = 3;

}  // namespace

// ---- detection node JSON ----

Json::Value PBase::ToJson() const {
  Json::Value v(Json::objectValue);
  v["type"] = static_cast<int>(type);
  v["conf"] = static_cast<int>(conf);
  v["ts"] = Json::UInt64(ts);
  Json::Value p(Json::objectValue);
  p["x"] = pos.x;
  p["y"] = pos.y;
  p["width"] = pos.width;
  p["height"] = pos.height;
  v["pos"] = p;
  v["car_type"] = car_type;
  v["is_real"] = static_cast<int>(is_real);
  if (plate) {
    Json::Value pl(Json::objectValue);
    pl["str"] = plate->str;
    Json::Value lic(Json::objectValue);
    lic["nChar"] = plate->license.length;
    lic["score"] = static_cast<int>(plate->license.confidence);
    lic["str"] = std::string(plate->license.text, strnlen(plate->license.text, sizeof(plate->license.text)));
    Json::Value codes(Json::arrayValue);
    const int n = std::min(std::max(plate->license.length, 0), kPlateMaxChars);
    for (int i = 0; i < n; ++i) {
      const _CharacterCode& c = plate->license.chars[i];
      Json::Value e(Json::objectValue);
      e["idx"] = c.code;
      e["score"] = static_cast<int>(c.confidence);
      e["code"] = std::string(c.text, strnlen(c.text, sizeof(c.text)));
      codes.append(e);
    }
    lic["charcode"] = codes;
    pl["lisence"] = lic;
    pl["type"] = plate->type;
    pl["color"] = static_cast<int>(plate->color);
    pl["ext_type"] = static_cast<int>(plate->ext_type);
    pl["score"] = static_cast<int>(plate->score);
    pl["is_real"] = static_cast<int>(plate->is_real);
    pl["is_danger"] = static_cast<int>(plate->is_danger);
    pl["cls"] = static_cast<unsigned>(plate->cls);
    v["plate"] = pl;
  }
  Json::Value ch(Json::arrayValue);
  for (const auto& q : chassis) {
    Json::Value e(Json::objectValue);
    e["x"] = q.x;
    e["y"] = q.y;
    ch.append(e);
  }
  v["chassis"] = ch;
  v["id"] = id;
  v["frn"] = frn;
  return v;
}

std::shared_ptr<PBase> PBase::CreatePBaseFromJson(const Json::Value& v) {
  auto n = std::make_shared<PBase>();
  n->type = static_cast<RegistProp>(ReadInt(v, "type", 0));
  n->conf = static_cast<uint8_t>(ReadInt(v, "conf", -1));
  n->ts = ReadUInt64(v, "ts", 0);
  const bool has_pos = v.isObject() && v.isMember("pos");
  n->pos.x = has_pos ? 1 : 0;
  if (has_pos) {
    const Json::Value& p = v["pos"];
    n->pos = cv::Rect(ReadInt(p, "x", -1), ReadInt(p, "y", -1), ReadInt(p, "width", -1), ReadInt(p, "height", -1));
  }
  n->car_type = ReadInt(v, "car_type", -1);
  n->is_real = static_cast<uint8_t>(ReadInt(v, "is_real", -1));
  if (v.isObject() && v.isMember("plate") && v["plate"].isObject()) {
    const Json::Value& pl = v["plate"];
    auto core = std::make_shared<PlateCore>();
    core->str = ReadString(pl, "str");
    if (pl.isMember("lisence") && pl["lisence"].isObject()) {
      const Json::Value& lic = pl["lisence"];
      int nchar = ReadInt(lic, "nChar", 0);
      nchar = std::min(std::max(nchar, 0), kPlateMaxChars);
      core->license.length = nchar;
      core->license.confidence = static_cast<uint8_t>(ReadInt(lic, "score", 0));
      CopyText(core->license.text, sizeof(core->license.text), ReadString(lic, "str"));
      if (lic.isMember("charcode") && lic["charcode"].isArray()) {
        const Json::Value& codes = lic["charcode"];
        for (int i = 0; i < nchar; ++i) {
          _CharacterCode& c = core->license.chars[i];
          const Json::Value e = Json::ArrayIndex(i) < codes.size() ? codes[Json::ArrayIndex(i)] : Json::Value();
          c.code = ReadInt(e, "idx", 0);
          c.confidence = static_cast<uint8_t>(ReadInt(e, "score", 0));
          CopyText(c.text, sizeof(c.text), ReadString(e, "code"));
        }
      }
    }
    core->type = ReadInt(pl, "type", -1);
    core->color = static_cast<uint8_t>(ReadInt(pl, "color", -1));
    core->ext_type = static_cast<uint8_t>(ReadInt(pl, "ext_type", -1));
    n->plate = core;
  }
  if (v.isObject() && v.isMember("chassis") && v["chassis"].isArray()) {
    for (const auto& e : v["chassis"]) n->chassis.emplace_back(ReadInt(e, "x", 0), ReadInt(e, "y", 0));
  }
  n->id = ReadInt(v, "id", -1);
  n->frn = ReadInt(v, "frn", -1);
  return n;
}

// ---- paths ----

bool ObjectPath::appendPosition(const ObjectPostion& p) {
  positions.push_back(p);
  if (positions.size() > kObjectPathMax) positions.pop_front();
  return true;
}

bool ObjectPath::getPathDuration(unsigned long long& out) const {
  out = positions.empty() ? 0 : positions.back().ts_end - positions.front().ts_begin;
  return true;
}

bool ObjectPath::getPathRearTimeStamp(unsigned long long& out) const {
  if (positions.empty()) return false;
  out = positions.back().ts_end;
  return true;
}

bool MergePath(const std::shared_ptr<ObjectPath>& a, const std::shared_ptr<ObjectPath>& b) {
  if (!a || !b) return false;
  std::list<ObjectPostion> out;
  auto ia = a->positions.begin();
  auto ib = b->positions.begin();
  while (ia != a->positions.end() && ib != b->positions.end()) {
    if (ia->frn == ib->frn) {
      ObjectPostion p;
      p.rect = OuterRect(ia->rect, ib->rect);
      p.ts_begin = std::min(ia->ts_begin, ib->ts_begin);
      p.ts_end = std::max(ia->ts_end, ib->ts_end);
      p.frn = ia->frn;
      p.points = ia->points;
      out.push_back(p);
      ++ia;
      ++ib;
    } else if (ia->frn > ib->frn) {
      out.push_back(*ia++);
    } else {
      out.push_back(*ib++);
    }
  }
  for (; ia != a->positions.end(); ++ia) out.push_back(*ia);
  for (; ib != b->positions.end(); ++ib) out.push_back(*ib);
  a->positions = std::move(out);
  return true;
}

// ---- plate records and objects ----

PlateProp::PlateProp() { std::memset(ext_text, 0, sizeof(ext_text)); }

namespace {
std::atomic<uint64_t> g_union_id{0};  // only the execution thread counts; atomic costs nothing here
}

uint64_t ObjBase::getNewUnionId() { return ++g_union_id; }

ObjBase::ObjBase(OBJECT_TYPE t) : union_id(getNewUnionId()), type(t) {
  colour[0] = rand() % 255;
  colour[1] = rand() % 255;
  colour[2] = rand() % 255;
  colour[3] = 0;
}

cv::Rect_<float> ObjBase::getPose() const {
  if (!path || path->positions.empty()) return cv::Rect_<float>(-1, -1, -1, -1);
  return path->positions.front().rect;
}

void ObjBase::ShowPathBox(cv::Mat& image) const {
  const cv::Rect_<float>& r = path->positions.front().rect;
  const cv::Scalar c = state == 0 ? cv::Scalar(128, 128, 128) : state == 1 ? cv::Scalar(255, 255, 255)
                                                                            : cv::Scalar(0, 0, 0);
  cv::rectangle(image,
                cv::Rect(static_cast<int>(r.x * static_cast<float>(image.cols)),
                         static_cast<int>(r.y * static_cast<float>(image.rows)),
                         static_cast<int>(r.width * static_cast<float>(image.cols)),
                         static_cast<int>(r.height * static_cast<float>(image.rows))),
                c, 2);
}

void CarObj::Show(cv::Mat& image) {
  if (!path || path->positions.empty() || image.empty()) return;
  ShowPathBox(image);
  const cv::Scalar c(colour[0], colour[1], colour[2]);
  if (!chassis.empty()) cv::polylines(image, std::vector<std::vector<cv::Point>>{chassis}, true, c, 1);
  for (const auto& p : props) cv::rectangle(image, p.rect, c, 1);
  std::string text = std::to_string(union_id) + "|";
  for (const auto& p : plates) text += p.license + "_";
  const cv::Rect_<float>& r = path->positions.front().rect;
  cv::putText(image, text,
              cv::Point(static_cast<int>(r.x * static_cast<float>(image.cols)),
                        static_cast<int>(r.y * static_cast<float>(image.rows))),
              cv::FONT_HERSHEY_SIMPLEX, 0.5, c, 1);
}

void CarObj::clear() {
  chassis.clear();
  props.clear();
  plates.clear();
  frame0.reset();
  frame1.reset();
}

void CarObj::updateImpl(int frame) {
  if (!plates.empty()) {
    updated = std::any_of(plates.begin(), plates.end(), [](const PlateProp& p) { return p.state == 2; });
  } else {
    updated = std::any_of(props.begin(), props.end(), [frame](const RtPropResult& p) { return p.frn == frame; });
  }
}

uint32_t CarObj::FilterPlateBaseOnType(uint32_t mask, bool drop_non_motor, int) {
  bool head = false, body = false;
  for (const auto& p : props) {
    if (p.flag) continue;
    if (p.cls == car_head) head = true;
    if (p.cls == car_body) body = true;
  }
  if (plates.empty()) return head && body ? kNoPlateHeadBodyMask : 0;
  uint32_t result = 0;
  std::vector<PlateProp> kept;
  for (const auto& p : plates) {
    if (drop_non_motor && p.cls == kPlateClsNonMotor) continue;
    const uint32_t bit = PlateTypeBit(p.plate_type);
    result |= bit;
    if (bit & mask) kept.push_back(p);
  }
  plates = std::move(kept);
  return result;
}

void NPObj::Show(cv::Mat& image) {
  if (!path || path->positions.empty() || image.empty()) return;
  ShowPathBox(image);
  const cv::Scalar c(colour[0], colour[1], colour[2]);
  const cv::Rect_<float>& r = path->positions.front().rect;
  cv::putText(image, std::to_string(union_id),
              cv::Point(static_cast<int>(r.x * static_cast<float>(image.cols)),
                        static_cast<int>(r.y * static_cast<float>(image.rows))),
              cv::FONT_HERSHEY_SIMPLEX, 0.5, c, 1);
  for (const auto& p : path->positions)
    cv::circle(image,
               cv::Point(static_cast<int>((p.rect.x + p.rect.width / 2) * static_cast<float>(image.cols)),
                         static_cast<int>((p.rect.y + p.rect.height / 2) * static_cast<float>(image.rows))),
               2, c, -1);
}

void NPObj::clear() {
  chassis.clear();
  props.clear();
}

uint32_t PlateTypeBit(int t) {
  if (t >= 0 && t <= 31) return 1u << t;
  if (t >= 32 && t <= 35) return 0x4000000u;
  if (t >= 36) return 0x80u;
  return 0;  // a negative type has no bit
}

uint32_t CvtLisenceType(const std::vector<RtPropResult>& props, const std::vector<PlateProp>& plates,
                        bool check_non_vehicle, int count) {
  bool vehicle = false, body = false, non_vehicle_sign = false;
  for (const auto& p : props) {
    if (p.cls == car_head || p.cls == car_tail) vehicle = true;
    if (p.cls == car_body) body = true;
    if (p.cls == non_vehicle) non_vehicle_sign = true;
  }
  if (plates.empty()) return vehicle && body ? kNoPlateHeadBodyMask : 0;
  uint32_t mask = 0;
  const size_t n = count < 0 ? plates.size() : std::min(plates.size(), static_cast<size_t>(count));
  for (size_t i = 0; i < n; ++i) mask |= PlateTypeBit(plates[i].plate_type);
  for (const auto& p : plates)
    if (p.cls == kPlateClsNonMotor) non_vehicle_sign = true;
  if (check_non_vehicle && !vehicle && non_vehicle_sign && !body) mask = 0;
  return mask;
}

// ---- plate comparisons ----

float LcsOfPlate(const PlateLicense& a, const PlateLicense& b) {
  if (a.length < 1 || b.length < 1) return 1.1754944e-38f;
  const int na = std::min(a.length, kPlateMaxChars), nb = std::min(b.length, kPlateMaxChars);
  float L[kPlateMaxChars + 1][kPlateMaxChars + 1] = {};
  for (int i = 1; i <= na; ++i)
    for (int j = 1; j <= nb; ++j) {
      const float s = GetCharDis(a.chars[i - 1].code, b.chars[j - 1].code);
      L[i][j] = std::max({L[i - 1][j], L[i][j - 1], L[i - 1][j - 1] + s});
    }
  return L[na][nb];
}

bool isTheSamePlate(const PlateLicense& a, const PlateLicense& b, int tolerance, float& lcs) {
  lcs = LcsOfPlate(a, b);
  // An empty reading matches nothing: min(length) would be 0 and any LCS would pass.
  if (a.length < 1 || b.length < 1) return false;
  return lcs >= static_cast<float>(std::min(a.length, b.length) - tolerance);
}

bool isTheSamePlate_old_fashion(const PlateLicense& a, const PlateLicense& b, int tolerance, bool skip_first) {
  if (a.length == 0 || b.length == 0) return false;
  const int start = skip_first && a.chars[0].code < 0 ? 1 : 0;
  const int n = std::min({a.length, b.length, kPlateMaxChars});
  int count = 0;
  for (int i = start; i < n; ++i)
    if (a.chars[i].code == b.chars[i].code) ++count;
  return tolerance + count + start >= std::max(a.length, b.length);
}

bool isTheSamePlate(const PlateCore& a, const PlateCore& b, int tolerance, float& lcs) {
  if (a.type == kPlateTypeLcs && b.type == kPlateTypeLcs) return isTheSamePlate(a.license, b.license, tolerance, lcs);
  return isTheSamePlate_old_fashion(a.license, b.license, tolerance, true);
}

bool is_same_chaiss(const std::shared_ptr<PBase>& a, const std::shared_ptr<PBase>& b) {
  if (!a || !b || a->chassis.empty() || b->chassis.empty()) return false;
  const float A = static_cast<float>(cal_poly_area(a->chassis));
  const float B = static_cast<float>(cal_poly_area(b->chassis));
  const float I = poly_area_intersection(a->chassis, b->chassis);
  const float D = calc_chassis_diff_degree(ToCv(a->chassis), ToCv(b->chassis));
  const float r = I / (A + B - I);
  // Compared as the single-precision ratio it is: a ratio of exactly 0.4 is not "more than 0.4".
  return r > kChassisSameRatio || (D < kChassisNearDegree && r > kChassisNearRatio);
}

std::shared_ptr<PBase> sort_relationships(const std::vector<std::shared_ptr<PBase>>& nodes,
                                          const std::shared_ptr<PBase>& target) {
  if (nodes.empty() || !target) return nullptr;
  if (target->type != car_plate) {
    std::shared_ptr<PBase> best;
    float best_iou = -1;
    for (const auto& n : nodes) {
      if (!n) continue;
      const float iou = RectIOU(n->pos, target->pos);
      if (iou > best_iou) {
        best_iou = iou;
        best = n;
      }
    }
    return best;
  }
  std::vector<sort_elem> elems;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const auto& n = nodes[i];
    if (!n) continue;
    sort_elem e{};
    float lcs = 0;
    // A node or target without a reading counts as a different plate instead of failing.
    e.similarity = n->plate && target->plate && isTheSamePlate(*n->plate, *target->plate, 0, lcs) ? 1.0f : 0.0f;
    e.distance = std::fabs(static_cast<float>(2 * n->pos.x + n->pos.width) -
                           static_cast<float>(2 * target->pos.x + target->pos.width)) +
                 std::fabs(static_cast<float>(2 * n->pos.y + n->pos.height) -
                           static_cast<float>(2 * target->pos.y + target->pos.height));
    e.frame_gap = target->frn - n->frn;
    e.index = static_cast<int32_t>(i);
    e.height = n->pos.height;
    elems.push_back(e);
  }
  if (elems.empty()) return nullptr;
  StableInsertionSort(elems, [](const sort_elem& a, const sort_elem& b) {
    if (std::fabs(a.similarity - b.similarity) >= kSimilarityEpsilon) return a.similarity > b.similarity;
    if (a.frame_gap != b.frame_gap) return a.frame_gap < b.frame_gap;
    return a.distance < b.distance;
  });
  return nodes[static_cast<size_t>(elems.front().index)];
}

// ---- result JSON ----

Json::Value PlateProp2Json(int, const PlateProp& p) {
  Json::Value out(Json::objectValue);
  Json::Value e(Json::objectValue);
  e["color"] = static_cast<int>(p.color);
  e["license"] = p.license;
  e["plate_type"] = p.plate_type == kPlateTypeLcs ? p.ext_type + 31 : p.plate_type;
  e["ext_type"] = static_cast<int>(p.ext_type);
  e["plate_width"] = p.rect.width;
  e["confidence"] = p.confidence;
  e["left"] = p.rect.x;
  e["top"] = p.rect.y;
  e["right"] = p.rect.x + p.rect.width - 1;
  e["bottom"] = p.rect.y + p.rect.height - 1;
  out["plate_prop"].append(e);
  return out;
}

Json::Value PlateProp2Json(int i, const PlateProp& p, const std::vector<PlateProp>&) { return PlateProp2Json(i, p); }

bool PlatePropResultBefore(const PlateProp& a, const PlateProp& b) {
  if (std::abs(a.latest_frn - b.latest_frn) > kRelatedFrnGap) return a.latest_frn > b.latest_frn;
  if (a.plate_type != b.plate_type) return a.plate_type < b.plate_type;
  return a.ext_type < b.ext_type;
}

namespace {
bool IsKind1(int t) { return t == 32 || t == 33; }
bool IsKind2(int t) { return t == 34 || t == 35; }
}  // namespace

Json::Value RegistProps2Json(int id, int, const std::vector<RtPropResult>& props, const std::vector<PlateProp>& plates_in,
                             const std::vector<PlateProp>&, int is_real, bool is_danger, unsigned type_mask,
                             int switch_0_police, int switch_6_to_5, const int plate_order[3], int direction,
                             int src_width, int src_height, int dst_width, int dst_height) {
  std::vector<PlateProp> plates = plates_in;
  // Near frame numbers make this order intransitive; an insertion sort stays defined for it.
  StableInsertionSort(plates, PlatePropResultBefore);

  std::vector<int> kinds;
  for (int i = 0; i < 3 && plate_order; ++i) {
    const int k = plate_order[i];
    bool present = false;
    for (const auto& p : plates) {
      if (k == 1 ? IsKind1(p.plate_type) : k == 2 ? IsKind2(p.plate_type)
                                                 : !(p.plate_type >= 32 && p.plate_type <= 35))
        present = true;
    }
    if (present) kinds.push_back(k);
  }
  for (size_t j = 0; j < kinds.size(); ++j) {
    const int k = kinds[j];
    if (k != 1 && k != 2) continue;
    // The taken list can be longer than the plate list: such positions have nothing to swap.
    if (j >= plates.size()) continue;
    for (size_t q = 0; q < plates.size(); ++q)
      if (k == 1 ? IsKind1(plates[q].plate_type) : IsKind2(plates[q].plate_type)) std::swap(plates[q], plates[j]);
  }

  Json::Value out(Json::objectValue);
  Json::Value list(Json::arrayValue);
  for (const auto& p : plates) {
    Json::Value e(Json::objectValue);
    e["color"] = (switch_6_to_5 == 1 && p.color == 6) ? 5 : static_cast<int>(p.color);
    e["is_real"] = is_real;
    e["is_danger"] = is_danger ? 1 : 0;
    e["plate_type"] = p.plate_type < 36 ? p.plate_type : 7;
    e["ext_type"] = static_cast<int>(p.ext_type);
    std::string text = p.license;
    if ((p.plate_type == 2 || p.plate_type == 5) && switch_0_police == 1 && text.size() > 3 && text[3] == '0')
      text[3] = 'O';
    e["license"] = text;
    e["plate_width"] = p.rect.width;
    e["confidence"] = p.confidence;
    e["left"] = Scale(p.rect.x, dst_width, src_width);
    e["top"] = Scale(p.rect.y, dst_height, src_height);
    e["right"] = Scale(p.rect.x + p.rect.width - 1, dst_width, src_width);
    e["bottom"] = Scale(p.rect.y + p.rect.height - 1, dst_height, src_height);
    list.append(e);
  }
  for (const auto& p : props) {
    Json::Value e(Json::objectValue);
    e["left"] = Scale(p.rect.x, dst_width, src_width);
    e["top"] = Scale(p.rect.y, dst_height, src_height);
    e["right"] = Scale(p.rect.x + p.rect.width - 1, dst_width, src_width);
    e["bottom"] = Scale(p.rect.y + p.rect.height - 1, dst_height, src_height);
    out[RegistPropName(p.cls)] = e;
  }
  if (type_mask & kNoPlateHeadBodyMask) {
    Json::Value e(Json::objectValue);
    e["is_real"] = -1;
    e["is_danger"] = 0;
    e["color"] = 0;
    e["license"] = "";
    e["plate_type"] = 31;
    e["ext_type"] = 0;
    e["plate_width"] = 0;
    e["confidence"] = 0;
    e["left"] = 0;
    e["top"] = 0;
    e["right"] = Scale(-1, dst_width, src_width);
    e["bottom"] = Scale(-1, dst_height, src_height);
    list.append(e);
  }
  out["plate_prop"] = list;
  out["move_direction"] = direction == 1 ? 4 : direction == 2 ? 3 : 0;
  out["id"] = id;
  return out;
}

std::string getTempAlgVersion() {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* date = __DATE__;  // "Mmm dd yyyy"
  const char* time = __TIME__;  // "hh:mm:ss"
  int month = -1;
  for (int i = 0; i < 12; ++i)
    if (std::strncmp(date, kMonths[i], 3) == 0) month = i + 1;
  if (month < 0) ALG_ERROR("Convert mounth_str failed");
  char out[32];
  std::snprintf(out, sizeof(out), "%04d%02d%02d%02d", std::atoi(date + 7), month, std::atoi(date + 4),
                std::atoi(time));
  return out;
}

}  // namespace qvas
