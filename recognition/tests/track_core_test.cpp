// Detection nodes, plate comparisons, paths and the result JSON of a vehicle.
#include <gtest/gtest.h>

#include <algorithm>

#include "track/lib/track_core.h"
#include "track_scene.h"

namespace qvas {
namespace {

PlateLicense Lic(const std::string& text, int score = 95) {
  track_testing::Annotation a;
  a.text = text;
  a.score = score;
  return track_testing::FakeReadPlate(a)->license;
}

PlateCore Core(const std::string& text, int type) {
  track_testing::Annotation a;
  a.text = text;
  a.plate_type = type;
  return *track_testing::FakeReadPlate(a);
}

TEST(PlateCompare, LcsAndSamePlateTable) {
  struct Case {
    const char* a;
    const char* b;
    int tolerance;
    float lcs;
    bool same;
  } cases[] = {
      {"A12345", "A12345", 0, 6, true},
      {"A123456", "A123456", 0, 7, true},
      {"A123456", "A123956", 0, 6, false},  // one character apart: same only with tolerance 1
      {"A123456", "A123956", 1, 6, true},
      {"A12345", "", 0, 1.1754944e-38f, false},
      {"A12345", "12345", 0, 5, true},      // a missing first character is a subsequence
  };
  for (const auto& c : cases) {
    float lcs = -1;
    EXPECT_EQ(isTheSamePlate(Lic(c.a), Lic(c.b), c.tolerance, lcs), c.same) << c.a << " " << c.b;
    EXPECT_FLOAT_EQ(lcs, c.lcs) << c.a << " " << c.b;
  }
}

TEST(PlateCompare, PlateCoreUsesLcsOnlyForType26AndSkipsAnEmptyFirstSlot) {
  float lcs = -1;
  // Shifted texts: the same by LCS, not position by position.
  EXPECT_TRUE(isTheSamePlate(Core("A12345", 26), Core("12345", 26), 0, lcs));
  EXPECT_FLOAT_EQ(lcs, 5);
  lcs = -1;
  EXPECT_FALSE(isTheSamePlate(Core("A12345", 1), Core("12345", 1), 0, lcs));
  EXPECT_FLOAT_EQ(lcs, -1);  // not written by the positional test
  PlateLicense empty_first = Lic("X12345");
  empty_first.chars[0].code = kCharCodeEmpty;
  EXPECT_TRUE(isTheSamePlate_old_fashion(empty_first, Lic("B12345"), 0, true));
  EXPECT_FALSE(isTheSamePlate_old_fashion(empty_first, Lic("B12345"), 0, false));
  EXPECT_FALSE(isTheSamePlate_old_fashion(Lic(""), Lic(""), 5, false));
}

std::shared_ptr<PBase> Chassis(int x, int w, bool turned) {
  auto n = std::make_shared<PBase>();
  std::vector<cv::Point> p = {{x, 0}, {x + w, 0}, {x + w, 10}, {x, 10}};
  if (turned) std::rotate(p.begin(), p.begin() + 1, p.end());  // same polygon, facing 90 degrees away
  n->chassis = p;
  return n;
}

TEST(PlateCompare, ChassisOverlapTable) {
  struct Case {
    int w, dx;
    bool turned, same;
  } cases[] = {
      {30, 10, true, true},    // ratio 0.5 whatever the directions
      {13, 7, false, true},    // ratio 0.3, same direction
      {13, 7, true, false},    // ratio 0.3, directions 90 degrees apart
      {7, 3, true, false},     // ratio exactly 0.4 is not more than 0.4
      {7, 3, false, true},     // ... but enough when the directions agree
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_same_chaiss(Chassis(0, c.w, false), Chassis(c.dx, c.w, c.turned)), c.same) << c.w << "/" << c.dx;
  EXPECT_FALSE(is_same_chaiss(std::make_shared<PBase>(), Chassis(0, 10, false)));
}

std::shared_ptr<PBase> Node(RegistProp t, cv::Rect r, int frn, const std::string& plate = "") {
  auto n = std::make_shared<PBase>(t, 0, r, frn);
  if (!plate.empty()) {
    track_testing::Annotation a;
    a.text = plate;
    n->plate = track_testing::FakeReadPlate(a);
  }
  return n;
}

TEST(SortRelationships, EmptyListsGiveNoNode) {
  EXPECT_EQ(sort_relationships({}, Node(car_head, {0, 0, 10, 10}, 1)), nullptr);
  EXPECT_EQ(sort_relationships({}, Node(car_plate, {0, 0, 10, 10}, 1, "A1")), nullptr);
}

TEST(SortRelationships, NonPlateTakesTheGreatestOverlapFirstOfEquals) {
  auto t = Node(car_head, {0, 0, 100, 100}, 5);
  auto far = Node(car_head, {500, 500, 10, 10}, 4);
  auto a = Node(car_head, {10, 0, 100, 100}, 4);
  auto b = Node(car_head, {0, 10, 100, 100}, 4);  // the same overlap as a
  EXPECT_EQ(sort_relationships({far, a, b}, t), a);
  auto c = Node(car_head, {900, 900, 10, 10}, 4);
  EXPECT_EQ(sort_relationships({far, c}, t), far);  // an overlap of 0 still counts
}

TEST(SortRelationships, PlatesPreferSamePlateThenSmallerGapThenDistance) {
  auto t = Node(car_plate, {100, 100, 50, 10}, 10, "A12345");
  auto other_near = Node(car_plate, {100, 100, 50, 10}, 9, "B99999");
  auto same_old = Node(car_plate, {300, 100, 50, 10}, 7, "A12345");
  auto same_recent_far = Node(car_plate, {400, 100, 50, 10}, 9, "A12345");
  auto same_recent_near = Node(car_plate, {120, 100, 50, 10}, 9, "A12345");
  EXPECT_EQ(sort_relationships({other_near, same_old}, t), same_old);
  EXPECT_EQ(sort_relationships({same_old, same_recent_far}, t), same_recent_far);
  EXPECT_EQ(sort_relationships({same_recent_far, same_recent_near, same_old}, t), same_recent_near);
  // A node without a reading is a different plate, not a crash.
  auto unread = Node(car_plate, {100, 100, 50, 10}, 9);
  EXPECT_EQ(sort_relationships({unread, same_old}, t), same_old);
}

TEST(ObjectPathTest, KeepsTheNewestHundredAndMerges) {
  ObjectPath p;
  for (int i = 0; i < 101; ++i) {
    ObjectPostion pos;
    pos.frn = i;
    p.appendPosition(pos);
  }
  ASSERT_EQ(p.positions.size(), 100u);
  EXPECT_EQ(p.positions.front().frn, 1);

  auto a = std::make_shared<ObjectPath>(), b = std::make_shared<ObjectPath>();
  auto add = [](ObjectPath& path, int frn, float x, uint64_t t0, uint64_t t1) {
    ObjectPostion pos;
    pos.frn = frn;
    pos.rect = cv::Rect_<float>(x, 0, 0.1f, 0.1f);
    pos.ts_begin = t0;
    pos.ts_end = t1;
    path.appendPosition(pos);
  };
  add(*a, 9, 0.1f, 90, 91);
  add(*a, 7, 0.1f, 70, 71);
  add(*b, 8, 0.5f, 80, 81);
  add(*b, 7, 0.3f, 69, 75);
  add(*b, 5, 0.3f, 50, 51);
  ASSERT_TRUE(MergePath(a, b));
  std::vector<int> frns;
  for (const auto& q : a->positions) frns.push_back(q.frn);
  EXPECT_EQ(frns, (std::vector<int>{9, 8, 7, 5}));
  const ObjectPostion& m = *std::next(a->positions.begin(), 2);
  EXPECT_FLOAT_EQ(m.rect.x, 0.1f);
  EXPECT_FLOAT_EQ(m.rect.width, 0.3f);  // union of 0.1..0.2 and 0.3..0.4
  EXPECT_EQ(m.ts_begin, 69u);
  EXPECT_EQ(m.ts_end, 75u);
  EXPECT_EQ(b->positions.size(), 3u);
  EXPECT_FALSE(MergePath(a, nullptr));
  unsigned long long d = 0;
  EXPECT_TRUE(a->getPathDuration(d));
  EXPECT_EQ(d, 51ull - 90ull);  // oldest end minus newest begin, as unsigned
}

TEST(PBaseJson, EmptyObjectTakesDefaults) {
  auto n = PBase::CreatePBaseFromJson(Json::Value(Json::objectValue));
  EXPECT_EQ(n->type, car_plate);
  EXPECT_EQ(n->conf, 255);
  EXPECT_EQ(n->ts, 0u);
  EXPECT_EQ(n->pos, cv::Rect(0, -1, -1, -1));
  EXPECT_EQ(n->car_type, -1);
  EXPECT_EQ(n->is_real, 255);
  EXPECT_EQ(n->plate, nullptr);
  EXPECT_TRUE(n->chassis.empty());
  EXPECT_EQ(n->id, -1);
  EXPECT_EQ(n->frn, -1);
}

TEST(PBaseJson, RoundTripAndHostileValues) {
  auto n = Node(car_plate, {10, 20, 30, 40}, 7, "A12345");
  n->ts = 123456789012345ull;
  n->chassis = {{1, 2}, {3, 4}};
  n->plate->score = 0;      // the reading's score and fake flag are written, not read back
  n->plate->is_real = 255;
  auto back = PBase::CreatePBaseFromJson(n->ToJson());
  EXPECT_EQ(back->ToJson(), n->ToJson());
  EXPECT_EQ(back->plate->str, "A12345");
  EXPECT_EQ(back->plate->license.length, 6);
  EXPECT_STREQ(back->plate->license.chars[0].text, "A");

  Json::Value v;
  v["pos"] = "x";
  v["type"] = "car";
  v["plate"]["lisence"]["nChar"] = 99;
  v["plate"]["lisence"]["str"] = std::string(200, 'Z');
  v["plate"]["lisence"]["charcode"][0]["code"] = std::string(40, 'Q');
  v["chassis"] = 5;
  auto h = PBase::CreatePBaseFromJson(v);
  EXPECT_EQ(h->type, car_plate);
  EXPECT_EQ(h->pos, cv::Rect(-1, -1, -1, -1));
  EXPECT_EQ(h->plate->license.length, 16);
  EXPECT_EQ(std::string(h->plate->license.text).size(), 63u);
  EXPECT_EQ(std::string(h->plate->license.chars[0].text).size(), 15u);
  EXPECT_EQ(h->plate->license.chars[1].code, 0);
  EXPECT_NO_THROW(PBase::CreatePBaseFromJson(Json::Value(Json::arrayValue)));
}

PlateProp Plate(const std::string& text, int type, int frn, cv::Rect r = {100, 200, 50, 10}) {
  PlateProp p;
  p.license = text;
  p.plate_type = type;
  p.latest_frn = frn;
  p.rect = r;
  return p;
}

TEST(RegistProps2JsonTest, ScalesTypesAndNoPlateEntry) {
  const int order[3] = {0, 1, 2};
  RtPropResult head;
  head.cls = car_head;
  head.rect = {100, 100, 200, 100};
  Json::Value v = RegistProps2Json(7, 0, {head}, {Plate("A12345", 40, 5)}, {}, 1, false, 0x80000000u, 0, 0, order, 1,
                                   0, 1080, 960, 540);
  ASSERT_EQ(v["plate_prop"].size(), 2u);
  EXPECT_EQ(v["plate_prop"][0]["plate_type"].asInt(), 7);
  EXPECT_EQ(v["plate_prop"][0]["left"].asInt(), 0);
  EXPECT_EQ(v["plate_prop"][0]["right"].asInt(), 0);
  EXPECT_EQ(v["plate_prop"][0]["top"].asInt(), 100);
  EXPECT_EQ(v["plate_prop"][0]["plate_width"].asInt(), 50);
  EXPECT_EQ(v["plate_prop"][1]["plate_type"].asInt(), 31);
  EXPECT_EQ(v["plate_prop"][1]["license"].asString(), "");
  EXPECT_EQ(v["plate_prop"][1]["bottom"].asInt(), -1 * 540 / 1080);
  EXPECT_EQ(v["car_head"]["bottom"].asInt(), 199 * 540 / 1080);
  EXPECT_EQ(v["move_direction"].asInt(), 4);
  EXPECT_EQ(v["id"].asInt(), 7);

  Json::Value none = RegistProps2Json(1, 0, {}, {}, {}, -1, false, 0x80000000u, 0, 0, order, 0, 1920, 1080, 960, 540);
  ASSERT_EQ(none["plate_prop"].size(), 1u);
  EXPECT_EQ(none["plate_prop"][0]["plate_type"].asInt(), 31);
}

TEST(RegistProps2JsonTest, PlateOrderSwitchesAndSort) {
  PlateProp police = Plate("ABC0123", 2, 10);
  police.color = 6;
  // Newer by more than 3 frames goes first; near frames order by type.
  const int order[3] = {0, 0, 0};
  Json::Value v = RegistProps2Json(1, 0, {}, {Plate("OLD", 1, 2), police, Plate("NEAR", 1, 9)}, {}, 1, true, 0, 1, 1,
                                   order, 2, 1920, 1080, 1920, 1080);
  ASSERT_EQ(v["plate_prop"].size(), 3u);
  EXPECT_EQ(v["plate_prop"][0]["license"].asString(), "NEAR");
  EXPECT_EQ(v["plate_prop"][1]["license"].asString(), "ABCO123");
  EXPECT_EQ(v["plate_prop"][1]["color"].asInt(), 5);
  EXPECT_EQ(v["plate_prop"][2]["license"].asString(), "OLD");
  EXPECT_EQ(v["plate_prop"][0]["is_danger"].asInt(), 1);
  EXPECT_EQ(v["move_direction"].asInt(), 3);

  // Kind 1 (types 32, 33) asked first moves such a plate to the front.
  const int hk_first[3] = {1, 0, 2};
  Json::Value k = RegistProps2Json(1, 0, {}, {Plate("MAIN", 1, 10), Plate("FU1", 32, 10)}, {}, 1, false, 0, 0, 0,
                                   hk_first, 0, 1, 1, 1, 1);
  EXPECT_EQ(k["plate_prop"][0]["license"].asString(), "FU1");
  // More kinds asked than plates present: nothing to swap past the end.
  const int repeated[3] = {1, 1, 1};
  Json::Value r = RegistProps2Json(1, 0, {}, {Plate("FU1", 32, 10)}, {}, 1, false, 0, 0, 0, repeated, 0, 1, 1, 1, 1);
  EXPECT_EQ(r["plate_prop"].size(), 1u);

  // Frames 0, 3, 6 compare intransitively; the sort still returns every plate once.
  std::vector<PlateProp> loop = {Plate("P0", 3, 0), Plate("P3", 2, 3), Plate("P6", 1, 6)};
  Json::Value l = RegistProps2Json(1, 0, {}, loop, {}, 1, false, 0, 0, 0, order, 0, 1, 1, 1, 1);
  std::vector<std::string> texts;
  for (const auto& e : l["plate_prop"]) texts.push_back(e["license"].asString());
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"P0", "P3", "P6"}));
}

