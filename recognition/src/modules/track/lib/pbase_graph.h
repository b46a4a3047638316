// The detection graph: the per-frame entry of tracking. It numbers the frame, links the nodes of
// one frame that belong to one physical object (by its group's connection table), then runs the
// first-stage and second-stage managers. Products fill in the group, the table and the managers.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "track/lib/pgraph_t2.h"

namespace qvas {

// A spatial link test; the first node is the one of the smaller kind.
using ConnectRule = bool (*)(const std::shared_ptr<PBase>&, const std::shared_ptr<PBase>&);

bool illegal_connect(const std::shared_ptr<PBase>& a, const std::shared_ptr<PBase>& b);  // never
bool inside_connect(const std::shared_ptr<PBase>& a, const std::shared_ptr<PBase>& b);
bool body_plate_connect(const std::shared_ptr<PBase>& a, const std::shared_ptr<PBase>& b);
bool inside_or_half_connect(const std::shared_ptr<PBase>& a, const std::shared_ptr<PBase>& b);
bool iou_connect(const std::shared_ptr<PBase>& a, const std::shared_ptr<PBase>& b);

class PBaseGroup {
 public:
  PBaseGroup();
  virtual ~PBaseGroup() = default;
  virtual void SpatialRulesInit() = 0;
  void ConnectPermission(RegistProp a, RegistProp b, ConnectRule rule);
  void ConnectDenial(RegistProp a, RegistProp b);
  bool Permit(const RegistProp&, const RegistProp&) const { return true; }
  static bool already_in_group(const std::shared_ptr<PBase>& a, const std::shared_ptr<PBase>& b);
  void SpatialConnect(const std::shared_ptr<PBase>& a, const std::shared_ptr<PBase>& b);
  void SpatialConnect(const std::vector<std::shared_ptr<PBase>>& nodes);
  // Drops every spatial link of the node and the mirror links; 1.
  int DeleteNodeConnection(std::shared_ptr<PBase>& node);

  std::array<std::array<ConnectRule, kRegistPropCount>, kRegistPropCount> rules;
};

class PBaseGraph {
 public:
  virtual ~PBaseGraph();
  virtual void Update(std::vector<std::shared_ptr<PBase>>& nodes, unsigned long long ts, int width, int height);
  virtual void initGraphImpl() = 0;

  int width = 0;
  int height = 0;
  int alg_mode_mask = 0;
  int cur_frn = 0;
  std::string name;
  std::shared_ptr<PBaseGroup> group;
  std::shared_ptr<PGraphT1Mng> t1_mng;
  std::shared_ptr<PGraphT2Mng> t2_mng;
};

}  // namespace qvas
