#include "track_scene.h"

#include <json/reader.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "perception/base/lib/qvpr_common/LicenseCharSystem.h"

namespace track_testing {

namespace {

bool Fail(std::string& error, const std::string& why) {
  error = why;
  return false;
}

bool ReadIntIn(const Json::Value& v, const char* key, int lo, int hi, int& out, std::string& error) {
  if (!v.isMember(key)) return true;
  const Json::Value& m = v[key];
  if (!m.isInt() || m.asInt() < lo || m.asInt() > hi) return Fail(error, std::string("bad \"") + key + "\"");
  out = m.asInt();
  return true;
}

bool ReadIntArray(const Json::Value& v, size_t n, int lo, int hi, int* out, std::string& error, const char* what) {
  if (!v.isArray() || v.size() != n) return Fail(error, std::string("bad ") + what);
  for (Json::ArrayIndex i = 0; i < n; ++i) {
    if (!v[i].isInt() || v[i].asInt() < lo || v[i].asInt() > hi) return Fail(error, std::string("bad ") + what);
    out[i] = v[i].asInt();
  }
  return true;
}

bool ParseClass(const Json::Value& v, qvas::RegistProp& out, std::string& error) {
  if (!v.isString()) return Fail(error, "bad \"class\"");
  for (int i = 0; i < qvas::kRegistPropCount; ++i)
    if (qvas::regist_prop_names[static_cast<size_t>(i)] == v.asString()) {
      out = static_cast<qvas::RegistProp>(i);
      return true;
    }
  return Fail(error, "unknown class " + v.asString());
}

bool ParsePlateText(const Json::Value& v, std::string& out, std::string& error) {
  if (!v.isString() || v.asString().size() > kSceneMaxPlateChars) return Fail(error, "bad plate text");
  for (char c : v.asString())
    if (CharCode(c) < 0) return Fail(error, "plate text outside 0-9 A-Z");
  out = v.asString();
  return true;
}

bool ParseObject(const Json::Value& v, Annotation& a, std::string& error) {
  if (!v.isObject()) return Fail(error, "object is not a JSON object");
  if (!ParseClass(v["class"], a.cls, error)) return false;
  int box[4];
  if (!ReadIntArray(v["box"], 4, -kSceneMaxSide, kSceneMaxSide, box, error, "\"box\"")) return false;
  a.box = cv::Rect(box[0], box[1], box[2], box[3]);
  if (v.isMember("text") && !ParsePlateText(v["text"], a.text, error)) return false;
  if (!ReadIntIn(v, "real", 0, 1, a.real, error) || !ReadIntIn(v, "score", 0, 127, a.score, error) ||
      !ReadIntIn(v, "plate_type", 0, 255, a.plate_type, error) || !ReadIntIn(v, "color", 0, 255, a.color, error))
    return false;
  if (v.isMember("chassis")) {
    const Json::Value& ch = v["chassis"];
    if (!ch.isArray() || ch.size() > 4) return Fail(error, "bad \"chassis\"");
    for (const auto& p : ch) {
      int xy[2];
      if (!ReadIntArray(p, 2, -kSceneMaxSide, kSceneMaxSide, xy, error, "chassis point")) return false;
      a.chassis.emplace_back(xy[0], xy[1]);
    }
  }
  return true;
}

// One vehicle on its way points: body, head (lower half) and plate (inside the head).
bool ExpandVehicle(const Json::Value& v, TrackScene& scene, std::string& error) {
  if (!v.isObject()) return Fail(error, "vehicle is not a JSON object");
  std::string plate;
  if (v.isMember("plate") && !ParsePlateText(v["plate"], plate, error)) return false;
  int size[2];
  if (!ReadIntArray(v["size"], 2, 8, kSceneMaxSide, size, error, "\"size\"")) return false;
  const Json::Value& path = v["path"];
  if (!path.isArray() || path.size() < 1 || path.size() > static_cast<Json::ArrayIndex>(kSceneMaxFrames))
    return Fail(error, "bad \"path\"");
  std::vector<std::array<int, 3>> pts;
  for (const auto& p : path) {
    int w[3];
    if (!ReadIntArray(p, 3, -kSceneMaxSide, kSceneMaxSide, w, error, "way point")) return false;
    if (w[0] < 1 || w[0] > static_cast<int>(scene.frames.size())) return Fail(error, "way point frame out of range");
    if (!pts.empty() && w[0] <= pts.back()[0]) return Fail(error, "way points must go forward");
    pts.push_back({w[0], w[1], w[2]});
  }
  std::map<int, std::string> misread;
  if (v.isMember("misread")) {
    if (!v["misread"].isObject()) return Fail(error, "bad \"misread\"");
    for (const auto& key : v["misread"].getMemberNames()) {
      char* end = nullptr;
      const long f = std::strtol(key.c_str(), &end, 10);
      if (key.empty() || *end || f < 1 || f > kSceneMaxFrames) return Fail(error, "bad misread frame");
      std::string t;
      if (!ParsePlateText(v["misread"][key], t, error)) return false;
      misread[static_cast<int>(f)] = t;
    }
  }
  std::vector<int> hidden;
  if (v.isMember("hidden")) {
    if (!v["hidden"].isArray()) return Fail(error, "bad \"hidden\"");
    for (const auto& h : v["hidden"]) {
      if (!h.isInt()) return Fail(error, "bad \"hidden\"");
      hidden.push_back(h.asInt());
    }
  }
  int plate_hidden_from = kSceneMaxFrames + 1;
  if (!ReadIntIn(v, "plate_hidden_from", 1, kSceneMaxFrames + 1, plate_hidden_from, error)) return false;
  const int w = size[0], h = size[1];
  for (size_t k = 0; k < pts.size(); ++k) {
    const auto& a = pts[k];
    const auto& b = k + 1 < pts.size() ? pts[k + 1] : pts[k];
    const int last = k + 1 < pts.size() ? b[0] - 1 : a[0];
    for (int f = a[0]; f <= last; ++f) {
      if (std::find(hidden.begin(), hidden.end(), f) != hidden.end()) continue;
      const int span = b[0] - a[0];
      const int x = span ? a[1] + (b[1] - a[1]) * (f - a[0]) / span : a[1];
      const int y = span ? a[2] + (b[2] - a[2]) * (f - a[0]) / span : a[2];
      auto& objs = scene.frames[static_cast<size_t>(f - 1)].objects;
      if (objs.size() + 3 > static_cast<size_t>(kSceneMaxObjectsPerFrame)) return Fail(error, "too many objects");
      Annotation body;
      body.cls = qvas::car_body;
      body.box = cv::Rect(x, y, w, h);
      Annotation head;
      head.cls = qvas::car_head;
      head.box = cv::Rect(x + w / 8, y + h / 2, w * 3 / 4, h / 2);
      objs.push_back(body);
      objs.push_back(head);
      if (!plate.empty() && f < plate_hidden_from) {
        Annotation p;
        p.cls = qvas::car_plate;
        p.box = cv::Rect(x + w * 2 / 5, y + h * 4 / 5, w / 5, h / 12);
        auto it = misread.find(f);
        p.text = it == misread.end() ? plate : it->second;
        objs.push_back(p);
      }
    }
  }
  return true;
}

}  // namespace

int CharCode(char c) {
  static const int inited = InitCharacterSystemDefault();
  (void)inited;
  if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return -1;
  return qvCharType(std::string(1, c)).code;
}

bool ParseTrackScene(const std::string& text, TrackScene& scene, std::string& error) {
  scene = TrackScene();
  if (text.size() > kSceneMaxBytes) return Fail(error, "scene too large");
  Json::CharReaderBuilder b;
  Json::CharReaderBuilder::strictMode(&b.settings_);
  b.settings_["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  Json::Value root;
  std::string errs;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errs)) return Fail(error, "bad JSON: " + errs);
  } catch (const std::exception& e) {  // the reader throws past its nesting limit
    return Fail(error, std::string("bad JSON: ") + e.what());
  }
  if (!root.isObject()) return Fail(error, "scene is not a JSON object");
  if (!ReadIntIn(root, "width", 16, kSceneMaxSide, scene.width, error) ||
      !ReadIntIn(root, "height", 16, kSceneMaxSide, scene.height, error))
    return false;
  if (root.isMember("mode_mask")) {
    if (!root["mode_mask"].isInt()) return Fail(error, "bad \"mode_mask\"");
    scene.mode_mask = root["mode_mask"].asInt();
  }
  int count = 0;
  if (!ReadIntIn(root, "frame_count", 0, kSceneMaxFrames, count, error)) return false;
  const Json::Value& frames = root["frames"];
  if (!frames.isNull() && !frames.isArray()) return Fail(error, "bad \"frames\"");
  if (frames.isArray() && frames.size() > static_cast<Json::ArrayIndex>(kSceneMaxFrames))
    return Fail(error, "too many frames");
  const int n = std::max(count, frames.isArray() ? static_cast<int>(frames.size()) : 0);
  scene.frames.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) scene.frames[static_cast<size_t>(i)].pts = 40000ull * static_cast<uint64_t>(i + 1);
  if (frames.isArray()) {
    for (Json::ArrayIndex i = 0; i < frames.size(); ++i) {
      const Json::Value& f = frames[i];
      if (!f.isObject()) return Fail(error, "frame is not a JSON object");
      SceneFrame& sf = scene.frames[i];
      if (f.isMember("pts")) {
        if (!f["pts"].isUInt64()) return Fail(error, "bad \"pts\"");
        sf.pts = f["pts"].asUInt64();
      }
      const Json::Value& objs = f["objects"];
      if (!objs.isNull() && !objs.isArray()) return Fail(error, "bad \"objects\"");
      if (objs.size() > static_cast<Json::ArrayIndex>(kSceneMaxObjectsPerFrame)) return Fail(error, "too many objects");
      for (const auto& o : objs) {
        Annotation a;
        if (!ParseObject(o, a, error)) return false;
        sf.objects.push_back(a);
      }
    }
  }
  const Json::Value& vehicles = root["vehicles"];
  if (!vehicles.isNull()) {
    if (!vehicles.isArray() || vehicles.size() > static_cast<Json::ArrayIndex>(kSceneMaxVehicles))
      return Fail(error, "bad \"vehicles\"");
    for (const auto& v : vehicles)
      if (!ExpandVehicle(v, scene, error)) return false;
  }
  std::map<uint64_t, int> seen;
  for (const auto& f : scene.frames)
    if (seen[f.pts]++) return Fail(error, "two frames with one pts");
  return true;
}

