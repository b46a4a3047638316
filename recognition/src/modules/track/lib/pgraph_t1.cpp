#include "track/lib/pgraph_t1.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "common/geometry/geometry.h"
#include "common/timing/debug_log_printer.h"
#include "perception/base/lib/qvpr_common/LicenseCharSystem.h"
#include "track/lib/object_pool.h"

namespace qvas {

std::atomic<int> PBaseTrajectoryT1::pbase_trj_count_{0};

namespace {

constexpr double kPedOverlapIou = 0.3;
constexpr double kOverlapIou = 0.5;
constexpr int kHistoryRecordBytes = 32;
constexpr int kHistoryRecords = 5;
constexpr uint8_t kHistoryEmpty = 0x80;
constexpr int kIdleShort = 5, kIdleMedium = 10, kIdleLong = 20;
constexpr int kIdleMax = 40;
constexpr float kHeadFoldIou = 0.9f;
constexpr float kHeadFoldPlateIou = 0.8f;

void RemoveNode(std::vector<std::shared_ptr<PBase>>& list, const PBase* n) {
  list.erase(std::remove_if(list.begin(), list.end(), [n](const std::shared_ptr<PBase>& p) { return p.get() == n; }),
             list.end());
}

// Only `best` stays among c's predecessors.
void keep_best_parent(const std::shared_ptr<PBase>& c, const std::shared_ptr<PBase>& best) {
  if (!c || !best) return;
  for (const auto& p : c->top_list)
    if (p != best) RemoveNode(p->bottom_list, c.get());
  std::vector<std::shared_ptr<PBase>> keep;
  for (const auto& p : c->top_list)
    if (p == best) keep.push_back(p);
  c->top_list = std::move(keep);
}

// Only `best` stays among p's successors.
void keep_best_child(const std::shared_ptr<PBase>& p, const std::shared_ptr<PBase>& best) {
  if (!p || !best) return;
  for (const auto& c : p->bottom_list)
    if (c != best) RemoveNode(c->top_list, p.get());
  std::vector<std::shared_ptr<PBase>> keep;
  for (const auto& c : p->bottom_list)
    if (c == best) keep.push_back(c);
  p->bottom_list = std::move(keep);
}

}  // namespace

PBaseTrajectoryT1::PBaseTrajectoryT1(const std::shared_ptr<PBase>& first, unsigned new_id)
    : head(first), tail(first), id(static_cast<int>(new_id)) {
  ++pbase_trj_count_;
}

PBaseTrajectoryT1::~PBaseTrajectoryT1() {
  Erase();
  --pbase_trj_count_;
}

bool PBaseTrajectoryT1::match(const std::shared_ptr<PBase>& n) {
  if (!n || !tail) return false;
  bool same_plate = false;
  if (n->plate && !core.str.empty()) {
    float score = 0;
    same_plate = n->type == car_plate && isTheSamePlate(*n->plate, core, kT1PlateSameTolerance, score);
  }
  bool overlap = false;
  if (stash_ && n->type == stash_->type) {
    const double iou = RectIOU(n->pos, stash_->pos);
    if (n->type == ped_body || n->type == non_vehicle)
      overlap = iou > kPedOverlapIou;
    else if (n->type != car_plate)
      overlap = iou > kOverlapIou;
  }
  const int gap = n->frn - tail->frn;
  if (same_plate && gap <= kT1PlateMaxGap) return gap > 0;
  if (!overlap || gap > kT1OverlapMaxGap) return false;
  return gap > 0;
}

void PBaseTrajectoryT1::add_member(const std::shared_ptr<PBase>& n) {
  // A trajectory made in this frame has no stash and matches nothing; nothing to link to.
  if (!stash_ || !n) return;
  stash_->bottom_list.push_back(n);
  n->top_list.push_back(stash_);
}

void PBaseTrajectoryT1::ClearSimpleConflict() {
  if (!stash_ || stash_->bottom_list.empty()) return;
  if (stash_->bottom_list.size() == 1) {
    std::shared_ptr<PBase> c = stash_->bottom_list.front();
    if (c->top_list.size() == 1) return;
    ALG_INFO("CONFLICT:: multi-parents!!!\n");
    std::shared_ptr<PBase> best = sort_relationships(c->top_list, c);
    keep_best_parent(c, best);
    keep_best_child(best, c);
    return;
  }
  ALG_INFO("CONFLICT:: multi-children!!!\n");
  std::shared_ptr<PBase> best = sort_relationships(stash_->bottom_list, stash_);
  keep_best_child(stash_, best);
  keep_best_parent(best, stash_);
}

void PBaseTrajectoryT1::stash_apply() {
  if (stash_) {
    std::shared_ptr<PBase> n = stash_;
    while (n->bottom()) n = n->bottom();
    tail = n;
  }
  if (tail) {
    std::shared_ptr<PBase> n = tail;
    while (n->top()) n = n->top();
    head = n;
  }
  stash_.reset();
}

void PBaseTrajectoryT1::set_id(unsigned new_id) {
  for (std::shared_ptr<PBase> n = tail; n; n = n->top()) n->id = static_cast<int32_t>(new_id);
}

void PBaseTrajectoryT1::Flush() {
  length = 0;
  capacity = 0;
  for (std::shared_ptr<PBase> n = tail; n; n = n->top()) {
    length += n->member_count;
    ++capacity;
    head = n;
  }
  stash_.reset();
  stable = length >= kT1StableLength;
  long_track = length >= kT1LongLength;
}

void PBaseTrajectoryT1::Erase() {
  // Nodes point at each other both ways; unlink the chain so that it can be freed.
  std::shared_ptr<PBase> n = tail;
  while (n) {
    for (const auto& p : n->top_list) RemoveNode(p->bottom_list, n.get());
    std::shared_ptr<PBase> first = n->top();
    n->top_list.clear();
    n = first;
  }
  tail.reset();
  stash_.reset();
  head.reset();
}

void PBaseTrajectoryT1::CompressTail() {
  if (capacity <= kT1CompressCapacity || !head) return;
  std::shared_ptr<PBase> n = head->bottom();
  if (!n) return;
  n->frn_begin = head->frn_begin;
  n->ts_begin = head->ts_begin;
  n->pos = head->pos;
  n->chassis = head->chassis;
  n->plate = head->plate;
  n->member_count += head->member_count;
  n->top_list.clear();
  head->bottom_list.clear();
  head->top_list.clear();
  head->spatial.clear();
  head = n;
}

void PBaseTrajectoryT1::UpdateTimeCorrelation(const std::shared_ptr<PBase>& node) {
  if (!node) return;
  for (const auto& s : node->spatial) {
    const unsigned key = static_cast<unsigned>(s->id);
    auto it = corr_map.find(key);
    if (it == corr_map.end()) {
      TrjCorrElem e;
      e.id = key;
      e.count = 1;
      e.last_frn = s->frn;
      e.type = s->type;
      e.cls = s->plate ? s->plate->cls : 1;
      corr_map.emplace(key, e);
    } else {
      it->second.count += 1;
      it->second.last_frn = s->frn;
    }
  }
}

void PBaseTrajectoryT1::CalcTimeCorrelation() {
  for (std::shared_ptr<PBase> n = tail; n; n = n->top()) UpdateTimeCorrelation(n);
}

void PBaseTrajectoryT1::CompressHead() {
  if (!tail) return;
  std::shared_ptr<PBase> p = tail->top();
  if (!p) return;
  const cv::Rect_<float> a(tail->pos), b(p->pos);
  const float iou = rect2fIOU(a, b);
  bool same = false;
  if (tail->type == car_plate) {
    float lcs = 0;
    same = tail->plate && p->plate && isTheSamePlate(*tail->plate, *p->plate, 0, lcs) && iou > kHeadFoldPlateIou;
  } else {
    same = iou > kHeadFoldIou;
  }
  if (!same) return;
  p->frn = tail->frn;
  p->frn_end = tail->frn;
  p->ts_end = tail->ts;
  p->pos = tail->pos;
  p->chassis = tail->chassis;
  if (tail->type == car_plate) p->plate = tail->plate;
  p->member_count += 1;
  p->bottom_list.clear();
  tail->top_list.clear();
  tail = p;
}

bool PBaseTrajectoryT1::GetLatestFrn(unsigned& frn) const {
  if (!tail) {
    frn = 0;
    return false;
  }
  frn = static_cast<unsigned>(tail->frn);
  return true;
}

bool PBaseTrajectoryT1::CorrToOtherT1(const T1Ptr& other) const {
  return other && corr_map.count(static_cast<unsigned>(other->id)) > 0;
}

bool PBaseTrajectoryT1::CorrToOtherT1(const T1Ptr& other, TrjCorrElem& out) const {
  if (!other) return false;
  auto it = corr_map.find(static_cast<unsigned>(other->id));
  if (it == corr_map.end()) return false;
  out = it->second;
  return true;
}

int PBaseTrajectoryT1::GetMaxScoreT2ID() const {
  int best = -1, best_score = 0;
  bool any = false;
  for (const auto& r : t2_relations) {
    if (!any || r.score > best_score) {
      best = r.t2_id;
      best_score = r.score;
      any = true;
    }
  }
  return any && best_score != 0 ? best : -1;
}

void PBaseTrajectoryT1::PrintT2RelationList() const {
  if (t2_relations.empty()) printf("null t2:");
  printf("t1 id:%d\n", id);
  for (const auto& r : t2_relations) printf("t2_id: %d score: %d\n", r.t2_id, r.score);
}

void PBaseTrajectoryT1::Show() const {
  if (tail && tail->type == car_plate) printf("\t{%s}\n", core.str.c_str());
  for (const auto& kv : corr_map)
    printf("\t{id:%d,count:%d,last_frn:%d}\n", static_cast<int>(kv.second.id), kv.second.count, kv.second.last_frn);
}

// ---- plate votes ----

float get_weight(int width) {
  if (width > 200) return 1.0f;
  if (width < 60) return 0.1f;
  const float q = static_cast<float>(width - 60) / 140.0f;
  return static_cast<float>(0.1 + 0.9 * static_cast<double>(q));
}

namespace {
float NodeWeight(const PBase& n, FlushPlateMethod m) { return m == kFlushPlateByWidth ? get_weight(n.pos.width) : 1.0f; }

template <typename Key>
Key BestKey(const std::map<Key, double>& tally) {
  Key best{};
  double best_v = 0;
  bool any = false;
  for (const auto& kv : tally) {
    if (!any || kv.second > best_v) {
      best = kv.first;
      best_v = kv.second;
      any = true;
    }
  }
  return best;
}
}  // namespace

bool PBaseTrajectoryT1::VoteActs() const {
  return tail && tail->type == car_plate && tail->plate && tail->frn >= last_frn;
}

void PBaseTrajectoryT1::CopyTailReadingIfEmpty() {
  if (core.license.length == 0) core = *tail->plate;
}

template <typename Get, typename Set>
void PBaseTrajectoryT1::VoteAttribute(FlushPlateMethod m, int max_nodes, Get get, Set set) {
  if (!VoteActs()) return;
  CopyTailReadingIfEmpty();
  if (get(*tail->plate) == get(core)) return;
  std::map<int, double> tally;
  int walked = 0;
  for (std::shared_ptr<PBase> n = tail; n && (max_nodes < 0 || walked < max_nodes); n = n->top(), ++walked) {
    if (!n->plate) continue;
    tally[get(*n->plate)] += NodeWeight(*n, m);
  }
  if (!tally.empty()) set(BestKey(tally));
}

void PBaseTrajectoryT1::FlushPlateType(FlushPlateMethod m) {
  VoteAttribute(m, kT1VoteNodes, [](const PlateCore& p) { return p.type; }, [this](int v) { core.type = v; });
}
void PBaseTrajectoryT1::FlushPlateColor(FlushPlateMethod m) {
  VoteAttribute(m, kT1VoteNodes, [](const PlateCore& p) { return static_cast<int>(p.color); },
                [this](int v) { core.color = static_cast<uint8_t>(v); });
}
void PBaseTrajectoryT1::FlushPlateCls(FlushPlateMethod m) {
  VoteAttribute(m, kT1VoteNodes, [](const PlateCore& p) { return static_cast<int>(p.cls); },
                [this](int v) { core.cls = static_cast<uint8_t>(v); });
}
void PBaseTrajectoryT1::FlushPlateFake(FlushPlateMethod m) {
  VoteAttribute(m, kT1VoteNodes, [](const PlateCore& p) { return static_cast<int>(p.is_real); },
                [this](int v) { core.is_real = static_cast<uint8_t>(v); });
}
void PBaseTrajectoryT1::FlushPlateExtType(FlushPlateMethod m) {
  VoteAttribute(m, kT1VoteNodes, [](const PlateCore& p) { return static_cast<int>(p.ext_type); },
                [this](int v) { core.ext_type = static_cast<uint8_t>(v); });
}
void PBaseTrajectoryT1::FlushCarType(FlushPlateMethod m) {
  VoteAttribute(m, -1, [](const PlateCore& p) { return p.type; }, [this](int v) { core.type = v; });
}

void PBaseTrajectoryT1::FlushPlateDanger(FlushPlateMethod) {
  if (!VoteActs()) return;
  CopyTailReadingIfEmpty();
  if (tail->plate->is_danger == core.is_danger) return;
  int count = 0;
  for (std::shared_ptr<PBase> n = tail; n; n = n->top())
    if (n->plate && n->plate->is_danger) ++count;
  if (count > 1) core.is_danger = 1;
}

void PBaseTrajectoryT1::FlushPlate(FlushPlateMethod m) {
  if (!VoteActs()) return;
  std::memset(plate_history, kHistoryEmpty, sizeof(plate_history));
  int rec = 0;
  for (std::shared_ptr<PBase> n = tail; n && rec < kHistoryRecords; n = n->top()) {
    if (!n->plate) continue;
    uint8_t* r = plate_history + rec * kHistoryRecordBytes;
    const PlateLicense& lic = n->plate->license;
    for (int j = 0; j < kPlateMaxChars && j < lic.length; ++j) {
      r[2 * j] = static_cast<uint8_t>(lic.chars[j].code & 0xff);
      r[2 * j + 1] = lic.chars[j].confidence;
    }
    r[27] = static_cast<uint8_t>(n->id % 100);
    r[28] = static_cast<uint8_t>(n->frn % 100);
    r[29] = static_cast<uint8_t>((n->frn / 100) % 100);
    r[30] = n->plate->is_real;
    r[31] = static_cast<uint8_t>(n->plate->type & 0xff);
    ++rec;
  }
  core.state = 1;
  if (tail->plate->str == core.str) {
    core.state = 2;
    core.score = tail->plate->score;
    return;
  }
  CopyTailReadingIfEmpty();
  std::vector<std::pair<PlateLicense, float>> list;
  int walked = 0;
  for (std::shared_ptr<PBase> n = tail; n && walked < kT1VoteNodes; n = n->top(), ++walked) {
    if (!n->plate) continue;
    list.emplace_back(n->plate->license, NodeWeight(*n, m));
  }
  const PlateLicense voted = vote_plate_use_mix(list, core.type);
  core.license = voted;
  core.str = std::string(voted.text, strnlen(voted.text, sizeof(voted.text)));
  core.score = voted.confidence;
  if (tail->plate->str == core.str) core.state = 2;
}

void PBaseTrajectoryT1::FlushPlateInfo() {
  FlushPlateType(kFlushPlateByWidth);
  FlushPlate(kFlushPlateByWidth);
  FlushPlateColor(kFlushPlateByWidth);
  FlushPlateCls(kFlushPlateByWidth);
  FlushPlateFake(kFlushPlateByWidth);
  FlushPlateExtType(kFlushPlateByWidth);
  FlushPlateDanger(kFlushPlateByWidth);
}

PlateLicense vote_plate_use_mix(const std::vector<std::pair<PlateLicense, float>>& list, int plate_type) {
  constexpr int kHighScore = 90;
  constexpr int kLongPlatePosition = 7;
  _CharacterCode decided[kPlateMaxChars];
  for (int i = 0; i < kPlateMaxChars; ++i) {
    std::map<int32_t, double> high, low;
    for (const auto& c : list) {
      const PlateLicense& lic = c.first;
      if (lic.length <= i) {
        low[kCharCodeUnknown] += c.second;
      } else if (lic.chars[i].confidence > kHighScore) {
        high[lic.chars[i].code] += c.second;
      } else {
        low[lic.chars[i].code] += c.second;
      }
    }
    if ((plate_type == 19 || plate_type == 20) && i == kLongPlatePosition) {
      high.erase(kCharCodeUnknown);
      low.erase(kCharCodeUnknown);
    }
    int32_t code = kCharCodeUnknown;
    if (!high.empty())
      code = BestKey(high);
    else if (!low.empty())
      code = BestKey(low);
    int score = 0;
    for (const auto& c : list)
      if (c.first.length > i && c.first.chars[i].code == code) score = std::max<int>(score, c.first.chars[i].confidence);
    decided[i].code = code;
    std::memset(decided[i].text, 0, sizeof(decided[i].text));
    decided[i].confidence = static_cast<uint8_t>(score);
  }
  return qvPlateLicense(decided, kPlateMaxChars);
}

namespace {
constexpr int kLongPlateVotePosition = 8;

// The candidates' codes at position i; a licence of i characters or fewer votes no character.
int32_t CodeAt(const PlateLicense& l, int i) { return l.length > i ? l.chars[i].code : kCharCodeUnknown; }

PlateLicense FromCodes(const std::vector<int32_t>& codes) {
  _CharacterCode decided[kPlateMaxChars];
  for (int i = 0; i < kPlateMaxChars; ++i) {
    decided[i].code = codes[static_cast<size_t>(i)];
    std::memset(decided[i].text, 0, sizeof(decided[i].text));
    decided[i].confidence = kConfidenceNone;
  }
  return qvPlateLicense(decided, kPlateMaxChars);
}
}  // namespace

PlateLicense vote_plate_use_cnt(const std::vector<std::pair<PlateLicense, float>>& list, int plate_type) {
  std::vector<int32_t> codes;
  for (int i = 0; i < kPlateMaxChars; ++i) {
    std::map<int32_t, double> tally;
    for (const auto& c : list) tally[CodeAt(c.first, i)] += c.second;
    if ((plate_type == 19 || plate_type == 20) && i == kLongPlateVotePosition) tally.erase(kCharCodeUnknown);
    codes.push_back(tally.empty() ? kCharCodeUnknown : BestKey(tally));
  }
  return FromCodes(codes);
}

PlateLicense vote_plate_use_conf(const std::vector<std::pair<PlateLicense, float>>& list, int plate_type) {
  std::vector<int32_t> codes;
  for (int i = 0; i < kPlateMaxChars; ++i) {
    std::map<int32_t, double> best;
    for (const auto& c : list) {
      const int score = c.first.length > i ? c.first.chars[i].confidence : c.first.confidence;
      const double v = static_cast<double>(static_cast<unsigned>(static_cast<float>(score) * c.second) & 0xffu);
      double& slot = best[CodeAt(c.first, i)];
      slot = std::max(slot, v);
    }
    if ((plate_type == 19 || plate_type == 20) && i == kLongPlateVotePosition) best.erase(kCharCodeUnknown);
    codes.push_back(best.empty() ? kCharCodeUnknown : BestKey(best));
  }
  return FromCodes(codes);
}

PlateLicense vote_plate_use_whole_plate(const std::vector<std::pair<PlateLicense, float>>& list, int) {
  std::vector<std::vector<const PlateLicense*>> groups;
  for (const auto& c : list) {
    bool placed = false;
    for (auto& g : groups) {
      float lcs = 0;
      if (isTheSamePlate(*g.front(), c.first, 0, lcs)) {
        g.push_back(&c.first);
        placed = true;
        break;
      }
    }
    if (!placed) groups.push_back({&c.first});
  }
  const std::vector<const PlateLicense*>* best = nullptr;
  for (const auto& g : groups)
    if (!best || g.size() > best->size()) best = &g;
  return best ? *best->front() : PlateLicense();
}

// ---- orders ----

bool sort_t1_group(const T1Ptr& a, const T1Ptr& b) {
  const bool ha = a && a->tail, hb = b && b->tail;
  if (ha != hb) return !ha;
  if (!ha) return false;
  return a->tail->frn < b->tail->frn;
}

bool sort_show(const T1Ptr& a, const T1Ptr& b) {
  if (!a) return false;
  if (!b) return true;
  return a->length > b->length;
}

bool compareFrn(const T1Ptr& a, const T1Ptr& b) {
  if (!a || !b || !a->tail || !b->tail) return false;
  return a->tail->frn > b->tail->frn;
}

bool compareFrn_trajlength(const T1Ptr& a, const T1Ptr& b) { return a->length > b->length; }

T1Ptr GetTrajectoryByID(const std::vector<T1Ptr>& list, unsigned id) {
  for (const auto& t : list)
    if (t && static_cast<unsigned>(t->id) == id) return t;
  return nullptr;
}

// ---- manager ----

void PGraphT1Mng::AddTrajectory(const std::shared_ptr<PBase>& node, std::vector<T1Ptr>) {
  node->node_state = 2;
  trajectories.push_back(std::make_shared<PBaseTrajectoryT1>(node, next_id));
  ++next_id;
}

void PGraphT1Mng::Stash() {
  for (auto& t : trajectories) t->stash();
}

void PGraphT1Mng::StashApply() {
  for (auto& t : trajectories) t->stash_apply();
}

void PGraphT1Mng::UpdateStatus() {
  for (auto& t : trajectories) {
    t->set_id(static_cast<unsigned>(t->id));
    t->Flush();
    t->last_frn = cur_frn;
  }
}

bool PGraphT1Mng::ClearUnstableNode(const T1Ptr& t, int max_len, int min_idle) const {
  if (!t->tail) return true;
  return t->length <= max_len && cur_frn - t->tail->frn >= min_idle;
}

bool PGraphT1Mng::ClearUnstableNode(const T1Ptr& t, int max_len) const {
  if (!t->tail) return true;
  const int idle = cur_frn - t->tail->frn;
  if (t->length > max_len) return idle >= kIdleLong;
  const int threshold = std::min(std::max(2 * t->length, kIdleLong), kIdleMax);
  return idle >= threshold;
}

void PGraphT1Mng::ClearTrajectories() {
  std::vector<T1Ptr> kept;
  for (auto& t : trajectories) {
    if (ClearUnstableNode(t, 1, kIdleShort) || ClearUnstableNode(t, 2, kIdleMedium) ||
        ClearUnstableNode(t, 6, kIdleLong) || ClearUnstableNode(t, 20)) {
      t->Clear();
      continue;
    }
    kept.push_back(t);
  }
  trajectories = std::move(kept);
  if (trajectories.size() > kT1MaxTrajectories) {
    std::stable_sort(trajectories.begin(), trajectories.end(), sort_t1_group);
    const size_t drop = trajectories.size() - kT1MaxTrajectories;
    for (size_t i = 0; i < drop; ++i) trajectories[i]->Clear();
    trajectories.erase(trajectories.begin(), trajectories.begin() + static_cast<long>(drop));
  }
  std::set<unsigned> ids;
  for (const auto& t : trajectories) ids.insert(static_cast<unsigned>(t->id));
  for (auto& t : trajectories)
    for (auto it = t->corr_map.begin(); it != t->corr_map.end();)
      it = ids.count(it->first) ? std::next(it) : t->corr_map.erase(it);
}

void PGraphT1Mng::CompressTrajectory() {
  for (auto& t : trajectories) t->UpdateTimeCorrelation(t->tail);
  for (auto& t : trajectories)
    if (t->tail) t->tail->spatial.clear();
  for (auto& t : trajectories) t->CompressTail();
}

void PGraphT1Mng::UpdatePlate() {
  for (auto& t : trajectories) t->FlushPlateInfo();
}

void PGraphT1Mng::UpdateCarType() {
  for (auto& t : trajectories) t->FlushCarType(kFlushPlateByWidth);
}

bool PGraphT1Mng::FindTrajectory(int id) const {
  return std::any_of(trajectories.begin(), trajectories.end(), [id](const T1Ptr& t) { return t->id == id; });
}

void PGraphT1Mng::Update(std::vector<std::shared_ptr<PBase>>& nodes, unsigned long long, int frn) {
  cur_frn = frn;
  Stash();
  std::vector<std::shared_ptr<PBase>> work;
  for (const auto& n : nodes) {
    if (!n) continue;
    bool taken = false;
    for (size_t i = 0; i < trajectories.size(); ++i) {
      if (trajectories[i]->match(n)) {
        trajectories[i]->add_member(n);
        taken = true;
      }
    }
    if (taken)
      work.push_back(n);
    else
      AddTrajectory(n);
  }
  for (auto& t : trajectories) t->ClearSimpleConflict();
  for (const auto& n : work)
    if (n->top_list.empty()) AddTrajectory(n);
  StashApply();
  UpdateStatus();
  ClearTrajectories();
  CompressTrajectory();
  // Links of this frame's nodes that no kept trajectory turned into counts would hold the
  // nodes in a reference cycle; they have served their purpose.
  for (const auto& n : nodes)
    if (n) n->spatial.clear();
  UpdatePlate();
  UpdateCarType();
  ALG_WARN("pbase count: %d", ObjectPool<PBase>::Instance().UsedCount());
  ALG_WARN("pbase_traj count: %d", PBaseTrajectoryT1::pbase_trj_count_.load());
}

void PGraphT1Mng::DisconnectConflictProp() {
  constexpr int kConflictCountGap = 5;
  for (const auto& t : trajectories) {
    const RegistProp k = t->get_type();
    if (k != car_plate && k != car_head && k != car_tail) continue;
    std::vector<T1Ptr> bodies;
    for (const auto& kv : t->corr_map) {
      T1Ptr o = GetTrajectoryByID(trajectories, kv.first);
      if (o && o->stable && o->get_type() == car_body) bodies.push_back(o);
    }
    for (size_t i = 0; i < bodies.size(); ++i)
      for (size_t j = i + 1; j < bodies.size(); ++j) {
        auto ia = t->corr_map.find(static_cast<unsigned>(bodies[i]->id));
        auto ib = t->corr_map.find(static_cast<unsigned>(bodies[j]->id));
        if (ia == t->corr_map.end() || ib == t->corr_map.end()) continue;
        if (std::abs(ia->second.count - ib->second.count) <= kConflictCountGap) continue;
        const T1Ptr& weaker = ia->second.count < ib->second.count ? bodies[i] : bodies[j];
        t->corr_map.erase(static_cast<unsigned>(weaker->id));
        weaker->corr_map.erase(static_cast<unsigned>(t->id));
      }
  }
}

bool TrajectoryClusterMng::FindId(int id) const {
  for (const auto& c : clusters)
    for (const auto& t : c)
      if (t->id == id) return true;
  return false;
}

void TrajectoryClusterMng::Clear() {
  clusters.clear();
  others.clear();
}

void TrajectoryClusterMng::Insert(int id, const T1Ptr& t) {
  if (clusters.empty()) return;
  for (auto& c : clusters)
    for (const auto& m : c)
      if (m->id == id) {
        c.push_back(t);
        return;
      }
  printf("insert error, should find the id\n");
  clusters.push_back({t});
}

void TrajectoryClusterMng::Insert(const T1Ptr& a, const T1Ptr& b) {
  const bool fa = FindId(a->id), fb = FindId(b->id);
  if (!fa && !fb) {
    clusters.push_back({b, a});
  } else if (fb && !fa) {
    Insert(b->id, a);
  } else if (fa && !fb) {
    Insert(a->id, b);
  }
}

std::vector<std::vector<T1Ptr>>& TrajectoryClusterMng::MergePlate(const std::vector<T1Ptr>& list) {
  Clear();
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j) {
      const T1Ptr &p = list[i], &q = list[j];
      if (p->get_type() != car_plate || q->get_type() != car_plate || !p->stable || !q->stable) continue;
      float lcs = 0;
      if (isTheSamePlate(q->core, p->core, kT1PlateSameTolerance, lcs)) Insert(q, p);
    }
  return clusters;
}

