// First-stage trajectories: chains of detection nodes of one kind over successive frames (one
// plate, one head, one body ...), with their spatial co-occurrence counts and the plate reading
// voted over their newest nodes. Runs on the stream algorithm's thread inside the graph update.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "track/lib/track_core.h"

namespace cv {
class Mat;
}

namespace qvas {

constexpr size_t kT1MaxTrajectories = 100;   // list size after every frame
constexpr int kT1StableLength = 3;
constexpr int kT1LongLength = 6;
constexpr int kT1PlateMaxGap = 4;            // frames a plate may be missed and still follow by text
constexpr int kT1OverlapMaxGap = 2;          // frames other kinds may be missed
constexpr int kT1CompressCapacity = 50;      // chains longer than this fold their oldest node
constexpr int kT1VoteNodes = 5;              // newest nodes taken by the votes
constexpr int kT1PlateSameTolerance = 2;     // characters a continued plate may differ in

// Weighting of the plate votes: 1 by plate width, anything else 1 per node.
enum FlushPlateMethod : int { kFlushPlateUniform = 0, kFlushPlateByWidth = 1 };

struct TrjCorrElem {
  unsigned id = 0;          // the other trajectory (the key)
  int count = 0;            // frames in which the two were linked
  int last_frn = -1;        // last such frame
  RegistProp type = unknow_prop;
  uint8_t cls = 1;          // the other node's plate class; 1 without a reading
};

struct T1_T2_relation {
  int t2_id;
  int score;
};

class PBaseTrajectoryT1 {
 public:
  explicit PBaseTrajectoryT1(const std::shared_ptr<PBase>& first, unsigned new_id);
  ~PBaseTrajectoryT1();
  PBaseTrajectoryT1(const PBaseTrajectoryT1&) = delete;
  PBaseTrajectoryT1& operator=(const PBaseTrajectoryT1&) = delete;

  bool match(const std::shared_ptr<PBase>& node);
  void add_member(const std::shared_ptr<PBase>& node);
  void ClearSimpleConflict();
  void stash() { stash_ = tail; }
  void stash_apply();
  void set_id(unsigned new_id);
  void Flush();
  void Clear() { state = 3; }
  void Erase();
  void CompressTail();
  void UpdateTimeCorrelation(const std::shared_ptr<PBase>& node);
  void CalcTimeCorrelation();  // UpdateTimeCorrelation for every node of the chain
  void CompressHead();         // folds the tail into its predecessor when both show one thing

  void FlushPlateInfo();
  void FlushPlate(FlushPlateMethod m);
  void FlushPlateType(FlushPlateMethod m);
  void FlushPlateColor(FlushPlateMethod m);
  void FlushPlateCls(FlushPlateMethod m);
  void FlushPlateFake(FlushPlateMethod m);
  void FlushPlateExtType(FlushPlateMethod m);
  void FlushPlateDanger(FlushPlateMethod m);
  void FlushCarType(FlushPlateMethod m);

  bool GetLatestFrn(unsigned& frn) const;
  int GetLatestFrn() const { return tail ? tail->frn : -1; }
  RegistProp get_type() const { return tail ? tail->type : unknow_prop; }
  bool CorrToOtherT1(const std::shared_ptr<PBaseTrajectoryT1>& other) const;
  bool CorrToOtherT1(const std::shared_ptr<PBaseTrajectoryT1>& other, TrjCorrElem& out) const;
  void AddT2CorrScore(int t2_id, int score) { t2_relations.push_back({t2_id, score}); }
  int GetMaxScoreT2ID() const;
  void PrintT2RelationList() const;
  void Show() const;

  static std::atomic<int> pbase_trj_count_;

  bool stable = false;
  bool long_track = false;
  int last_frn = -1;
  std::shared_ptr<PBase> head, tail, stash_;
  PlateCore core;
  int length = -1;
  int capacity = -1;
  int id;
  int state = 2;  // 2 created, 3 cleared
  uint8_t plate_history[kPlateHistoryBytes] = {};
  std::vector<T1_T2_relation> t2_relations;
  std::map<unsigned, TrjCorrElem> corr_map;

 private:
  // Applies one attribute vote when the tail is this frame's plate reading.
  bool VoteActs() const;
  void CopyTailReadingIfEmpty();
  template <typename Get, typename Set>
  void VoteAttribute(FlushPlateMethod m, int max_nodes, Get get, Set set);
};

using T1Ptr = std::shared_ptr<PBaseTrajectoryT1>;

class PGraphT1Mng {
 public:
  virtual ~PGraphT1Mng() = default;
  virtual void Update(std::vector<std::shared_ptr<PBase>>& nodes, unsigned long long ts, int frn);
  virtual std::vector<T1Ptr>& GetResult() { return trajectories; }
  virtual void AddTrajectory(const std::shared_ptr<PBase>& node, std::vector<T1Ptr> unused = {});

  void Stash();
  void StashApply();
  void UpdateStatus();
  void ClearTrajectories();
  void CompressTrajectory();
  void UpdatePlate();
  void UpdateCarType();
  bool ClearUnstableNode(const T1Ptr& t, int max_len, int min_idle) const;
  bool ClearUnstableNode(const T1Ptr& t, int max_len) const;
  bool FindTrajectory(int id) const;
  // Drops the weaker of two body tracks seen with one plate, head or tail track when their
  // co-occurrence counts differ by more than 5.
  void DisconnectConflictProp();
  void Print();
  void OnboardShow() const;

  std::vector<T1Ptr> trajectories;
  int cur_frn = 0;
  unsigned next_id = 0;
};

// Groups of first-stage trajectories: same-plate clusters, and per plate track the tracks seen
// with it.
class TrajectoryClusterMng {
 public:
  bool FindId(int id) const;
  void Clear();
  void Insert(int id, const T1Ptr& t);
  void Insert(const T1Ptr& a, const T1Ptr& b);
  std::vector<std::vector<T1Ptr>>& MergePlate(const std::vector<T1Ptr>& list);
  void InsertOthers(int id, const T1Ptr& t) { others[id].push_back(t); }
  std::vector<std::vector<T1Ptr>>& MergeOthersByPlate(const std::vector<T1Ptr>& list);

  std::vector<std::vector<T1Ptr>> clusters;
  std::map<int, std::vector<T1Ptr>> others;
};

T1Ptr GetTrajectoryByID(const std::vector<T1Ptr>& list, unsigned id);
float get_weight(int width);
PlateLicense vote_plate_use_mix(const std::vector<std::pair<PlateLicense, float>>& list, int plate_type);
PlateLicense vote_plate_use_cnt(const std::vector<std::pair<PlateLicense, float>>& list, int plate_type);
PlateLicense vote_plate_use_conf(const std::vector<std::pair<PlateLicense, float>>& list, int plate_type);
PlateLicense vote_plate_use_whole_plate(const std::vector<std::pair<PlateLicense, float>>& list, int plate_type);
bool sort_t1_group(const T1Ptr& a, const T1Ptr& b);
bool sort_show(const T1Ptr& a, const T1Ptr& b);
bool compareFrn(const T1Ptr& a, const T1Ptr& b);
bool compareFrn_trajlength(const T1Ptr& a, const T1Ptr& b);

}  // namespace qvas
