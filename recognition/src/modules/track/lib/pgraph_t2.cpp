#include "track/lib/pgraph_t2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "common/geometry/geometry.h"
#include "common/timing/debug_log_printer.h"

namespace qvas {

std::atomic<uint64_t> PBaseTrajectoryT2::union_id_count{0};

namespace {
constexpr float kChassisMomentum = 0.8f;
constexpr uint8_t kCleared = 3;

bool Cleared(const T1Ptr& t) { return t->state == kCleared; }

std::shared_ptr<ObjBase> MakeObject(int type) {
  if (type == VIRTUAL_VEHICLE || type == VIRTUAL_NONMOTOR) return std::make_shared<CarObj>(OBJECT_CAR);
  if (type == VIRTUAL_PERSON) return std::make_shared<NPObj>(OBJECT_PERSON);
  return nullptr;
}

void LogPlates(const std::vector<PlateProp>& plates) {
  for (const auto& p : plates)
    ALG_WARN("plate:%s,plate_type:%d, ext_plate_type %d, conf %d,frn %d, real %d", p.license.c_str(), p.plate_type,
             static_cast<int>(p.ext_type), p.state, p.latest_frn, p.is_real);
}
}  // namespace

// ---- second-stage trajectory ----

PBaseTrajectoryT2::PBaseTrajectoryT2(VirtualObject t, int w, int h)
    : id(static_cast<int>(++union_id_count)), obj(MakeObject(t)), type(t), width(w), height(h) {
  if (obj) obj->union_id = static_cast<uint64_t>(id);
}

void PBaseTrajectoryT2::pop(int t1_id) {
  members.erase(std::remove_if(members.begin(), members.end(), [t1_id](const T1Ptr& m) { return m->id == t1_id; }),
                members.end());
}

bool PBaseTrajectoryT2::isMember(int t1_id) const {
  return std::any_of(members.begin(), members.end(), [t1_id](const T1Ptr& m) { return m->id == t1_id; });
}

bool PBaseTrajectoryT2::hasPlate() const {
  return std::any_of(members.begin(), members.end(), [](const T1Ptr& m) { return m->get_type() == car_plate; });
}

int PBaseTrajectoryT2::getPropNum(RegistProp p) const {
  return static_cast<int>(
      std::count_if(members.begin(), members.end(), [p](const T1Ptr& m) { return m->get_type() == p; }));
}

T1Ptr PBaseTrajectoryT2::getLatestProp(RegistProp p) {
  std::stable_sort(members.begin(), members.end(), t1_group_frn_big_first);
  for (const auto& m : members)
    if (m->get_type() == p) return m;
  return nullptr;
}

bool PBaseTrajectoryT2::Match(const T1Ptr& t1) const {
  return std::any_of(members.begin(), members.end(), [&t1](const T1Ptr& m) { return m->CorrToOtherT1(t1); });
}

void PBaseTrajectoryT2::ClearEmptyT1() {
  members.erase(std::remove_if(members.begin(), members.end(), [](const T1Ptr& m) { return !m->tail; }),
                members.end());
}

void PBaseTrajectoryT2::ClearT1Member(int frn, const std::map<RegistProp, std::vector<uint8_t>>& type_rules) {
  (void)frn;
  if (obj) obj->clear();
  state = 0;
  std::map<RegistProp, int> counts;
  std::vector<T1Ptr> kept;
  for (const auto& m : members) {
    if (!type_rules.count(m->get_type())) {
      ALG_ERROR("rules conflict, check VirtualRulesInit and setDefaultPropOrder");
      continue;
    }
    ++counts[m->get_type()];
    kept.push_back(m);
  }
  members = std::move(kept);
  for (const auto& kv : counts) ALG_INFO("type:%d num:%d", static_cast<int>(kv.first), kv.second);

  auto max_of = [&type_rules](RegistProp k) {
    const auto& r = type_rules.at(k);
    return r.size() > 1 ? static_cast<int>(r[1]) : 0;
  };
  std::stable_sort(members.begin(), members.end(), t1_group_frn_small_first);
  kept.clear();
  for (const auto& m : members) {
    const RegistProp k = m->get_type();
    if (counts[k] > max_of(k) && Cleared(m)) {
      --counts[k];
      continue;
    }
    kept.push_back(m);
  }
  members = std::move(kept);

  if (type_rules.count(car_plate) && counts[car_plate] > max_of(car_plate)) {
    std::stable_sort(members.begin(), members.end(), t1_group_frn_big_first);
    std::vector<bool> removed(members.size(), false);
    for (size_t i = 0; i < members.size(); ++i) {
      if (removed[i] || members[i]->get_type() != car_plate) continue;
      for (size_t j = i + 1; j < members.size(); ++j) {
        if (removed[j] || members[j]->get_type() != car_plate) continue;
        float lcs = 0;
        if (isTheSamePlate(members[i]->core, members[j]->core, 0, lcs)) removed[j] = true;
      }
    }
    kept.clear();
    for (size_t i = 0; i < members.size(); ++i)
      if (!removed[i]) kept.push_back(members[i]);
    members = std::move(kept);
  }
}

bool PBaseTrajectoryT2::IsValidOutputPlate(const T1Ptr& t1, int frn, int& value) const {
  if (!t1->stable || t1->get_type() != car_plate) return false;
  value = t1->GetLatestFrn() - frn;
  return true;
}

void PBaseTrajectoryT2::updatePlate(int frn, int mask) {
  std::vector<PlateProp> plates;
  for (const auto& m : members) {
    int value = 0;
    if (!IsValidOutputPlate(m, frn, value)) continue;
    PlateProp p;
    p.color = m->core.color;
    p.license = m->core.str;
    p.plate_type = m->core.type;
    p.ext_type = m->core.ext_type;
    p.state = value == 0 ? m->core.state : 1;
    p.confidence = m->core.score;
    p.rect = m->tail->pos;
    p.codes = m->core.license;
    p.is_real = static_cast<int8_t>(m->core.is_real);
    p.cls = m->core.cls;
    p.is_danger = m->core.is_danger;
    p.latest_frn = m->GetLatestFrn();
    std::memcpy(p.ext_text, m->plate_history, sizeof(p.ext_text));
    for (const auto& kv : m->corr_map) {
      for (const auto& o : members) {
        if (static_cast<unsigned>(o->id) != kv.first) continue;
        auto it = p.related.find(o->get_type());
        if (it == p.related.end() || it->second < o->GetLatestFrn()) p.related[o->get_type()] = o->GetLatestFrn();
      }
    }
    plates.push_back(p);
  }
  ALG_WARN("before SortPlate:");
  LogPlates(plates);
  if (plates.empty()) return;
  std::vector<PlateProp> out;
  ExtractPlates(out, plates, mask);
  ALG_WARN("after SortPlate:");
  LogPlates(out);
  if ((type == VIRTUAL_VEHICLE || type == VIRTUAL_NONMOTOR) && obj)
    static_cast<CarObj*>(obj.get())->plates = out;
}

int PBaseTrajectoryT2::updatePathUsingProp(RegistProp prop, int frn, int tolerance) {
  T1Ptr best;
  for (const auto& m : members) {
    if (!m->stable || m->get_type() != prop) continue;
    const int f = m->GetLatestFrn();
    if (f > 0 && (!best || f > best->GetLatestFrn())) best = m;
  }
  if (!best || !obj) return 0;
  std::shared_ptr<ObjectPath> path = GetPath(best, width, height, prop == car_plate ? 0 : 1);
  obj->setPath(path);
  state = path && !path->positions.empty() && frn - path->positions.front().frn < tolerance ? 1 : 0;
  if (type == VIRTUAL_VEHICLE) static_cast<CarObj*>(obj.get())->path_prop = prop;
  return 1;
}

void PBaseTrajectoryT2::updatePath(int frn, RegistProp prop, const std::vector<RegistProp>& props) {
  if (updatePathUsingProp(prop, frn, kT2PlatePathTolerance)) {
    ALG_WARN("[1st] %d updatePath_anyway use %s", id, RegistPropName(prop).c_str());
    return;
  }
  for (RegistProp p : props) {
    if (updatePathUsingProp(p, frn, kT2PropPathTolerance)) {
      ALG_WARN("[2nd] %d b_updatePath_confirmed use %s", id, RegistPropName(p).c_str());
      return;
    }
  }
}

void PBaseTrajectoryT2::CalcPlateAndPath(int frn, int mask, const std::vector<RegistProp>& props) {
  updatePlate(frn, mask);
  updatePath(frn, car_plate, props);
}

void PBaseTrajectoryT2::CalcChaissAndProps(int frn) {
  if (!obj) return;
  float sx[4] = {}, sy[4] = {};
  int n = 0;
  for (const auto& m : members) {
    if (m->GetLatestFrn() != frn || m->tail->chassis.size() != 4) continue;
    for (int i = 0; i < 4; ++i) {
      sx[i] += static_cast<float>(m->tail->chassis[static_cast<size_t>(i)].x);
      sy[i] += static_cast<float>(m->tail->chassis[static_cast<size_t>(i)].y);
    }
    ++n;
  }
  if (n > 0) {
    std::vector<cv::Point> avg;
    for (int i = 0; i < 4; ++i)
      avg.emplace_back(static_cast<int>(sx[i] / static_cast<float>(n)), static_cast<int>(sy[i] / static_cast<float>(n)));
    const float degree = calc_chassis_degree(avg);
    if (!has_chassis_degree) {
      chassis_degree = degree;
      has_chassis_degree = true;
    } else {
      chassis_degree = calc_degree_momentum_add(kChassisMomentum, chassis_degree, degree);
    }
    obj->chassis = avg;
    obj->chassis_degree = chassis_degree;
  }
  for (const auto& m : members) {
    const int f = m->GetLatestFrn();
    if (f == -1 || std::abs(f - frn) > 1) continue;
    RtPropResult r;
    r.frn = f;
    r.cls = m->get_type();
    r.rect = m->tail->pos;
    r.count = static_cast<uint32_t>(m->length);
    r.flag = 0;
    for (const auto& kv : m->corr_map)
      if (kv.second.type == car_plate && kv.second.cls != 0) r.flag = 1;
    obj->props.push_back(r);
  }
}

void PBaseTrajectoryT2::UpdateStatus(int frn) {
  if (std::all_of(members.begin(), members.end(), Cleared)) state = 2;
  if (!obj) return;
  obj->state = state;
  obj->frn = frn;
  obj->updateImpl(frn);
}

void PBaseTrajectoryT2::resetType(int t) {
  if (t == 0) {
    if (obj) obj->union_id = static_cast<uint64_t>(id);
    return;
  }
  if (t == 1 || t == 3) {
    obj = std::make_shared<CarObj>(OBJECT_CAR);
    obj->union_id = static_cast<uint64_t>(id);
  } else if (t == 2) {
    obj = std::make_shared<NPObj>(OBJECT_PERSON);
    obj->union_id = static_cast<uint64_t>(id);
  } else if (t == 4) {
    return;
  }
  type = static_cast<VirtualObject>(t);
}

// ---- free functions ----

bool FrnNewFirst(const PlateProp& a, const PlateProp& b) { return a.latest_frn > b.latest_frn; }

bool t1_group_frn_small_first(const T1Ptr& a, const T1Ptr& b) { return a->GetLatestFrn() < b->GetLatestFrn(); }
bool t1_group_frn_big_first(const T1Ptr& a, const T1Ptr& b) { return a->GetLatestFrn() > b->GetLatestFrn(); }

std::shared_ptr<ObjectPath> GetPath(const T1Ptr& t1, int width, int height, int mode) {
  if (!t1 || !t1->tail) return nullptr;
  auto path = std::make_shared<ObjectPath>();
  const double w = width, h = height;
  for (std::shared_ptr<PBase> n = t1->tail; n; n = n->top()) {
    ObjectPostion p;
    p.ts_begin = n->ts_begin;
    p.ts_end = n->ts_end;
    p.frn = n->frn;
    const double x = n->pos.x, y = n->pos.y, pw = n->pos.width, ph = n->pos.height;
    if (mode == 0) {
      p.rect = cv::Rect_<float>(static_cast<float>(x / w), static_cast<float>(y / h), static_cast<float>(pw / w),
                                static_cast<float>(ph / h));
    } else if (mode == 1) {
      p.rect = cv::Rect_<float>(static_cast<float>(x / w + pw / (3 * w)), static_cast<float>(y / h + ph / (2 * h)),
                                static_cast<float>(pw / (3 * w)), static_cast<float>(ph / (2 * h)));
    } else {
      p.rect = cv::Rect_<float>(0, 0, 0, 0);
    }
    path->appendPosition(p);
  }
  return path;
}

std::shared_ptr<ObjectPath> GetPath(const T1Ptr& t1, int width, int height) { return GetPath(t1, width, height, 0); }

std::shared_ptr<ObjectPath> GetPath(const T1Ptr& t1) {
  if (!t1 || !t1->tail) return nullptr;
  auto path = std::make_shared<ObjectPath>();
  for (std::shared_ptr<PBase> n = t1->tail; n; n = n->top()) {
    ObjectPostion p;
    p.ts_begin = n->ts_begin;
    p.ts_end = n->ts_end;
    p.frn = n->frn;
    p.rect = cv::Rect_<float>(static_cast<float>(n->pos.x), static_cast<float>(n->pos.y),
                              static_cast<float>(n->pos.width), static_cast<float>(n->pos.height));
    path->appendPosition(p);
  }
  return path;
}

void ExtractPlates(std::vector<PlateProp>& out, std::vector<PlateProp> plates, int mask) {
  std::stable_sort(plates.begin(), plates.end(), FrnNewFirst);
  bool special = false;
  if (mask & 0x1000001) {
    for (const auto& p : plates) {
      if (p.plate_type <= 25 && p.plate_type != 7) {
        out.push_back(p);
        const int t = p.plate_type;
        special = t == 1 || t == 3 || t == 4 || t == 19 || t == 20;
        break;
      }
    }
  }
  if (mask & 0x200) {
    const PlateProp* p3233 = nullptr;
    const PlateProp* p3435 = nullptr;
    for (const auto& p : plates) {
      const std::string& s = p.license;
      if (!p3233 && (p.plate_type == 32 || p.plate_type == 33) &&
          (!special || (s.size() >= 2 && s[0] == 'F' && (s[1] == 'U' || s[1] == 'V'))))
        p3233 = &p;
      if (!p3435 && (p.plate_type == 34 || p.plate_type == 35) && (!special || s.compare(0, 2, "MA") == 0))
        p3435 = &p;
    }
    if (p3435) out.push_back(*p3435);
    if (p3233) out.push_back(*p3233);
  } else if (mask > 1) {
    for (const auto& p : plates)
      if (p.plate_type == kPlateTypeLcs) {
        out.push_back(p);
        break;
      }
  }
  if ((mask & 1) && out.empty()) {
    for (const auto& p : plates)
      if (p.plate_type > 36) {
        out.push_back(p);
        break;
      }
  }
}

int CanBeMerged_general(const T2Ptr& a, const T2Ptr& b) {
  if (!a || !b || a == b) return 0;
  const RegistProp K[4] = {car_body, car_head, car_tail, car_plate};
  bool separate = true;
  for (RegistProp k : K) {
    T1Ptr x = a->getLatestProp(k), y = b->getLatestProp(k);
    if (!x || !y || Cleared(x) || Cleared(y) || !x->head || !y->head) continue;
    if (x->head->frn_begin <= y->tail->frn_end && y->head->frn_begin <= x->tail->frn_end) separate = false;
  }
  int counted = 0;
  for (RegistProp k1 : K) {
    for (RegistProp k2 : K) {
      if (k1 == k2) continue;
      T1Ptr x = a->getLatestProp(k1), y = b->getLatestProp(k2);
      if (!x || !y || Cleared(x) || Cleared(y)) continue;
      auto it = x->corr_map.find(static_cast<unsigned>(y->id));
      if (it == x->corr_map.end()) continue;
      // As unsigned: a length below 10 makes n - 10 wrap, so such short pairs never count.
      const unsigned n = static_cast<unsigned>(std::min(x->length, y->length));
      const unsigned threshold = std::max({10u, n - 10u, n / 2u});
      if (it->second.count >= 0 && static_cast<unsigned>(it->second.count) >= threshold) ++counted;
    }
  }
  ALG_INFO("id:[%d,%d],2cond:[%d,%d],tot_corr_count:%d", a->id, b->id, separate ? 1 : 0, 1, counted);
  if (!separate || counted <= 1) return 0;
  T1Ptr x = a->getLatestProp(car_plate), y = b->getLatestProp(car_plate);
  if (x && y) {
    float lcs = 0;
    if (!isTheSamePlate(x->core, y->core, 1, lcs)) return 0;
    return x->GetLatestFrn() >= y->GetLatestFrn() ? 1 : 2;
  }
  if (x) return 1;
  if (y) return 2;
  return 0;
}

// ---- manager ----

void PGraphT2Mng::Init(int mask) {
  ruleInitImpl();
  setRropOrderImpl();
  alg_mode_mask = mask;
}

T2Ptr PGraphT2Mng::getNewT2(VirtualObject type) {
  auto t = std::make_shared<PBaseTrajectoryT2>(type, width, height);
  t2_list.push_back(t);
  return t;
}

T2Ptr PGraphT2Mng::findPropInGroups(int t1_id) const {
  for (const auto& t : t2_list)
    if (t->isMember(t1_id)) return t;
  return nullptr;
}

int PGraphT2Mng::findPropInCandidate(const T1Ptr& t1, const T2Ptr& t2) const {
  for (const auto& c : candidates)
    if (c.t1_id == t1->id && c.t2_id == t2->id) return c.frn;
  return -1;
}

void PGraphT2Mng::pushInCadidateT1(const CandiddateT1Trj& c) {
  candidates.insert(candidates.begin(), c);
  if (candidates.size() > kT2MaxCandidates) candidates.erase(candidates.begin());
}

void PGraphT2Mng::popOutCadidateT1(const T1Ptr& t1, const T2Ptr& t2) {
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                  [&](const CandiddateT1Trj& c) { return c.t1_id == t1->id && c.t2_id == t2->id; }),
                   candidates.end());
}

