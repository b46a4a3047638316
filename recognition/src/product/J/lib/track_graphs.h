// The product track graphs: "NV_graph" tracks non-motor vehicles with plates, "J_graph" motor
// vehicles (plate, head, tail, body) and non-motor vehicles. They share the spatial group and
// the first stage and differ in their second-stage rules.
#pragma once

#include <memory>

#include "track/lib/pbase_graph.h"

namespace qvas {

constexpr int kNonMotorModeMask = 0x400000;  // the one mode mask that selects the NV graph

class PJGroup : public PBaseGroup {
 public:
  void SpatialRulesInit() override;
};

class NVT2Mng : public PGraphT2Mng {
 public:
  void Update(const std::vector<T1Ptr>& t1s, unsigned long long ts, int frn, int width, int height) override;
  void ruleInitImpl() override;
  void setRropOrderImpl() override;
  void matchAndAddNewT2(const std::vector<T1Ptr>& t1s, int frn) override { matchAndAddNewT2ByOrder(t1s, frn); }
  // Objects lacking a plate or a rider track are not counted as updated this frame.
  void onlyNonMotorAllowed();
};

class JT2Mng : public PGraphT2Mng {
 public:
  void ruleInitImpl() override;
  void setRropOrderImpl() override;
  void matchAndAddNewT2(const std::vector<T1Ptr>& t1s, int frn) override { matchAndAddNewT2ByOrder(t1s, frn); }
};

class PNVGraph : public PBaseGraph {
 public:
  void initGraphImpl() override;
};

class PJGraph : public PBaseGraph {
 public:
  void initGraphImpl() override;
};

// The graph the stream algorithm uses for a mode mask, initialised.
std::shared_ptr<PBaseGraph> CreateTrackGraph(int alg_mode_mask);

}  // namespace qvas
