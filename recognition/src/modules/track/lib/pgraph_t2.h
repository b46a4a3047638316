// Second-stage trajectories: first-stage trajectories joined into one tracked object each (a
// vehicle of plate, head, tail and body tracks; a non-motor vehicle of plate and rider tracks),
// whose path, plates, chassis and properties are refreshed every frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "track/lib/pgraph_t1.h"

namespace qvas {

// Type of a second-stage trajectory.
enum VirtualObject : int {
  VIRTUAL_VEHICLE = 1,   // motor vehicle, CarObj
  VIRTUAL_PERSON = 2,    // NPObj
  VIRTUAL_NONMOTOR = 3,  // non-motor vehicle, CarObj
};

constexpr size_t kT2MaxCandidates = 20;
constexpr int kT2JoinCount = 2;           // co-occurrences above which a track joins at once
constexpr int kT2CandidateWaitFrames = 5; // a weakly correlated track waits this long
constexpr int kT2PlatePathTolerance = 3;
constexpr int kT2PropPathTolerance = 1;

struct CandiddateT1Trj {
  int t1_id;
  int t2_id;
  int frn;  // frame at which the join was first proposed
};

class PBaseTrajectoryT2 {
 public:
  PBaseTrajectoryT2(VirtualObject t, int w, int h);
  void push(const T1Ptr& t1) { members.push_back(t1); }
  void pop(int t1_id);
  bool isMember(int t1_id) const;
  bool hasPlate() const;
  int getPropNum(RegistProp p) const;
  T1Ptr getLatestProp(RegistProp p);
  bool Match(const T1Ptr& t1) const;
  void ClearEmptyT1();
  void ClearT1Member(int frn, const std::map<RegistProp, std::vector<uint8_t>>& rules);
  void CalcPlateAndPath(int frn, int alg_mode_mask, const std::vector<RegistProp>& path_props);
  void updatePlate(int frn, int alg_mode_mask);
  void updatePath(int frn, RegistProp prop, const std::vector<RegistProp>& props);
  int updatePathUsingProp(RegistProp prop, int frn, int tolerance);
  void CalcChaissAndProps(int frn);
  void UpdateStatus(int frn);
  void resetType(int t);
  int thisTypeIsBetter(int) const { return 0; }
  // Stable newest-plate member: its newest frame minus frn; false otherwise.
  bool IsValidOutputPlate(const T1Ptr& t1, int frn, int& value) const;

  static std::atomic<uint64_t> union_id_count;

  int id;
  std::vector<T1Ptr> members;
  std::shared_ptr<ObjBase> obj;
  VirtualObject type;
  int state = 1;  // 1 updated this frame, 0 not updated, 2 ended
  int width, height;
  bool has_chassis_degree = false;
  float chassis_degree = 0;
};

using T2Ptr = std::shared_ptr<PBaseTrajectoryT2>;

class PGraphT2Mng {
 public:
  virtual ~PGraphT2Mng() = default;
  void Init(int mask);
  virtual void Update(const std::vector<T1Ptr>& t1s, unsigned long long ts, int frn, int width, int height);
  std::vector<std::shared_ptr<ObjBase>>& GetResult() { return result; }
  virtual void ruleInitImpl() = 0;
  virtual void setRropOrderImpl() = 0;
  virtual void matchAndAddNewT2(const std::vector<T1Ptr>& t1s, int frn) = 0;

  void matchAndAddNewT2ByOrder(const std::vector<T1Ptr>& t1s, int frn);
  // The other joining, by co-occurrence scores (the products do not use it).
  void matchAndAddNewT2ByCorrelationMap(const std::vector<T1Ptr>& t1s, int frn);
  void PushAllT1IntoT2(const std::vector<T1Ptr>& t1s);
  void updateCorrelationMapT2(const std::vector<T1Ptr>& t1s, int frn);
  void clearT1ByCorrScore();
  void PrintRelationList(const std::vector<T1Ptr>& t1s) const;
  void MergeT2(int mode);
  void MergeB2A(const T2Ptr& a, const T2Ptr& b);
  void FlushT2Trajetories(int frn);
  void ResetT2Type(int frn);
  T2Ptr getNewT2(VirtualObject type);
  T2Ptr findPropInGroups(int t1_id) const;
  int findPropInCandidate(const T1Ptr& t1, const T2Ptr& t2) const;
  void pushInCadidateT1(const CandiddateT1Trj& c);
  void popOutCadidateT1(const T1Ptr& t1, const T2Ptr& t2);
  void Print(int frn) const;
  void PrintInfo() const;

  std::vector<T2Ptr> t2_list;
  std::vector<CandiddateT1Trj> candidates;
  std::vector<std::shared_ptr<ObjBase>> result;
  int width = 0, height = 0;
  std::map<VirtualObject, std::vector<std::pair<RegistProp, int>>> prop_order;
  int alg_mode_mask = 0;
  std::vector<RegistProp> path_props;
  std::map<VirtualObject, std::map<RegistProp, std::vector<uint8_t>>> rules;  // [minimum, maximum]

 private:
  void NewT2WithCorrelated(VirtualObject type, const T1Ptr& t, const std::vector<T1Ptr>& t1s);
  void PruneCandidates(const std::vector<T1Ptr>& t1s);
};

// 0 not mergeable, 1 b into a, 2 a into b.
int CanBeMerged_general(const T2Ptr& a, const T2Ptr& b);
// Whether the plate-less vehicle b belongs to the plated vehicle a.
bool CanBeMerged(const T2Ptr& a, const T2Ptr& b);
void ExtractPlates(std::vector<PlateProp>& out, std::vector<PlateProp> plates, int alg_mode_mask);
std::shared_ptr<ObjectPath> GetPath(const T1Ptr& t1, int width, int height, int mode);
std::shared_ptr<ObjectPath> GetPath(const T1Ptr& t1, int width, int height);
std::shared_ptr<ObjectPath> GetPath(const T1Ptr& t1);
bool FrnNewFirst(const PlateProp& a, const PlateProp& b);
bool t1_group_frn_small_first(const T1Ptr& a, const T1Ptr& b);
bool t1_group_frn_big_first(const T1Ptr& a, const T1Ptr& b);

}  // namespace qvas