void PGraphT2Mng::PruneCandidates(const std::vector<T1Ptr>& t1s) {
  // A candidate whose first-stage track is gone or already placed, or whose object is gone, can
  // never be joined; left in place it would hold one of the 20 places for good.
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                  [&](const CandiddateT1Trj& c) {
                                    const bool t1_live = std::any_of(t1s.begin(), t1s.end(), [&](const T1Ptr& t) {
                                      return t->id == c.t1_id;
                                    });
                                    const bool t2_live = std::any_of(t2_list.begin(), t2_list.end(),
                                                                     [&](const T2Ptr& t) { return t->id == c.t2_id; });
                                    return !t1_live || !t2_live || findPropInGroups(c.t1_id) != nullptr;
                                  }),
                   candidates.end());
}

void PGraphT2Mng::NewT2WithCorrelated(VirtualObject type, const T1Ptr& t, const std::vector<T1Ptr>& t1s) {
  T2Ptr t2 = getNewT2(type);
  t2->push(t);
  for (const auto& kv : t->corr_map) {
    T1Ptr o = GetTrajectoryByID(t1s, kv.first);
    if (o && o->stable && kv.second.count > kT2JoinCount) t2->push(o);
  }
}

void PGraphT2Mng::matchAndAddNewT2ByOrder(const std::vector<T1Ptr>& t1s, int frn) {
  for (const auto& order : prop_order) {
    for (const auto& kind : order.second) {
      for (const auto& t : t1s) {
        if (t->get_type() != kind.first || !t->stable || findPropInGroups(t->id)) continue;
        int best_count = -1, best_frn = -1;
        T2Ptr best_t2;
        for (const auto& kv : t->corr_map) {
          T2Ptr g = findPropInGroups(static_cast<int>(kv.first));
          if (!g) continue;
          const TrjCorrElem& e = kv.second;
          if (e.last_frn > best_frn || (e.last_frn == best_frn && e.count > best_count)) {
            best_frn = e.last_frn;
            best_count = e.count;
            best_t2 = g;
          }
        }
        if (!best_t2) {
          NewT2WithCorrelated(order.first, t, t1s);
        } else if (best_count > kT2JoinCount) {
          best_t2->push(t);
          popOutCadidateT1(t, best_t2);
        } else {
          const int f = findPropInCandidate(t, best_t2);
          if (f == -1) {
            pushInCadidateT1({t->id, best_t2->id, frn});
          } else if (frn - f > kT2CandidateWaitFrames) {
            popOutCadidateT1(t, best_t2);
            NewT2WithCorrelated(order.first, t, t1s);
          }
        }
      }
    }
  }
  PruneCandidates(t1s);
}

