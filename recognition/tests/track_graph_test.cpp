// The detection graph, both trajectory stages and the product graphs, on hand-made nodes and on
// scripted scenes played through the detector and plate-reader doubles.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "product/J/lib/track_graphs.h"
#include "track_scene.h"

namespace qvas {
namespace {

using track_testing::Annotation;
using NodePtr = std::shared_ptr<PBase>;

NodePtr Node(RegistProp t, cv::Rect r, int frn = 1, const std::string& plate = "", int width_score = 95) {
  auto n = std::make_shared<PBase>(t, 0, r, frn);
  if (!plate.empty()) {
    Annotation a;
    a.text = plate;
    a.score = width_score;
    n->plate = track_testing::FakeReadPlate(a);
  }
  return n;
}

bool Linked(const NodePtr& a, const NodePtr& b) {
  PJGroup g;
  g.SpatialRulesInit();
  std::vector<NodePtr> nodes = {a, b};
  g.SpatialConnect(nodes);
  const bool ab = std::count(a->spatial.begin(), a->spatial.end(), b) == 1;
  const bool ba = std::count(b->spatial.begin(), b->spatial.end(), a) == 1;
  EXPECT_EQ(ab, ba);
  a->spatial.clear();
  b->spatial.clear();
  return ab;
}

TEST(SpatialGroup, ConnectionTable) {
  const cv::Rect body(0, 0, 300, 300);
  struct Case {
    const char* what;
    NodePtr a, b;
    bool linked;
  } cases[] = {
      {"two plates", Node(car_plate, {10, 10, 50, 10}), Node(car_plate, {10, 10, 50, 10}), false},
      {"two bodies", Node(car_body, body), Node(car_body, body), false},
      {"plate in lower body", Node(car_plate, {100, 250, 60, 20}), Node(car_body, body), true},
      {"plate in top third", Node(car_plate, {100, 10, 60, 20}), Node(car_body, body), false},
      {"plate across the third", Node(car_plate, {100, 90, 60, 20}), Node(car_body, body), true},
      {"body before plate", Node(car_body, body), Node(car_plate, {100, 250, 60, 20}), true},
      {"head equals tail", Node(car_head, {0, 0, 100, 100}), Node(car_tail, {0, 0, 100, 100}), true},
      {"head tail IoU 0.7", Node(car_head, {0, 0, 100, 70}), Node(car_tail, {0, 0, 100, 100}), false},
      {"head tail IoU 0.75", Node(car_head, {0, 0, 100, 75}), Node(car_tail, {0, 0, 100, 100}), true},
      {"plate half on head", Node(car_plate, {90, 10, 20, 10}), Node(car_head, {0, 0, 101, 100}), true},
      {"plate in non-vehicle", Node(car_plate, {10, 10, 20, 10}), Node(non_vehicle, {0, 0, 100, 100}), true},
      {"pair without a rule", Node(car_head, {0, 0, 100, 100}), Node(ped_body, {0, 0, 100, 100}), false},
      {"unknown kind", Node(static_cast<RegistProp>(40), body), Node(car_plate, {10, 10, 5, 5}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Linked(c.a, c.b), c.linked) << c.what;

  // Nodes that both carry chassis points are decided by the chassis alone.
  auto a = Node(car_head, {0, 0, 10, 10}), b = Node(ped_body, {500, 500, 10, 10});
  a->chassis = {{0, 0}, {30, 0}, {30, 10}, {0, 10}};
  b->chassis = {{10, 0}, {40, 0}, {40, 10}, {10, 10}};
  EXPECT_TRUE(Linked(a, b));
}

TEST(SpatialGroup, LinksOncePerPairAndResetsIds) {
  PJGroup g;
  g.SpatialRulesInit();
  auto plate = Node(car_plate, {100, 250, 60, 20}), body = Node(car_body, {0, 0, 300, 300});
  plate->id = 9;
  std::vector<NodePtr> nodes = {plate, body};
  g.SpatialConnect(nodes);
  g.SpatialConnect(plate, body);
  EXPECT_EQ(plate->spatial.size(), 1u);
  EXPECT_EQ(body->spatial.size(), 1u);
  EXPECT_EQ(plate->id, 0);
  EXPECT_EQ(g.DeleteNodeConnection(plate), 1);
  EXPECT_TRUE(body->spatial.empty());
}

TEST(TrackGraph, ProductByModeMask) {
  EXPECT_EQ(CreateTrackGraph(0x400000)->name, "NV_graph");
  EXPECT_EQ(CreateTrackGraph(0x400001)->name, "J_graph");
  EXPECT_EQ(CreateTrackGraph(0x200)->name, "J_graph");
  auto g = CreateTrackGraph(1);
  std::vector<NodePtr> none;
  g->Update(none, 0, 1920, 1080);
  g->Update(none, 0, 1920, 1080);
  EXPECT_EQ(g->cur_frn, 2);
  EXPECT_EQ(g->t1_mng->cur_frn, 2);
}

// Feeds one node per frame through a first-stage manager.
struct T1Driver {
  PGraphT1Mng mng;
  int frn = 0;
  void Step(std::vector<NodePtr> nodes) {
    ++frn;
    for (auto& n : nodes) n->frn = n->frn_begin = n->frn_end = frn;
    mng.Update(nodes, 0, frn);
  }
};

TEST(FirstStage, IdleClearingByLength) {
  struct Case {
    int length, cleared_after;
  } cases[] = {{1, 5}, {2, 10}, {6, 20}, {15, 30}, {30, 20}};
  for (const auto& c : cases) {
    T1Driver d;
    for (int i = 0; i < c.length; ++i) d.Step({Node(car_head, {100, 100, 100, 100})});
    ASSERT_EQ(d.mng.trajectories.size(), 1u);
    EXPECT_EQ(d.mng.trajectories[0]->id, 0);
    EXPECT_EQ(d.mng.trajectories[0]->length, c.length);
    int idle = 0;
    while (!d.mng.trajectories.empty() && idle < 100) {
      d.Step({});
      ++idle;
    }
    EXPECT_EQ(idle, c.cleared_after) << "length " << c.length;
  }
}

TEST(FirstStage, MatchingGapsAndOverlaps) {
  struct Case {
    const char* what;
    RegistProp kind;
    cv::Rect next;
    int gap;
    bool joins;
  } cases[] = {
      {"head IoU 0.6 gap 1", car_head, {0, 0, 100, 60}, 1, true},
      {"head IoU 0.6 gap 2", car_head, {0, 0, 100, 60}, 2, true},
      {"head IoU 0.6 gap 3", car_head, {0, 0, 100, 60}, 3, false},
      {"head IoU 0.5", car_head, {0, 0, 100, 50}, 1, false},
      {"rider IoU 0.35", non_vehicle, {0, 0, 100, 35}, 1, true},
      {"plate by overlap only", car_plate, {0, 0, 100, 100}, 1, false},
  };
  for (const auto& c : cases) {
    T1Driver d;
    d.Step({Node(c.kind, {0, 0, 100, 100})});
    for (int i = 1; i < c.gap; ++i) d.Step({});
    d.Step({Node(c.kind, c.next)});
    EXPECT_EQ(d.mng.trajectories.size(), c.joins ? 1u : 2u) << c.what;
  }
  for (int gap : {4, 5}) {
    T1Driver d;
    d.Step({Node(car_plate, {0, 0, 100, 20}, 1, "A12345")});
    for (int i = 1; i < gap; ++i) d.Step({});
    d.Step({Node(car_plate, {900, 900, 100, 20}, 1, "A12845")});  // far away, one character misread
    ASSERT_FALSE(d.mng.trajectories.empty());
    EXPECT_EQ(d.mng.trajectories.back()->id, gap == 4 ? 0 : 1) << "plate gap " << gap;
    EXPECT_EQ(d.mng.trajectories.back()->length, gap == 4 ? 2 : 1) << "plate gap " << gap;
  }
}

TEST(FirstStage, TwoHeadsForOneTrajectoryKeepTheBestOverlap) {
  T1Driver d;
  d.Step({Node(car_head, {0, 0, 100, 100})});
  auto good = Node(car_head, {5, 0, 100, 100}), weaker = Node(car_head, {20, 0, 100, 100});
  d.Step({weaker, good});
  ASSERT_EQ(d.mng.trajectories.size(), 2u);
  EXPECT_EQ(d.mng.trajectories[0]->tail, good);
  EXPECT_EQ(d.mng.trajectories[0]->length, 2);
  EXPECT_EQ(d.mng.trajectories[1]->tail, weaker);
  EXPECT_TRUE(weaker->top_list.empty());
  EXPECT_EQ(weaker->id, 1);
}

TEST(FirstStage, CapKeepsTheHundredNewest) {
  T1Driver d;
  d.Step({Node(car_head, {5000, 5000, 50, 50})});
  std::vector<NodePtr> many;
  for (int i = 0; i < 100; ++i) many.push_back(Node(car_head, {(i % 10) * 60, (i / 10) * 60, 50, 50}));
  d.Step(many);
  EXPECT_EQ(d.mng.trajectories.size(), 100u);
  EXPECT_FALSE(d.mng.FindTrajectory(0));
  EXPECT_TRUE(d.mng.FindTrajectory(100));
}

TEST(FirstStage, LongChainFoldsItsOldestNode) {
  T1Driver d;
  d.Step({Node(car_head, {0, 0, 100, 100})});
  for (int i = 1; i < 52; ++i) d.Step({Node(car_head, {2, 0, 100, 100})});
  ASSERT_EQ(d.mng.trajectories.size(), 1u);
  const auto& t = d.mng.trajectories[0];
  EXPECT_EQ(t->length, 52);
  EXPECT_LT(t->capacity, 52);
  EXPECT_EQ(t->head->frn_begin, 1);
  EXPECT_EQ(t->head->pos, cv::Rect(0, 0, 100, 100));
  EXPECT_EQ(t->head->member_count, 3);  // folded once at 51 nodes and once at 52
}

TEST(FirstStage, CorrelationCountsAndPlateVote) {
  T1Driver d;
  PJGroup g;
  g.SpatialRulesInit();
  const char* reads[] = {"A12345", "A12845", "A12345", "A12345", "A12845", "A12345"};
  for (const char* r : reads) {
    std::vector<NodePtr> nodes = {Node(car_plate, {100, 250, 130, 20}, 1, r), Node(car_body, {0, 0, 300, 300})};
    for (auto& n : nodes) n->frn = d.frn + 1;
    g.SpatialConnect(nodes);
    d.Step(nodes);
  }
  ASSERT_EQ(d.mng.trajectories.size(), 2u);
  const auto& plate = d.mng.trajectories[0];
  EXPECT_EQ(plate->core.str, "A12345");
  EXPECT_EQ(plate->core.state, 2);
  EXPECT_TRUE(plate->stable);
  EXPECT_TRUE(plate->long_track);
  ASSERT_EQ(plate->corr_map.size(), 1u);
  EXPECT_EQ(plate->corr_map.begin()->second.count, 6);
  EXPECT_EQ(plate->corr_map.begin()->second.type, car_body);
  EXPECT_EQ(d.mng.trajectories[1]->corr_map.begin()->second.cls, 1);
  // Newest reading first in the history: "5" (code 5) at character 5, frame 6.
  EXPECT_EQ(plate->plate_history[10], 5);
  EXPECT_EQ(plate->plate_history[28], 6);
  EXPECT_EQ(plate->plate_history[26], 0x80);
}

TEST(PlateVote, WeightsAndMixedVote) {
  EXPECT_FLOAT_EQ(get_weight(59), 0.1f);
  EXPECT_FLOAT_EQ(get_weight(60), 0.1f);
  EXPECT_FLOAT_EQ(get_weight(130), 0.55f);
  EXPECT_FLOAT_EQ(get_weight(200), 1.0f);
  EXPECT_FLOAT_EQ(get_weight(201), 1.0f);

  auto lic = [](const std::string& t, int score) {
    Annotation a;
    a.text = t;
    a.score = score;
    return track_testing::FakeReadPlate(a)->license;
  };
  // The high tally (score above 90) wins over a larger low tally.
  PlateLicense v = vote_plate_use_mix({{lic("A", 95), 1.f}, {lic("B", 80), 1.f}, {lic("B", 85), 1.f}}, 1);
  EXPECT_STREQ(v.text, "A");
  EXPECT_EQ(v.chars[0].confidence, 95);
  EXPECT_EQ(v.confidence, 95);
  // Types 19 and 20: a 7-character reading casts no vote for the eighth character.
  auto seven = lic("A123456", 95), eight = lic("A1234567", 80);
  EXPECT_STREQ(vote_plate_use_mix({{seven, 1.f}, {seven, 1.f}, {eight, 1.f}}, 19).text, "A1234567");
  EXPECT_STREQ(vote_plate_use_mix({{seven, 1.f}, {seven, 1.f}, {eight, 1.f}}, 1).text, "A123456");
  EXPECT_EQ(vote_plate_use_mix({}, 1).length, 0);
}

TEST(PlateVote, CountConfidenceAndWholePlate) {
  auto lic = [](const std::string& t, int score) {
    Annotation a;
    a.text = t;
    a.score = score;
    return track_testing::FakeReadPlate(a)->license;
  };
  // Counting: two low-score "B" readings outweigh one high "A"; a tie goes to the smaller code.
  EXPECT_STREQ(vote_plate_use_cnt({{lic("A1", 95), 1.f}, {lic("B1", 80), 1.f}, {lic("B1", 85), 1.f}}, 1).text, "B1");
  EXPECT_STREQ(vote_plate_use_cnt({{lic("B1", 95), 1.f}, {lic("A1", 95), 1.f}}, 1).text, "A1");
  // Confidence: the best single score times weight wins.
  EXPECT_STREQ(vote_plate_use_conf({{lic("A1", 95), 1.f}, {lic("B1", 80), 1.f}, {lic("B1", 85), 1.f}}, 1).text,
               "A1");
  // Whole plates: the largest group of same plates, its first reading.
  PlateLicense w = vote_plate_use_whole_plate(
      {{lic("A12", 90), 1.f}, {lic("B99", 90), 1.f}, {lic("B99", 80), 1.f}, {lic("A12", 70), 1.f}, {lic("B99", 60), 1.f}},
      1);
  EXPECT_STREQ(w.text, "B99");
  EXPECT_EQ(w.chars[0].confidence, 90);
  EXPECT_EQ(vote_plate_use_whole_plate({}, 1).length, 0);
  EXPECT_EQ(vote_plate_use_whole_plate({}, 1).confidence, 255);
}

TEST(TrackCore, BuildVersionIsTenDigits) {
  const std::string v = getTempAlgVersion();
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v.find_first_not_of("0123456789"), std::string::npos);
}

// A first-stage trajectory made by hand: `kind` nodes over frames first..last.
T1Ptr MakeT1(RegistProp kind, int id, int first, int last, const std::string& plate = "") {
  NodePtr prev;
  T1Ptr t;
  for (int f = first; f <= last; ++f) {
    auto n = Node(kind, {100, 100, 100, 20}, f, plate);
    if (!t) {
      t = std::make_shared<PBaseTrajectoryT1>(n, static_cast<unsigned>(id));
    } else {
      prev->bottom_list.push_back(n);
      n->top_list.push_back(prev);
      t->tail = n;
    }
    prev = n;
  }
  t->set_id(static_cast<unsigned>(id));
  t->Flush();
  if (!plate.empty()) {
    t->core = *t->tail->plate;
    t->core.state = 2;
  }
  return t;
}

void Correlate(const T1Ptr& a, const T1Ptr& b, int count) {
  TrjCorrElem e;
  e.id = static_cast<unsigned>(b->id);
  e.count = count;
  e.last_frn = b->GetLatestFrn();
  e.type = b->get_type();
  a->corr_map[e.id] = e;
}

TEST(SecondStage, MergeNeedsSeparateSpansTwoCorrelatedPairsAndOnePlate) {
  auto make = [](bool overlap_bodies, const std::string& plate_b, int corr) {
    auto a = std::make_shared<PBaseTrajectoryT2>(VIRTUAL_VEHICLE, 1920, 1080);
    auto b = std::make_shared<PBaseTrajectoryT2>(VIRTUAL_VEHICLE, 1920, 1080);
    auto pa = MakeT1(car_plate, 1, 1, 12, "A12345"), ba = MakeT1(car_body, 2, 1, 12);
    auto pb = MakeT1(car_plate, 3, 14, 30, plate_b), hb = MakeT1(car_head, 4, 14, 30);
    a->members = {pa, ba};
    b->members = {pb, hb};
    if (overlap_bodies) b->members.push_back(MakeT1(car_body, 5, 10, 30));
    Correlate(ba, pb, corr);
    Correlate(pa, hb, corr);
    return std::make_pair(a, b);
  };
  auto m = make(false, "A12345", 12);
  EXPECT_EQ(CanBeMerged_general(m.first, m.second), 2);  // b's plate is the newer
  EXPECT_EQ(CanBeMerged_general(m.first, m.first), 0);
  m = make(false, "A12345", 9);  // below the threshold of 10
  EXPECT_EQ(CanBeMerged_general(m.first, m.second), 0);
  m = make(false, "B99999", 12);
  EXPECT_EQ(CanBeMerged_general(m.first, m.second), 0);
  m = make(true, "A12345", 12);  // bodies seen in overlapping frames
  EXPECT_EQ(CanBeMerged_general(m.first, m.second), 0);

  // Two objects without plates never merge.
  auto a = std::make_shared<PBaseTrajectoryT2>(VIRTUAL_VEHICLE, 1920, 1080);
  auto b = std::make_shared<PBaseTrajectoryT2>(VIRTUAL_VEHICLE, 1920, 1080);
  auto ba = MakeT1(car_body, 10, 1, 12), ha = MakeT1(car_head, 11, 1, 12);
  auto hb = MakeT1(car_head, 12, 14, 30), tb = MakeT1(car_tail, 13, 14, 30);
  a->members = {ba, ha};
  b->members = {hb, tb};
  Correlate(ba, hb, 20);
  Correlate(ha, tb, 20);
  Correlate(ba, tb, 20);
  EXPECT_EQ(CanBeMerged_general(a, b), 0);
}

TEST(FirstStage, CompressHeadFoldsAStillTail) {
  T1Driver d;
  d.Step({Node(car_head, {0, 0, 100, 100})});
  d.Step({Node(car_head, {1, 0, 100, 100})});
  auto t = d.mng.trajectories[0];
  auto old_tail = t->tail;
  t->CompressHead();
  EXPECT_NE(t->tail, old_tail);
  EXPECT_EQ(t->tail->frn, 2);
  EXPECT_EQ(t->tail->frn_begin, 1);
  EXPECT_EQ(t->tail->member_count, 2);
  EXPECT_TRUE(t->tail->bottom_list.empty());
  d.Step({Node(car_head, {30, 0, 100, 100})});  // moved: IoU below 0.9
  auto moved = t->tail;
  t->CompressHead();
  EXPECT_EQ(t->tail, moved);
}

TEST(SecondStage, MergeWithoutPlateIntoPlatedVehicle) {
  JT2Mng mng;
  mng.Init(1);
  auto with = mng.getNewT2(VIRTUAL_VEHICLE), without = mng.getNewT2(VIRTUAL_VEHICLE);
  auto plate = MakeT1(car_plate, 1, 1, 10, "A12345");
  auto head = MakeT1(car_head, 2, 12, 20), body = MakeT1(car_body, 3, 12, 20);
  with->members = {plate};
  without->members = {head, body};
  Correlate(plate, head, 3);
  EXPECT_FALSE(CanBeMerged(with, without));  // the body is not correlated with the plate
  Correlate(plate, body, 3);
  EXPECT_TRUE(CanBeMerged(with, without));
  mng.MergeT2(0);
  EXPECT_EQ(with->members.size(), 3u);
  EXPECT_TRUE(without->members.empty());
}

TEST(FirstStage, ClustersAndBodyConflicts) {
  auto p1 = MakeT1(car_plate, 1, 1, 10, "A12345"), p2 = MakeT1(car_plate, 2, 12, 20, "A12345");
  auto p3 = MakeT1(car_plate, 3, 1, 10, "B99999");
  auto b1 = MakeT1(car_body, 4, 1, 10), b2 = MakeT1(car_body, 5, 1, 10);
  Correlate(p1, b1, 9);
  Correlate(p1, b2, 2);
  Correlate(b2, p1, 2);
  TrajectoryClusterMng c;
  auto& same = c.MergePlate({p1, p2, p3, b1});
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].size(), 2u);
  auto& by_plate = c.MergeOthersByPlate({p1, p2, p3, b1, b2});
  ASSERT_EQ(by_plate.size(), 1u);
  EXPECT_EQ(by_plate[0].size(), 2u);