TEST(CarObjTest, FilterPlatesByTypeAndNoPlateMask) {
  CarObj car;
  car.plates = {Plate("A", 1, 1), Plate("B", 26, 1), Plate("C", 33, 1), Plate("D", 40, 1)};
  PlateProp nm = Plate("E", 5, 1);
  nm.cls = kPlateClsNonMotor;
  car.plates.push_back(nm);
  EXPECT_EQ(car.FilterPlateBaseOnType(1u << 1, true, 0), (1u << 1) | (1u << 26) | 0x80u);
  ASSERT_EQ(car.plates.size(), 1u);
  EXPECT_EQ(car.plates[0].license, "A");

  CarObj bare;
  RtPropResult head, body;
  head.cls = car_head;
  body.cls = car_body;
  bare.props = {head, body};
  EXPECT_EQ(bare.FilterPlateBaseOnType(~0u, false, 0), 0x80000000u);
  bare.props[1].flag = 1;  // a body tied to a plate track does not count
  EXPECT_EQ(bare.FilterPlateBaseOnType(~0u, false, 0), 0u);

  EXPECT_EQ(car.getPose(), cv::Rect_<float>(-1, -1, -1, -1));
  car.plates[0].state = 2;
  car.updateImpl(3);
  EXPECT_TRUE(car.updated);
}

}  // namespace
}  // namespace qvas