void PGraphT2Mng::PushAllT1IntoT2(const std::vector<T1Ptr>& t1s) {
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& t : t1s) {
      if (!t->stable) continue;
      bool placed = false;
      for (const auto& g : t2_list) {
        if (g->isMember(t->id)) {
          placed = true;
          continue;
        }
        if (g->Match(t)) {
          g->push(t);
          placed = true;
        }
      }
      if (!placed && pass == 0) getNewT2(VIRTUAL_VEHICLE)->push(t);
    }
  }
}

void PGraphT2Mng::updateCorrelationMapT2(const std::vector<T1Ptr>& t1s, int frn) {
  constexpr int kRecentFrames = 10;
  for (const auto& t : t1s) t->t2_relations.clear();
  for (const auto& g : t2_list) {
    for (const auto& m : g->members) {
      int score = 0;
      for (const auto& o : g->members) {
        if (o == m) continue;
        auto it = m->corr_map.find(static_cast<unsigned>(o->id));
        if (it != m->corr_map.end()) score += std::max(0, it->second.last_frn - frn + kRecentFrames);
      }
      m->AddT2CorrScore(g->id, score);
    }
  }
}

void PGraphT2Mng::clearT1ByCorrScore() {
  for (const auto& g : t2_list) {
    g->members.erase(std::remove_if(g->members.begin(), g->members.end(),
                                    [&g](const T1Ptr& m) {
                                      const int best = m->GetMaxScoreT2ID();
                                      return best != -1 && best != g->id;
                                    }),
                     g->members.end());
  }
}