  PGraphT1Mng mng;
  mng.trajectories = {p1, b1, b2};
  mng.DisconnectConflictProp();
  EXPECT_TRUE(p1->corr_map.count(4));
  EXPECT_FALSE(p1->corr_map.count(5));
  EXPECT_FALSE(b2->corr_map.count(1));
}

TEST(SecondStage, JoiningByCorrelationScores) {
  JT2Mng mng;
  mng.Init(1);
  auto plate = MakeT1(car_plate, 1, 1, 10, "A12345"), body = MakeT1(car_body, 2, 1, 10);
  Correlate(plate, body, 5);
  Correlate(body, plate, 5);
  auto g = mng.getNewT2(VIRTUAL_VEHICLE);
  g->push(plate);
  mng.matchAndAddNewT2ByCorrelationMap({plate, body}, 10);
  ASSERT_EQ(mng.t2_list.size(), 1u);
  EXPECT_TRUE(g->isMember(2));
  EXPECT_EQ(body->GetMaxScoreT2ID(), g->id);
}

TEST(SecondStage, PlateMembersCappedByRules) {
  JT2Mng mng;
  mng.Init(1);
  auto t = std::make_shared<PBaseTrajectoryT2>(VIRTUAL_VEHICLE, 1920, 1080);
  auto p1 = MakeT1(car_plate, 1, 1, 10, "A11111"), p2 = MakeT1(car_plate, 2, 1, 10, "B22222");
  auto p3 = MakeT1(car_plate, 3, 1, 10, "C33333"), p4 = MakeT1(car_plate, 4, 1, 11, "D44444");
  t->members = {p1, p2, p3, p4};
  t->ClearT1Member(11, mng.rules[VIRTUAL_VEHICLE]);
  EXPECT_EQ(t->members.size(), 4u);  // a fourth distinct plate stays while not cleared
  p2->Clear();
  t->ClearT1Member(11, mng.rules[VIRTUAL_VEHICLE]);
  EXPECT_EQ(t->members.size(), 3u);
  EXPECT_FALSE(t->isMember(2));
  auto dup_old = MakeT1(car_plate, 5, 1, 8, "A11111");
  t->members.push_back(dup_old);
  t->ClearT1Member(11, mng.rules[VIRTUAL_VEHICLE]);
  EXPECT_FALSE(t->isMember(5));
  EXPECT_TRUE(t->isMember(1));
  // A kind the vehicle does not list is dropped.
  t->members.push_back(MakeT1(non_vehicle, 6, 1, 11));
  t->ClearT1Member(11, mng.rules[VIRTUAL_VEHICLE]);
  EXPECT_FALSE(t->isMember(6));
}

TEST(SecondStage, ExtractPlatesByMask) {
  auto plate = [](const std::string& t, int type, int frn) {
    PlateProp p;
    p.license = t;
    p.plate_type = type;
    p.latest_frn = frn;
    return p;
  };
  std::vector<PlateProp> all = {plate("LCS", 26, 5), plate("STD", 1, 4), plate("FX1", 32, 6), plate("FU2", 33, 3),
                                plate("MA3", 35, 2), plate("BIG", 40, 1)};
  std::vector<PlateProp> out;
  ExtractPlates(out, all, 0x400000);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].license, "LCS");
  out.clear();
  ExtractPlates(out, all, 0x201);  // special first plate (type 1): prefixes required
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].license, "STD");
  EXPECT_EQ(out[1].license, "MA3");
  EXPECT_EQ(out[2].license, "FU2");
  out.clear();
  all[1].plate_type = 2;  // not special: the newest of each kind
  ExtractPlates(out, all, 0x201);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].license, "FX1");
  out.clear();
  ExtractPlates(out, {plate("BIG", 40, 1)}, 1);
  ASSERT_EQ(out.size(), 1u);
}