std::shared_ptr<qvas::PlateCore> FakeReadPlate(const Annotation& a) {
  auto core = std::make_shared<qvas::PlateCore>();
  _CharacterCode codes[kPlateMaxChars];
  const size_t n = std::min(a.text.size(), static_cast<size_t>(kPlateMaxChars));
  for (size_t i = 0; i < n; ++i) {
    codes[i].code = CharCode(a.text[i]);
    std::memset(codes[i].text, 0, sizeof(codes[i].text));
    codes[i].confidence = static_cast<uint8_t>(a.score);
  }
  core->license = qvPlateLicense(codes, static_cast<int>(n));
  core->str = a.text;
  core->type = a.plate_type;
  core->color = static_cast<uint8_t>(a.color);
  core->score = static_cast<uint8_t>(a.score);
  core->is_real = static_cast<uint8_t>(a.real);
  return core;
}

FakeDetector::FakeDetector(const TrackScene& scene) {
  for (const auto& f : scene.frames) by_pts_[f.pts] = &f;
}

std::vector<std::shared_ptr<qvas::PBase>> FakeDetector::Detect(uint64_t pts, int frame_number) const {
  std::vector<std::shared_ptr<qvas::PBase>> out;
  auto it = by_pts_.find(pts);
  if (it == by_pts_.end()) return out;
  for (const auto& a : it->second->objects) {
    auto n = std::make_shared<qvas::PBase>(a.cls, pts, a.box, frame_number);
    n->conf = 90;
    n->chassis = a.chassis;
    if (a.cls == qvas::car_plate) {
      n->plate = FakeReadPlate(a);
      n->is_real = static_cast<uint8_t>(a.real);
    }
    out.push_back(n);
  }
  return out;
}