void PGraphT2Mng::PrintRelationList(const std::vector<T1Ptr>& t1s) const {
  for (const auto& t : t1s) t->PrintT2RelationList();
}

void PGraphT2Mng::matchAndAddNewT2ByCorrelationMap(const std::vector<T1Ptr>& t1s, int frn) {
  PushAllT1IntoT2(t1s);
  updateCorrelationMapT2(t1s, frn);
  printf("first flush t2\n");
  PrintRelationList(t1s);
  clearT1ByCorrScore();
  updateCorrelationMapT2(t1s, frn);
  printf("second flush t2\n");
  PrintRelationList(t1s);
}

void PGraphT2Mng::MergeB2A(const T2Ptr& a, const T2Ptr& b) {
  for (const auto& m : b->members) a->members.push_back(m);
}

bool CanBeMerged(const T2Ptr& a, const T2Ptr& b) {
  if (!a || !b || a->type != VIRTUAL_VEHICLE || b->type != VIRTUAL_VEHICLE) return false;
  T1Ptr plate = a->getLatestProp(car_plate);
  int counted = 0;
  for (RegistProp k : {car_body, car_head, car_tail}) {
    T1Ptr y = b->getLatestProp(k);
    if (!y) continue;
    if (!plate) return false;
    auto it = plate->corr_map.find(static_cast<unsigned>(y->id));
    if (it == plate->corr_map.end() || it->second.count <= kT2JoinCount) return false;
    T1Ptr x = a->getLatestProp(k);
    if (!x || !x->head || !y->head || x->head->frn_begin > y->tail->frn_end || y->head->frn_begin > x->tail->frn_end)
      ++counted;
  }
  return counted > 1;
}