TEST(SecondStage, JoiningByCorrelationAndCandidates) {
  JT2Mng mng;
  mng.Init(1);
  auto plate = MakeT1(car_plate, 0, 1, 5, "A12345");
  std::vector<T1Ptr> t1s = {plate};
  const uint64_t before = PBaseTrajectoryT2::union_id_count;
  mng.Update(t1s, 0, 5, 1920, 1080);
  ASSERT_EQ(mng.t2_list.size(), 1u);
  EXPECT_EQ(mng.t2_list[0]->id, static_cast<int>(before + 1));
  EXPECT_EQ(mng.result[0]->union_id, before + 1);
  // A stable head correlated 5 times with the plate joins at once.
  auto head = MakeT1(car_head, 1, 1, 5);
  Correlate(head, plate, 5);
  t1s.push_back(head);
  mng.Update(t1s, 0, 5, 1920, 1080);
  ASSERT_EQ(mng.t2_list.size(), 1u);
  EXPECT_TRUE(mng.t2_list[0]->isMember(1));
  // Correlated only twice: a candidate, and after more than 5 frames an object of its own.
  auto tail = MakeT1(car_tail, 2, 1, 5);
  Correlate(tail, plate, 2);
  t1s.push_back(tail);
  for (int f = 6; f <= 11; ++f) {
    mng.Update(t1s, 0, f, 1920, 1080);
    EXPECT_EQ(mng.t2_list.size(), 1u) << f;
    EXPECT_EQ(mng.candidates.size(), 1u);
  }
  mng.Update(t1s, 0, 12, 1920, 1080);
  ASSERT_EQ(mng.t2_list.size(), 2u);
  EXPECT_TRUE(mng.t2_list[1]->isMember(2));
  EXPECT_TRUE(mng.candidates.empty());
}