std::shared_ptr<qvas::PBaseGraph> PlayScene(const TrackScene& scene,
                                            const std::function<void(int, const qvas::PBaseGraph&)>& on_frame) {
  auto graph = qvas::CreateTrackGraph(scene.mode_mask);
  FakeDetector detector(scene);
  for (size_t i = 0; i < scene.frames.size(); ++i) {
    auto nodes = detector.Detect(scene.frames[i].pts, static_cast<int>(i + 1));
    graph->Update(nodes, scene.frames[i].pts, scene.width, scene.height);
    if (on_frame) on_frame(static_cast<int>(i + 1), *graph);
  }
  return graph;
}

Json::Value DumpGraph(const qvas::PBaseGraph& g) {
  Json::Value out(Json::objectValue);
  out["frn"] = g.cur_frn;
  Json::Value t1s(Json::arrayValue);
  for (const auto& t : g.t1_mng->trajectories) {
    Json::Value e(Json::objectValue);
    e["id"] = t->id;
    e["type"] = qvas::RegistPropName(t->get_type());
    e["length"] = t->length;
    e["stable"] = t->stable;
    e["frn"] = t->GetLatestFrn();
    if (t->get_type() == qvas::car_plate) e["plate"] = t->core.str;
    t1s.append(e);
  }
  out["t1"] = t1s;
  Json::Value objs(Json::arrayValue);
  for (const auto& t : g.t2_mng->t2_list) {
    Json::Value e(Json::objectValue);
    e["id"] = t->id;
    e["type"] = static_cast<int>(t->type);
    e["state"] = t->state;
    Json::Value members(Json::arrayValue);
    for (const auto& m : t->members) members.append(m->id);
    e["members"] = members;
    Json::Value plates(Json::arrayValue);
    if (auto car = std::dynamic_pointer_cast<qvas::CarObj>(t->obj)) {
      for (const auto& p : car->plates) plates.append(p.license);
      e["path_prop"] = qvas::RegistPropName(car->path_prop);
    }
    e["plates"] = plates;
    if (t->obj && t->obj->path && !t->obj->path->positions.empty()) {
      const auto& p = t->obj->path->positions.front();
      Json::Value pose(Json::arrayValue);
      pose.append(p.rect.x);
      pose.append(p.rect.y);
      pose.append(p.rect.width);
      pose.append(p.rect.height);
      e["pose"] = pose;
      e["pose_frn"] = p.frn;
      e["path_len"] = static_cast<int>(t->obj->path->positions.size());
    }
    objs.append(e);
  }
  out["objects"] = objs;
  return out;
}

}  // namespace track_testing