void PGraphT2Mng::MergeT2(int mode) {
  if (mode == 0) {
    std::vector<T2Ptr> with, without;
    for (const auto& t : t2_list) (t->hasPlate() ? with : without).push_back(t);
    for (const auto& w : without) {
      for (const auto& p : with) {
        if (w->members.empty() || !CanBeMerged(p, w)) continue;
        ALG_WARN("merge %d 2 %d\n", w->id, p->id);
        MergeB2A(p, w);
        w->members.clear();
      }
    }
    return;
  }
  if (mode != 1) return;
  for (size_t i = 0; i < t2_list.size(); ++i) {
    bool p_removed = false;
    for (size_t j = i + 1; j < t2_list.size();) {
      T2Ptr p = t2_list[i], q = t2_list[j];
      const int r = CanBeMerged_general(p, q);
      ALG_INFO("[%d] merge A:%d and B:%d", r, p->id, q->id);
      if (r == 1) {
        MergeB2A(p, q);
        q->members.clear();
        t2_list.erase(t2_list.begin() + static_cast<long>(j));
      } else if (r == 2) {
        MergeB2A(q, p);
        p->members.clear();
        t2_list.erase(t2_list.begin() + static_cast<long>(i));
        p_removed = true;
        break;
      } else {
        ++j;
      }
    }
    (void)p_removed;  // the trajectory that moved into place i waits for the next frame
  }
}