std::vector<std::vector<T1Ptr>>& TrajectoryClusterMng::MergeOthersByPlate(const std::vector<T1Ptr>& list) {
  others.clear();
  for (const auto& t : list) {
    if (t->get_type() != car_plate) continue;
    for (const auto& kv : t->corr_map)
      if (T1Ptr o = GetTrajectoryByID(list, kv.first)) InsertOthers(t->id, o);
  }
  clusters.clear();
  for (const auto& kv : others) clusters.push_back(kv.second);
  return clusters;
}

void PGraphT1Mng::Print() {
  std::stable_sort(trajectories.begin(), trajectories.end(), sort_show);
  for (const auto& t : trajectories) {
    if (t->tail) {
      const PBase& n = *t->tail;
      printf("\t[CAP:%d(len:%d),id:%d,type:%s,frn:%d]:(%d,%d,%d,%d)\n", t->capacity, t->length, t->id,
             RegistPropName(n.type).c_str(), n.frn, n.pos.x, n.pos.y, n.pos.width, n.pos.height);
    } else {
      ALG_WARN("\t[%d:%s:%d]", t->id, RegistPropName(unknow_prop).c_str(), -1);
    }
    t->Show();
  }
}

void PGraphT1Mng::OnboardShow() const {
  printf("\n-----frn: %d -----\n", cur_frn);
  for (const auto& t : trajectories)
    printf("[%s] id:%d length:%d capacity:%d frn:%d plate:[%s]\n", RegistPropName(t->get_type()).c_str(), t->id,
           t->length, t->capacity, t->GetLatestFrn(), t->core.str.c_str());
}

}  // namespace qvas