TEST(SecondStage, PathStateFollowsThePlateThenOtherKinds) {
  JT2Mng mng;
  mng.Init(1);
  auto t = std::make_shared<PBaseTrajectoryT2>(VIRTUAL_VEHICLE, 1000, 1000);
  t->members = {MakeT1(car_plate, 1, 1, 8, "A12345"), MakeT1(car_head, 2, 1, 10)};
  t->state = 0;
  t->updatePath(10, car_plate, mng.path_props);
  EXPECT_EQ(t->state, 1);  // plate updated 2 frames ago
  auto car = std::static_pointer_cast<CarObj>(t->obj);
  EXPECT_EQ(car->path_prop, car_plate);
  EXPECT_FLOAT_EQ(car->getPose().x, 0.1f);
  t->updatePath(11, car_plate, mng.path_props);
  EXPECT_EQ(t->state, 0);  // 3 frames ago: the plate path is still used
  EXPECT_EQ(car->path_prop, car_plate);

  auto h = std::make_shared<PBaseTrajectoryT2>(VIRTUAL_VEHICLE, 1000, 1000);
  h->members = {MakeT1(car_head, 2, 1, 10)};
  h->updatePath(10, car_plate, mng.path_props);
  EXPECT_EQ(h->state, 1);
  auto hc = std::static_pointer_cast<CarObj>(h->obj);
  EXPECT_EQ(hc->path_prop, car_head);
  // The lower-half window of the head box: x + w/3, y + h/2, w/3, h/2.
  EXPECT_NEAR(hc->getPose().x, (100 + 100 / 3.0) / 1000, 1e-6);
  EXPECT_NEAR(hc->getPose().height, 10 / 1000.0, 1e-6);
  h->updatePath(11, car_plate, mng.path_props);
  EXPECT_EQ(h->state, 0);
}