void PGraphT2Mng::ResetT2Type(int frn) {
  for (auto& t : t2_list) t->resetType(t->thisTypeIsBetter(frn));
}

void PGraphT2Mng::FlushT2Trajetories(int frn) {
  std::vector<T2Ptr> kept;
  for (auto& t : t2_list) {
    auto r = rules.find(t->type);
    if (r == rules.end()) continue;
    t->ClearT1Member(frn, r->second);
    t->CalcPlateAndPath(frn, alg_mode_mask, path_props);
    t->CalcChaissAndProps(frn);
    t->UpdateStatus(frn);
    kept.push_back(t);
  }
  t2_list = std::move(kept);
}

void PGraphT2Mng::Update(const std::vector<T1Ptr>& t1s, unsigned long long, int frn, int w, int h) {
  width = w;
  height = h;
  for (auto& t : t2_list) {
    t->width = w;
    t->height = h;
  }
  t2_list.erase(std::remove_if(t2_list.begin(), t2_list.end(), [](const T2Ptr& t) { return t->state == 2; }),
                t2_list.end());
  for (auto& t : t2_list) t->ClearEmptyT1();
  matchAndAddNewT2(t1s, frn);
  ResetT2Type(frn);
  MergeT2(1);
  FlushT2Trajetories(frn);
  result.clear();
  for (const auto& t : t2_list) result.push_back(t->obj);
}

void PGraphT2Mng::Print(int frn) const {
  ALG_WARN("----------%d----------[%d]", frn, static_cast<int>(t2_list.size()));
  for (const auto& t : t2_list) {
    ALG_WARN("[%d]t2_group size : % d", t->id, static_cast<int>(t->members.size()));
    for (const auto& m : t->members) {
      if (m->get_type() == car_plate)
        ALG_WARN("[%d]%s[%s]:[LF:%d]:[LEN:%d]:[CAP:%d]", m->id, RegistPropName(m->get_type()).c_str(),
                 m->core.str.c_str(), m->GetLatestFrn(), m->length, m->capacity);
      else
        ALG_WARN("[%d]%s:[LF:%d]:[LEN:%d]", m->id, RegistPropName(m->get_type()).c_str(), m->GetLatestFrn(),
                 m->length);
    }
  }
}

void PGraphT2Mng::PrintInfo() const {
  for (const auto& t : t2_list) printf("[%d]:%d\n", t->id, t->state);
}

}  // namespace qvas
