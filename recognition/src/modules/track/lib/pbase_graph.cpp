#include "track/lib/pbase_graph.h"

#include <algorithm>

#include "common/geometry/geometry.h"
#include "common/timing/debug_log_printer.h"
#include "track/lib/object_pool.h"

namespace qvas {

namespace {
constexpr double kIouConnect = 0.7;

bool KnownKind(int k) { return k >= 0 && k < kRegistPropCount; }
}  // namespace

bool illegal_connect(const std::shared_ptr<PBase>&, const std::shared_ptr<PBase>&) { return false; }

bool inside_connect(const std::shared_ptr<PBase>& a, const std::shared_ptr<PBase>& b) {
  return RectAInRectB(a->pos, b->pos);
}

bool body_plate_connect(const std::shared_ptr<PBase>& a, const std::shared_ptr<PBase>& b) {
  const cv::Rect top(b->pos.x, b->pos.y, b->pos.width, b->pos.height / 3);
  return RectAInRectB(a->pos, b->pos) && !RectAInRectB(a->pos, top);
}

bool inside_or_half_connect(const std::shared_ptr<PBase>& a, const std::shared_ptr<PBase>& b) {
  if (RectAInRectB(a->pos, b->pos)) return true;
  cv::Rect crop;
  if (!RectACropedRectB(a->pos, b->pos, crop)) return false;
  return static_cast<double>(crop.width) * crop.height >
         static_cast<double>(a->pos.width) * a->pos.height / 2.0;
}

bool iou_connect(const std::shared_ptr<PBase>& a, const std::shared_ptr<PBase>& b) {
  return static_cast<double>(RectIOU(a->pos, b->pos)) > kIouConnect;
}

PBaseGroup::PBaseGroup() {
  for (auto& row : rules) row.fill(&illegal_connect);
}

void PBaseGroup::ConnectPermission(RegistProp a, RegistProp b, ConnectRule rule) {
  if (!KnownKind(a) || !KnownKind(b)) return;
  rules[static_cast<size_t>(a)][static_cast<size_t>(b)] = rule;
  rules[static_cast<size_t>(b)][static_cast<size_t>(a)] = rule;
}

void PBaseGroup::ConnectDenial(RegistProp a, RegistProp b) { ConnectPermission(a, b, &illegal_connect); }

bool PBaseGroup::already_in_group(const std::shared_ptr<PBase>& a, const std::shared_ptr<PBase>& b) {
  if (a == b) return true;
  return std::find(a->spatial.begin(), a->spatial.end(), b) != a->spatial.end();
}

void PBaseGroup::SpatialConnect(const std::shared_ptr<PBase>& a, const std::shared_ptr<PBase>& b) {
  if (!a || !b) return;
  if (a->type == b->type && a->type != car_plate) return;
  if (already_in_group(a, b)) return;
  bool linked = false;
  if (a->chassis.empty() || b->chassis.empty()) {
    // Kinds outside the table are never linked.
    if (!KnownKind(a->type) || !KnownKind(b->type)) return;
    ConnectRule rule = rules[static_cast<size_t>(a->type)][static_cast<size_t>(b->type)];
    linked = a->type > b->type ? rule(b, a) : rule(a, b);
  } else {
    linked = is_same_chaiss(a, b);
  }
  if (!linked) return;
  a->spatial_push_back(b);
  b->spatial_push_back(a);
}

void PBaseGroup::SpatialConnect(const std::vector<std::shared_ptr<PBase>>& nodes) {
  for (const auto& n : nodes)
    if (n) n->id = 0;
  for (size_t i = 0; i < nodes.size(); ++i)
    for (size_t j = i + 1; j < nodes.size(); ++j) SpatialConnect(nodes[i], nodes[j]);
}

int PBaseGroup::DeleteNodeConnection(std::shared_ptr<PBase>& node) {
  if (!node) return 1;
  for (const auto& o : node->spatial)
    o->spatial.erase(std::remove(o->spatial.begin(), o->spatial.end(), node), o->spatial.end());
  node->spatial.clear();
  return 1;
}

PBaseGraph::~PBaseGraph() {
  group.reset();
  t2_mng.reset();
  t1_mng.reset();
  ALG_WARN("ptrj size %d", PBaseTrajectoryT1::pbase_trj_count_.load());
  ALG_WARN("before detector: <PBase> pool free %d, used %d", ObjectPool<PBase>::Instance().FreeCount(),
           ObjectPool<PBase>::Instance().UsedCount());
}

void PBaseGraph::Update(std::vector<std::shared_ptr<PBase>>& nodes, unsigned long long ts, int w, int h) {
  ++cur_frn;
  width = w;
  height = h;
  for (auto& n : nodes)
    if (n) n->frn = cur_frn;
  if (group) group->SpatialConnect(nodes);
  if (t1_mng) {
    t1_mng->Update(nodes, ts, cur_frn);
    t1_mng->Print();
  }
  if (t1_mng && t2_mng) {
    t2_mng->Update(t1_mng->GetResult(), ts, cur_frn, width, height);
    t2_mng->GetResult();
    t2_mng->Print(cur_frn);
  }
  ALG_WARN("pbase count: %d", ObjectPool<PBase>::Instance().UsedCount());
  ALG_WARN("pbase_traj count: %d", PBaseTrajectoryT1::pbase_trj_count_.load());
}

}  // namespace qvas