// ---- scripted scenes ----

track_testing::TrackScene LoadScene(const std::string& name) {
  std::ifstream in(std::string(TRACK_SCENES_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  track_testing::TrackScene scene;
  std::string error;
  EXPECT_TRUE(track_testing::ParseTrackScene(s.str(), scene, error)) << name << ": " << error;
  return scene;
}

std::vector<std::string> PlatesOf(const ObjBase& o) {
  std::vector<std::string> out;
  if (auto c = dynamic_cast<const CarObj*>(&o))
    for (const auto& p : c->plates) out.push_back(p.license);
  return out;
}

TEST(Scenes, CrossingVehiclesKeepTheirPlates) {
  auto scene = LoadScene("crossing.json");
  std::map<std::string, uint64_t> owner;
  track_testing::PlayScene(scene, [&](int f, const PBaseGraph& g) {
    const auto& objs = g.t2_mng->result;
    if (f >= 3) {
      EXPECT_EQ(objs.size(), 2u) << "frame " << f;
    }
    for (const auto& o : objs) {
      auto plates = PlatesOf(*o);
      ASSERT_EQ(plates.size(), 1u) << "frame " << f;
      auto it = owner.emplace(plates[0], o->union_id).first;
      EXPECT_EQ(it->second, o->union_id) << plates[0] << " changed object at frame " << f;
      EXPECT_EQ(o->state, 1);
    }
  });
  EXPECT_EQ(owner.size(), 2u);
}

TEST(Scenes, MisreadsOcclusionAndStop) {
  auto scene = LoadScene("misread_stop.json");
  std::set<uint64_t> ids;
  std::set<std::string> plates_seen;
  track_testing::PlayScene(scene, [&](int f, const PBaseGraph& g) {
    for (const auto& o : g.t2_mng->result) {
      ids.insert(o->union_id);
      for (const auto& p : PlatesOf(*o)) plates_seen.insert(p);
      if (f == 30) {
        EXPECT_EQ(o->state, 1);
      }
    }
  });
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(plates_seen, (std::set<std::string>{"A12345"}));
}

TEST(Scenes, VehicleWithoutPlateFollowsItsHead) {
  auto scene = LoadScene("no_plate.json");
  auto g = track_testing::PlayScene(scene, nullptr);
  ASSERT_EQ(g->t2_mng->result.size(), 1u);
  auto car = std::dynamic_pointer_cast<CarObj>(g->t2_mng->result[0]);
  ASSERT_TRUE(car);
  EXPECT_TRUE(car->plates.empty());
  EXPECT_EQ(car->path_prop, car_head);
  EXPECT_EQ(car->state, 1);
  EXPECT_EQ(car->FilterPlateBaseOnType(~0u, false, 0), 0x80000000u);
}

TEST(Scenes, NonMotorGraphKeepsOnlyPlatedRiders) {
  auto scene = LoadScene("non_motor.json");
  auto g = track_testing::PlayScene(scene, nullptr);
  EXPECT_EQ(g->name, "NV_graph");
  ASSERT_EQ(g->t2_mng->t2_list.size(), 1u);
  EXPECT_EQ(g->t2_mng->t2_list[0]->type, VIRTUAL_NONMOTOR);
  EXPECT_EQ(g->t2_mng->t2_list[0]->members.size(), 2u);
  EXPECT_EQ(PlatesOf(*g->t2_mng->result[0]), (std::vector<std::string>{"N12345"}));
}

TEST(Scenes, ParserRefusesBadScripts) {
  const char* bad[] = {
      "", "[]", "{\"frames\": 3}", "{\"frames\": [{\"objects\": [{\"class\": \"car_wheel\", \"box\": [0,0,1,1]}]}]}",
      "{\"frames\": [{\"objects\": [{\"class\": \"car_plate\", \"box\": [0,0,1]}]}]}",
      "{\"frames\": [{\"objects\": [{\"class\": \"car_plate\", \"box\": [0,0,1,1], \"text\": \"a-1\"}]}]}",
      "{\"frame_count\": 3, \"vehicles\": [{\"size\": [10, 10], \"path\": [[4, 0, 0]]}]}",
      "{\"frame_count\": 3, \"vehicles\": [{\"size\": [10, 10], \"path\": [[2, 0, 0], [1, 0, 0]]}]}",
      "{\"frames\": [{\"pts\": 5}, {\"pts\": 5}]}",
      "{\"frame_count\": 999999}",
  };
  for (const char* b : bad) {
    track_testing::TrackScene s;
    std::string error;
    EXPECT_FALSE(track_testing::ParseTrackScene(b, s, error)) << b;
    EXPECT_FALSE(error.empty());
  }
  track_testing::TrackScene s;
  std::string error;
  EXPECT_FALSE(track_testing::ParseTrackScene("{\"frames\": " + std::string(500, '['), s, error));  // nesting
}

TEST(Scenes, DetectorLooksFramesUpByPts) {
  track_testing::TrackScene s;
  std::string error;
  ASSERT_TRUE(track_testing::ParseTrackScene(
      "{\"frames\": [{\"pts\": 77, \"objects\": [{\"class\": \"car_plate\", \"box\": [1,2,3,4], \"text\": \"AB1\","
      " \"real\": 0}]}]}",
      s, error))
      << error;
  track_testing::FakeDetector d(s);
  EXPECT_TRUE(d.Detect(78, 1).empty());
  auto nodes = d.Detect(77, 3);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0]->ts, 77u);
  EXPECT_EQ(nodes[0]->frn, 3);
  EXPECT_EQ(nodes[0]->node_state, 3);
  EXPECT_EQ(nodes[0]->plate->str, "AB1");
  EXPECT_EQ(nodes[0]->plate->is_real, 0);
  EXPECT_STREQ(nodes[0]->plate->license.text, "AB1");
}

}  // namespace
}  // namespace qvas
