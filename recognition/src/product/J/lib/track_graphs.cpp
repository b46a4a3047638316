#include "product/J/lib/track_graphs.h"

namespace qvas {

void PJGroup::SpatialRulesInit() {
  for (auto& row : rules) row.fill(&illegal_connect);
  ConnectPermission(car_plate, car_body, &body_plate_connect);
  ConnectPermission(car_plate, car_head, &inside_or_half_connect);
  ConnectPermission(car_plate, car_tail, &inside_connect);
  ConnectPermission(car_tail, car_body, &inside_or_half_connect);
  ConnectPermission(car_head, car_body, &inside_or_half_connect);
  ConnectPermission(car_head, car_tail, &iou_connect);
  ConnectPermission(car_plate, non_vehicle, &inside_or_half_connect);
}

void NVT2Mng::ruleInitImpl() {
  rules.clear();
  path_props.clear();
  rules[VIRTUAL_NONMOTOR] = {{car_plate, {0, 1}}, {non_vehicle, {1, 1}}};
}

void NVT2Mng::setRropOrderImpl() { prop_order[VIRTUAL_NONMOTOR] = {{car_plate, 1}, {non_vehicle, 1}}; }

void NVT2Mng::Update(const std::vector<T1Ptr>& t1s, unsigned long long ts, int frn, int width, int height) {
  PGraphT2Mng::Update(t1s, ts, frn, width, height);
  onlyNonMotorAllowed();
}

void NVT2Mng::onlyNonMotorAllowed() {
  for (auto& t : t2_list) {
    if (t->state != 1) continue;
    bool plate = false, rider = false;
    for (const auto& m : t->members) {
      if (!m->tail) continue;
      if (m->tail->type == car_plate) plate = true;
      if (m->tail->type == non_vehicle) rider = true;
    }
    if (!plate || !rider) t->state = 0;
  }
}

void JT2Mng::ruleInitImpl() {
  rules.clear();
  path_props.clear();
  rules[VIRTUAL_VEHICLE] = {{car_plate, {0, 3}}, {car_head, {0, 1}}, {car_tail, {0, 1}}, {car_body, {1, 1}}};
  rules[VIRTUAL_NONMOTOR] = {{car_plate, {0, 1}}, {non_vehicle, {1, 1}}};
  path_props = {car_head, car_tail, car_body};
}

void JT2Mng::setRropOrderImpl() {
  prop_order[VIRTUAL_VEHICLE] = {{car_plate, 1}, {car_body, 1}, {car_head, 1}, {car_tail, 1}};
  prop_order[VIRTUAL_NONMOTOR] = {{car_plate, 1}, {non_vehicle, 1}};
}

namespace {
template <typename T2>
void InitGraph(PBaseGraph& g, const char* name) {
  g.name = name;
  auto group = std::make_shared<PJGroup>();
  g.group = group;
  group->SpatialRulesInit();
  g.t1_mng = std::make_shared<PGraphT1Mng>();
  auto t2 = std::make_shared<T2>();
  g.t2_mng = t2;
  t2->Init(g.alg_mode_mask);
}
}  // namespace

void PNVGraph::initGraphImpl() { InitGraph<NVT2Mng>(*this, "NV_graph"); }
void PJGraph::initGraphImpl() { InitGraph<JT2Mng>(*this, "J_graph"); }

std::shared_ptr<PBaseGraph> CreateTrackGraph(int alg_mode_mask) {
  std::shared_ptr<PBaseGraph> g;
  if (alg_mode_mask == kNonMotorModeMask)
    g = std::make_shared<PNVGraph>();
  else
    g = std::make_shared<PJGraph>();
  g->alg_mode_mask = alg_mode_mask;
  g->initGraphImpl();
  return g;
}

}  // namespace qvas
