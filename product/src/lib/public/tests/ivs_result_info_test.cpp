#include "ivs_result_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "guarded_buffer.h"
#include "json_helpers.h"
#include "proto_factory.h"
#include "qves/log.h"

namespace {

void setText(char* dst, std::size_t width, const std::string& s) {
    std::memset(dst, 0, width);
    std::memcpy(dst, s.data(), std::min(s.size(), width - 1));
}

QV_RECT rect(int l, int t, int r, int b) {
    QV_RECT q;
    q.left = l;
    q.top = t;
    q.right = r;
    q.bottom = b;
    return q;
}

// A result with every field set to something other than its default.
SIvsResultInfo sampleResult(int k) {
    SIvsResultInfo r;
    TH_PlateResult& p = r.param.plateResult;
    setText(p.license, sizeof(p.license), k == 0 ? "京A12345" : "粤B6789" + std::to_string(k));
    setText(p.color, sizeof(p.color), "蓝色");
    p.nColor = 1 + k;
    p.nType = 19;
    p.nConfidence = 97;
    p.nBright = -12;
    p.nDirection = 3;
    p.rcLocation = rect(10 + k, 20, 110, -40);
    p.nTimeUsed = 37;
    p.tvPTS.uTVSec = 0xF0000000u + k;
    p.tvPTS.uTVUSec = 999999;
    p.trigType = 64;
    p.carBright = 200;
    p.carColor = 6;
    p.wcResult = 2;
    p.uId = 0xDEADBEEFu - k;
    p.bdTime.assign(1704135845, 7000);
    p.isEncrypt = 1;
    p.trueWidth = 44;
    p.distance = 9;
    p.isFake = 1;
    p.struCarLocation = rect(-1, -2, 3000, 4000);
    p.carBrand.brand = 17;
    p.carBrand.type = 3;
    p.carBrand.model = 40000;
    p.licenseExtType = 5;
    p.triggerTimeMs = 0xFFFFFFF0u;
    p.ruleId = 2;
    setText(p.reserved1, sizeof(p.reserved1), "ext");
    setText(r.param.imgPath, sizeof(r.param.imgPath), "/tmp/ivs/scene_" + std::to_string(k) + ".jpg");
    setText(r.param.imgSDPath, sizeof(r.param.imgSDPath), "/mnt/sd/pic/20240102/030405.jpg");
    setText(r.param.imgFragmentPath, sizeof(r.param.imgFragmentPath), "/tmp/ivs/plate.jpg");

    for (int i = 0; i < 2; ++i) {
        SPlateInfo pl;
        pl.license = i == 0 ? "京A12345" : "WQ-" + std::to_string(k);
        pl.image_path = "/tmp/ivs/plate_" + std::to_string(i) + ".jpg";
        pl.image_size = 1234 + i;
        pl.color = 2 + i;
        pl.type = 31 - i;
        pl.pos = rect(1 + i, -2, 300, 400 + k);
        pl.confidence = 88;
        pl.plate_width = 120 + i;
        pl.is_fake = -1;
        r.plates.push_back(pl);
    }
    r.car_prop.direction = 2;
    r.car_prop.color = 8;
    r.car_prop.pos = rect(5, 6, 700, 800);
    r.car_prop.head_pos = rect(50, 60, 70, 80 + k);
    r.car_prop.brand.brand = 254;
    r.car_prop.brand.type = 0;
    r.car_prop.brand.model = 65534;
    r.clear_time = 30 + k;
    r.open_gateway_flg = 1;
    return r;
}

void expectRectEq(const QV_RECT& a, const QV_RECT& b) {
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.bottom, b.bottom);
}

// What must survive a round trip (confidence and is_fake are not carried).
void expectSameResult(const SIvsResultInfo& got, const SIvsResultInfo& want) {
    EXPECT_EQ(std::memcmp(&got.param, &want.param, sizeof(want.param)), 0);
    ASSERT_EQ(got.plates.size(), want.plates.size());
    for (std::size_t i = 0; i < want.plates.size(); ++i) {
        SCOPED_TRACE("plate " + std::to_string(i));
        const SPlateInfo& g = got.plates[i];
        const SPlateInfo& w = want.plates[i];
        EXPECT_EQ(g.license, w.license);
        EXPECT_EQ(g.image_path, w.image_path);
        EXPECT_EQ(g.image_size, w.image_size);
        EXPECT_EQ(g.color, w.color);
        EXPECT_EQ(g.type, w.type);
        EXPECT_EQ(g.plate_width, w.plate_width);
        expectRectEq(g.pos, w.pos);
        EXPECT_EQ(g.confidence, 0);
        EXPECT_EQ(g.is_fake, 0);
    }
    EXPECT_EQ(got.car_prop.direction, want.car_prop.direction);
    EXPECT_EQ(got.car_prop.color, want.car_prop.color);
    expectRectEq(got.car_prop.pos, want.car_prop.pos);
    expectRectEq(got.car_prop.head_pos, want.car_prop.head_pos);
    EXPECT_EQ(got.car_prop.brand.brand, want.car_prop.brand.brand);
    EXPECT_EQ(got.car_prop.brand.type, want.car_prop.brand.type);
    EXPECT_EQ(got.car_prop.brand.model, want.car_prop.brand.model);
    EXPECT_EQ(got.clear_time, want.clear_time);
    EXPECT_EQ(got.open_gateway_flg, want.open_gateway_flg);
}

std::string packed(const SIvsResultInfo& r) {
    std::string s;
    EXPECT_TRUE(r.pack(s));
    return s;
}

std::string rawParam() {
    IVS_RESULT_PARAM p;
    return std::string(reinterpret_cast<const char*>(&p), sizeof(p));
}

bool unpackGuarded(const std::string& bytes, SIvsResultInfo& out) {
    GuardedBuffer buf(bytes);
    return out.unpack(buf.data(), buf.size());
}

// ---- fixed records ---------------------------------------------------------

TEST(ResultRecords, FreshPlateRecordIsTheEmptyResult) {
    qvr::CProtoFactory::instance().setLanguage(true);  // English
    TH_PlateResult p;
    qvr::CProtoFactory::instance().setLanguage(false);
    TH_PlateResult zh;

    unsigned char want[168] = {};
    std::memcpy(want, "_NONE_", 6);
    want[77] = 255;                     // carColor unknown
    want[120] = want[121] = 255;        // brand, type unknown
    want[122] = want[123] = 0xFF;       // model unknown
    EXPECT_EQ(std::memcmp(&p, want, sizeof(want)), 0);
    EXPECT_STREQ(zh.license, "_无_");

    IVS_RESULT_PARAM param;
    const char* raw = reinterpret_cast<const char*>(&param);
    EXPECT_EQ(std::string(raw + 168, 384), std::string(384, '\0'));

    SIvsResultInfo::initObj(p);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p), 168), std::string(168, '\0'));
}

TEST(ResultRecords, DefaultVehicleAndResult) {
    SIvsResultInfo r;
    EXPECT_TRUE(r.plates.empty());
    EXPECT_EQ(r.car_prop.color, 255);
    EXPECT_EQ(r.car_prop.direction, 0);
    EXPECT_EQ(r.car_prop.brand.brand, 255);
    EXPECT_EQ(r.car_prop.brand.type, 255);
    EXPECT_EQ(r.car_prop.brand.model, 65535);
    EXPECT_EQ(r.clear_time, 0);
    EXPECT_EQ(r.open_gateway_flg, 0);
    SGrupPlateInfo g;
    EXPECT_EQ(g.state, 0);
    EXPECT_TRUE(g.devicename.empty());
}

// ---- packed result -----------------------------------------------------------

TEST(PackedResult, RoundTripKeepsEveryCarriedField) {
    const SIvsResultInfo want = sampleResult(0);
    SIvsResultInfo got;
    ASSERT_TRUE(unpackGuarded(packed(want), got));
    expectSameResult(got, want);
}

TEST(PackedResult, LayoutIsRawParamThenOneLineOfJson) {
    const SIvsResultInfo r = sampleResult(1);
    const std::string s = packed(r);
    ASSERT_GT(s.size(), 552u);
    EXPECT_EQ(std::memcmp(s.data(), &r.param, 552), 0);
    const std::string text = s.substr(552);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    EXPECT_EQ(text.rfind("{\"car_prop\":", 0), 0u) << text;  // members by name

    SIvsResultInfo empty;
    const std::string e = packed(empty);
    EXPECT_EQ(e.substr(552),
              "{\"car_prop\":{\"brand\":{\"brand\":255,\"model\":65535,\"type\":255},\"color\":255,"
              "\"direction\":0,\"head_pos\":{\"bottom\":0,\"left\":0,\"right\":0,\"top\":0},"
              "\"pos\":{\"bottom\":0,\"left\":0,\"right\":0,\"top\":0}},\"clear_time\":0,"
              "\"open_gateway_flg\":0,\"plates\":[]}\n");
}

TEST(PackedResult, PackAppendsToTheOutput) {
    std::string s = "head";
    ASSERT_TRUE(sampleResult(0).pack(s));
    EXPECT_EQ(s.substr(0, 4), "head");
    SIvsResultInfo got;
    EXPECT_TRUE(got.unpack(s.data() + 4, s.size() - 4));
}

struct BadResultCase {
    const char* name;
    std::string bytes;
};

std::vector<BadResultCase> badResultCases() {
    const std::string p = rawParam();
    const std::string goodCar = "\"car_prop\":{}";
    return {
        {"empty", ""},
        {"one_byte_short", p.substr(0, 551)},
        {"param_only", p},
        {"not_json", p + "plates"},
        {"unfinished_json", p + "{\"plates\":[],\"car_prop\":{}"},
        {"array_root", p + "[{\"plates\":[]}]"},
        {"number_root", p + "7"},
        {"no_plates", p + "{" + goodCar + "}"},
        {"plates_object", p + "{\"plates\":{}," + goodCar + "}"},
        {"plates_text", p + "{\"plates\":\"A1\"," + goodCar + "}"},
        {"plate_entry_number", p + "{\"plates\":[{},5]," + goodCar + "}"},
        {"plate_entry_array", p + "{\"plates\":[[]]," + goodCar + "}"},
        {"plate_pos_number", p + "{\"plates\":[{\"pos\":3}]," + goodCar + "}"},
        {"no_car_prop", p + "{\"plates\":[]}"},
        {"car_prop_null", p + "{\"plates\":[],\"car_prop\":null}"},
        {"car_prop_array", p + "{\"plates\":[],\"car_prop\":[]}"},
        {"car_prop_number", p + "{\"plates\":[],\"car_prop\":1}"},
    };
}

TEST(PackedResult, UnpackRefusesBrokenInput) {
    for (const BadResultCase& c : badResultCases()) {
        SCOPED_TRACE(c.name);
        SIvsResultInfo r;
        EXPECT_FALSE(unpackGuarded(c.bytes, r));
    }
    SIvsResultInfo r;
    EXPECT_FALSE(r.unpack(nullptr, 600));
}

TEST(PackedResult, UnpackedTextFieldsAlwaysEndInsideTheirWidth) {
    // A sender that fills the text fields completely must not make readers
    // run off the end of them.
    SIvsResultInfo src;
    std::string bytes = packed(src);
    std::memset(&bytes[0], 'L', 16);          // license
    std::memset(&bytes[16], 'C', 8);          // color
    std::memset(&bytes[152], 'R', 16);        // ruleId and reserved1
    std::memset(&bytes[168], 'P', 3 * 128);   // the three paths
    SIvsResultInfo r;
    ASSERT_TRUE(unpackGuarded(bytes, r));
    EXPECT_EQ(std::string(r.param.plateResult.license), std::string(15, 'L'));
    EXPECT_EQ(std::string(r.param.plateResult.color), std::string(7, 'C'));
    EXPECT_EQ(std::string(r.param.plateResult.reserved1), std::string(14, 'R'));
    EXPECT_EQ(std::string(r.param.imgPath), std::string(127, 'P'));
    EXPECT_EQ(std::string(r.param.imgSDPath), std::string(127, 'P'));
    EXPECT_EQ(std::string(r.param.imgFragmentPath), std::string(127, 'P'));
    EXPECT_EQ(r.param.plateResult.ruleId, 'R') << "neighbouring fields untouched";
}

TEST(PackedResult, LenientMembersTakeTheirDefaults) {
    const std::string text =
        "{\"plates\":[{\"color\":\"2\",\"type\":3.0},null,{\"license\":7,\"pos\":{\"left\":4,\"top\":\"x\"}}],"
        "\"open_gateway_flg\":\"1\","
        "\"car_prop\":{\"direction\":1.5,\"pos\":7,\"brand\":{\"brand\":-1,\"type\":-3,\"model\":-2}}}";
    SIvsResultInfo r;
    r.car_prop.pos = rect(9, 9, 9, 9);
    ASSERT_TRUE(unpackGuarded(rawParam() + text, r));
    ASSERT_EQ(r.plates.size(), 3u);
    EXPECT_EQ(r.plates[0].color, 0);   // a text is not an integer
    EXPECT_EQ(r.plates[0].type, 3);
    EXPECT_EQ(r.plates[0].license, "");
    expectRectEq(r.plates[0].pos, QV_RECT());
    EXPECT_EQ(r.plates[1].license, "");  // null entry gives an empty plate
    EXPECT_EQ(r.plates[2].license, "");
    EXPECT_EQ(r.plates[2].pos.left, 4);
    EXPECT_EQ(r.plates[2].pos.top, 0);
    EXPECT_EQ(r.open_gateway_flg, 0);
    EXPECT_EQ(r.clear_time, 0);
    EXPECT_EQ(r.car_prop.direction, 0);
    EXPECT_EQ(r.car_prop.color, 255);
    expectRectEq(r.car_prop.pos, rect(9, 9, 9, 9));  // not an object: unchanged
    EXPECT_EQ(r.car_prop.brand.brand, 255);
    EXPECT_EQ(r.car_prop.brand.type, 255);
    EXPECT_EQ(r.car_prop.brand.model, 65535);
}

TEST(PackedResult, BrandValuesBeyondTheirFieldAreUnknown) {
    SCarInfo car;
    Json::Value v;
    ASSERT_TRUE(Json::String2Json("{\"brand\":{\"brand\":256,\"type\":255,\"model\":65536}}", v));
    ASSERT_TRUE(car.unpack(v));
    EXPECT_EQ(car.brand.brand, 255);
    EXPECT_EQ(car.brand.type, 255);
    EXPECT_EQ(car.brand.model, 65535);
    EXPECT_FALSE(car.unpack(Json::Value(Json::arrayValue)));
}

TEST(PackedResult, EmptyPlateListRoundTrips) {
    SIvsResultInfo want = sampleResult(2);
    want.plates.clear();
    SIvsResultInfo got;
    ASSERT_TRUE(unpackGuarded(packed(want), got));
    expectSameResult(got, want);
}

TEST(PackedResult, PlatesOnTheirOwn) {
    const SIvsResultInfo src = sampleResult(3);
    std::string text;
    ASSERT_TRUE(src.packplates(text));
    EXPECT_EQ(text.back(), '\n');
    SIvsResultInfo got;
    ASSERT_TRUE(got.unpackplates(text.data(), text.size()));
    ASSERT_EQ(got.plates.size(), 2u);
    EXPECT_EQ(got.plates[1].license, src.plates[1].license);
    ASSERT_TRUE(got.unpackplates("[]", 2));  // appends nothing
    EXPECT_EQ(got.plates.size(), 2u);
    EXPECT_FALSE(got.unpackplates(nullptr, 4));
    EXPECT_FALSE(got.unpackplates("{\"a\":1}", 7));
    EXPECT_FALSE(got.unpackplates("[1", 2));
}

TEST(PackedResult, GetAllPlateJoinsLicenses) {
    SIvsResultInfo r;
    EXPECT_EQ(r.getAllPlate(","), "");
    SPlateInfo a;
    a.license = "A1";
    r.plates.push_back(a);
    EXPECT_EQ(r.getAllPlate(","), "A1");
    SPlateInfo b;
    b.license = "B2";
    r.plates.push_back(b);
    EXPECT_EQ(r.getAllPlate(","), "A1,B2");
    EXPECT_EQ(r.getAllPlate(nullptr), "A1 B2");
    EXPECT_EQ(r.getAllPlate(), "A1 B2");
}

TEST(PackedResult, DumpCopesWithUnterminatedTexts) {
    SIvsResultInfo r = sampleResult(0);
    std::memset(r.param.plateResult.license, 'A', sizeof(r.param.plateResult.license));
    std::memset(r.param.imgFragmentPath, 'B', sizeof(r.param.imgFragmentPath));
    r.dumpInfo(nullptr);
    r.dumpInfo("x: ");
}

// ---- broken-down time -----------------------------------------------------------

class BDTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        if (hadTz_) {
            oldTz_ = tz;
        }
        setenv("TZ", "CST-8", 1);  // UTC+8, no daylight saving
        tzset();
    }
    void TearDown() override {
        if (hadTz_) {
            setenv("TZ", oldTz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool hadTz_ = false;
    std::string oldTz_;
};

TEST_F(BDTimeTest, TimestampOfLocalFields) {
    _QvBDTime t;
    EXPECT_EQ(t.timestamp(), 0u);
    t.year = 2024;
    t.mon = 1;
    t.mday = 2;
    t.hour = 3;
    t.min = 4;
    t.sec = 5;
    t.msec = 7;
    // 2024-01-02 03:04:05 at UTC+8 is 2024-01-01 19:04:05 UTC.
    EXPECT_EQ(t.timestamp(), 1704135845ull * 1000 + 7);
    t.mon = 0;
    EXPECT_EQ(t.timestamp(), 0u);
}

TEST_F(BDTimeTest, AssignFillsLocalFields) {
    _QvBDTime t;
    std::memset(static_cast<void*>(&t), 0xAB, sizeof(t));
    ASSERT_TRUE(t.assign(1704135845, 999999));
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.mon, 1);
    EXPECT_EQ(t.mday, 2);
    EXPECT_EQ(t.hour, 3);
    EXPECT_EQ(t.min, 4);
    EXPECT_EQ(t.sec, 5);
    EXPECT_EQ(t.msec, 999 & 255);
    EXPECT_EQ(t.pad0[0] | t.pad0[1] | t.pad1[0] | t.pad1[3], 0);
    EXPECT_EQ(t.timestamp(), 1704135845ull * 1000 + 231);

    ASSERT_TRUE(t.getLocaltime());
    const uint64_t now = static_cast<uint64_t>(time(nullptr)) * 1000;
    EXPECT_LE(t.timestamp(), now + 1000);
    EXPECT_GE(t.timestamp() + 2000, now);
}

// ---- group records -----------------------------------------------------------------

SGrupPlateInfo sampleGroup(int k, const std::string& name) {
    SGrupPlateInfo g;
    g.info = sampleResult(k);
    g.devicename = name;
    g.state = 3 + k;
    return g;
}

std::string packedGroup(const SGrupPlateInfo& g) {
    std::string s;
    EXPECT_TRUE(g.pack(s));
    return s;
}

std::string u32(uint32_t v) {
    std::string s(4, '\0');
    std::memcpy(&s[0], &v, 4);
    return s;
}

TEST(GroupRecords, GroupRoundTrip) {
    const SGrupPlateInfo want = sampleGroup(4, "出口-东门");
    const std::string bytes = packedGroup(want);
    uint32_t n;
    std::memcpy(&n, bytes.data(), 4);
    EXPECT_EQ(n, packed(want.info).size());
    EXPECT_EQ(bytes.substr(4 + n), "{\"devicename\":\"出口-东门\",\"state\":7}\n");

    GuardedBuffer buf(bytes);
    SGrupPlateInfo got;
    ASSERT_TRUE(got.unpack(buf.data(), buf.isize()));
    expectSameResult(got.info, want.info);
    EXPECT_EQ(got.devicename, want.devicename);
    EXPECT_EQ(got.state, want.state);
}

TEST(GroupRecords, PairRoundTrip) {
    SGroupPlateInforPair want;
    want.enter = sampleGroup(5, "entry");
    want.leave = sampleGroup(6, "exit");
    want.leave.info.plates.pop_back();
    std::string bytes;
    ASSERT_TRUE(want.pack(bytes));

    const std::string e = packedGroup(want.enter);
    const std::string l = packedGroup(want.leave);
    EXPECT_EQ(bytes, u32(static_cast<uint32_t>(e.size())) + e + u32(static_cast<uint32_t>(l.size())) + l);

    GuardedBuffer buf(bytes);
    SGroupPlateInforPair got;
    ASSERT_TRUE(got.unpack(buf.data(), buf.isize()));
    expectSameResult(got.enter.info, want.enter.info);
    expectSameResult(got.leave.info, want.leave.info);
    EXPECT_EQ(got.enter.devicename, "entry");
    EXPECT_EQ(got.leave.devicename, "exit");
    EXPECT_EQ(got.enter.state, 8);
    EXPECT_EQ(got.leave.state, 9);
}

struct BadBytesCase {
    const char* name;
    std::string bytes;
};

std::vector<BadBytesCase> badGroupCases() {
    const std::string res = packed(sampleResult(0));
    const uint32_t n = static_cast<uint32_t>(res.size());
    const std::string ext = "{\"devicename\":\"d\",\"state\":1}\n";
    return {
        {"empty", ""},
        {"partial_length_word", std::string("\x10\x00", 2)},
        {"length_only", u32(0)},
        {"length_wraps", u32(0xFFFFFFFFu) + res + ext},
        {"length_wraps_to_small", u32(0xFFFFFFFDu) + res + ext},
        {"length_one_past_end", u32(n + 1) + res},
        {"length_past_end", u32(n + static_cast<uint32_t>(ext.size()) + 1) + res + ext},
        {"inner_result_short", u32(100) + res.substr(0, 100) + ext},
        {"extension_missing", u32(n) + res},
        {"extension_not_json", u32(n) + res + "devicename=d"},
        {"extension_array", u32(n) + res + "[1,2]\n"},
    };
}

TEST(GroupRecords, GroupUnpackRefusesBrokenInput) {
    for (const BadBytesCase& c : badGroupCases()) {
        SCOPED_TRACE(c.name);
        GuardedBuffer buf(c.bytes);
        SGrupPlateInfo g;
        EXPECT_FALSE(g.unpack(buf.data(), buf.isize()));
    }
    SGrupPlateInfo g;
    const std::string good = packedGroup(sampleGroup(0, "d"));
    EXPECT_FALSE(g.unpack(good.data(), -1));
    EXPECT_FALSE(g.unpack(nullptr, 40));
}

std::vector<BadBytesCase> badPairCases() {
    const std::string e = packedGroup(sampleGroup(0, "in"));
    const std::string l = packedGroup(sampleGroup(1, "out"));
    const uint32_t le = static_cast<uint32_t>(e.size());
    const uint32_t ll = static_cast<uint32_t>(l.size());
    return {
        {"empty", ""},
        {"partial_first_length", std::string("\x01", 1)},
        {"first_length_wraps", u32(0xFFFFFFFCu) + e + u32(ll) + l},
        {"first_length_past_end", u32(le + ll + 9) + e + u32(ll) + l},
        {"no_second_length", u32(le) + e},
        {"partial_second_length", u32(le) + e + std::string("\x05\x00", 2)},
        {"second_length_wraps", u32(le) + e + u32(0xFFFFFFFFu) + l},
        {"second_length_wraps_to_small", u32(le) + e + u32(0xFFFFFFF9u) + l},
        {"second_length_past_end", u32(le) + e + u32(ll + 1) + l},
        {"enter_broken", u32(le) + std::string(le, 'x') + u32(ll) + l},
        {"leave_broken", u32(le) + e + u32(ll) + std::string(ll, 'x')},
    };
}

TEST(GroupRecords, PairUnpackRefusesBrokenInput) {
    for (const BadBytesCase& c : badPairCases()) {
        SCOPED_TRACE(c.name);
        GuardedBuffer buf(c.bytes);
        SGroupPlateInforPair p;
        EXPECT_FALSE(p.unpack(buf.data(), buf.isize()));
    }
    SGroupPlateInforPair p;
    EXPECT_FALSE(p.unpack(nullptr, 8));
    EXPECT_FALSE(p.unpack("abcd", 0));
}

TEST(GroupRecords, DumpsDoNotFail) {
    SGroupPlateInforPair p;
    p.enter = sampleGroup(0, "a");
    p.dumpInfo("pair ");
    p.leave.dumpInfo(nullptr);
}

// ---- independent reader -------------------------------------------------------------

std::string runDecoder(const std::string& kind, const std::string& bytes) {
    const std::string path = ::testing::TempDir() + "/public_packed_" + std::to_string(getpid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
    {
        std::ofstream f(path, std::ios::binary);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string cmd = std::string("/usr/bin/python3 ") + PUBLIC_DECODER_SCRIPT + " " + kind + " " + path;
    std::string out;
    FILE* pipe = popen(cmd.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe != nullptr) {
        char chunk[4096];
        std::size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
            out.append(chunk, n);
        }
        EXPECT_EQ(pclose(pipe), 0) << "decoder failed on " << kind;
    }
    std::remove(path.c_str());
    return out;
}

void expectRectJson(const Json::Value& j, const QV_RECT& r) {
    EXPECT_EQ(j["left"].asInt(), r.left);
    EXPECT_EQ(j["top"].asInt(), r.top);
    EXPECT_EQ(j["right"].asInt(), r.right);
    EXPECT_EQ(j["bottom"].asInt(), r.bottom);
}

// Compares the reader's view of one packed result with the record it came from.
void expectDecodedResult(const Json::Value& d, const SIvsResultInfo& r) {
    const Json::Value& f = d["param"];
    const TH_PlateResult& p = r.param.plateResult;
    EXPECT_EQ(f["license"].asString(), std::string(p.license));
    EXPECT_EQ(f["color"].asString(), std::string(p.color));
    EXPECT_EQ(f["nColor"].asInt(), p.nColor);
    EXPECT_EQ(f["nType"].asInt(), p.nType);
    EXPECT_EQ(f["nConfidence"].asInt(), p.nConfidence);
    EXPECT_EQ(f["nBright"].asInt(), p.nBright);
    EXPECT_EQ(f["nDirection"].asInt(), p.nDirection);
    expectRectJson(f["rcLocation"], p.rcLocation);
    EXPECT_EQ(f["nTimeUsed"].asInt(), p.nTimeUsed);
    EXPECT_EQ(f["tvSec"].asUInt(), p.tvPTS.uTVSec);
    EXPECT_EQ(f["tvUSec"].asUInt(), p.tvPTS.uTVUSec);
    EXPECT_EQ(f["trigType"].asInt(), p.trigType);
    EXPECT_EQ(f["carBright"].asUInt(), p.carBright);
    EXPECT_EQ(f["carColor"].asUInt(), p.carColor);
    EXPECT_EQ(f["reserved0"].asUInt(), p.reserved0);
    EXPECT_EQ(f["wcResult"].asUInt(), p.wcResult);
    EXPECT_EQ(f["uId"].asUInt(), p.uId);
    const Json::Value& t = f["bdTime"];
    EXPECT_EQ(t["sec"].asUInt(), p.bdTime.sec);
    EXPECT_EQ(t["min"].asUInt(), p.bdTime.min);
    EXPECT_EQ(t["hour"].asUInt(), p.bdTime.hour);
    EXPECT_EQ(t["mday"].asUInt(), p.bdTime.mday);
    EXPECT_EQ(t["mon"].asUInt(), p.bdTime.mon);
    EXPECT_EQ(t["msec"].asUInt(), p.bdTime.msec);
    EXPECT_EQ(t["year"].asInt(), p.bdTime.year);
    EXPECT_EQ(f["isEncrypt"].asUInt(), p.isEncrypt);
    EXPECT_EQ(f["trueWidth"].asUInt(), p.trueWidth);
    EXPECT_EQ(f["distance"].asUInt(), p.distance);
    EXPECT_EQ(f["isFake"].asUInt(), p.isFake);
    expectRectJson(f["struCarLocation"], p.struCarLocation);
    EXPECT_EQ(f["carBrand"]["brand"].asUInt(), p.carBrand.brand);
    EXPECT_EQ(f["carBrand"]["type"].asUInt(), p.carBrand.type);
    EXPECT_EQ(f["carBrand"]["model"].asUInt(), p.carBrand.model);
    EXPECT_EQ(f["licenseExtType"].asUInt(), p.licenseExtType);
    EXPECT_EQ(f["triggerTimeMs"].asUInt(), p.triggerTimeMs);
    EXPECT_EQ(f["ruleId"].asUInt(), p.ruleId);
    EXPECT_EQ(f["reserved1"].asString(), std::string(p.reserved1));
    EXPECT_EQ(f["imgPath"].asString(), std::string(r.param.imgPath));
    EXPECT_EQ(f["imgSDPath"].asString(), std::string(r.param.imgSDPath));
    EXPECT_EQ(f["imgFragmentPath"].asString(), std::string(r.param.imgFragmentPath));

    const Json::Value& j = d["json"];
    EXPECT_EQ(j["clear_time"].asInt(), r.clear_time);
    EXPECT_EQ(j["open_gateway_flg"].asInt(), r.open_gateway_flg);
    const Json::Value& car = j["car_prop"];
    EXPECT_EQ(car["direction"].asInt(), r.car_prop.direction);
    EXPECT_EQ(car["color"].asInt(), r.car_prop.color);
    expectRectJson(car["pos"], r.car_prop.pos);
    expectRectJson(car["head_pos"], r.car_prop.head_pos);
    EXPECT_EQ(car["brand"]["brand"].asUInt(), r.car_prop.brand.brand);
    EXPECT_EQ(car["brand"]["type"].asUInt(), r.car_prop.brand.type);
    EXPECT_EQ(car["brand"]["model"].asUInt(), r.car_prop.brand.model);
    ASSERT_EQ(j["plates"].size(), r.plates.size());
    for (Json::ArrayIndex i = 0; i < j["plates"].size(); ++i) {
        const Json::Value& jp = j["plates"][i];
        const SPlateInfo& pl = r.plates[i];
        EXPECT_EQ(jp["license"].asString(), pl.license);
        EXPECT_EQ(jp["image_path"].asString(), pl.image_path);
        EXPECT_EQ(jp["image_size"].asInt(), pl.image_size);
        EXPECT_EQ(jp["color"].asInt(), pl.color);
        EXPECT_EQ(jp["type"].asInt(), pl.type);
        EXPECT_EQ(jp["plate_width"].asInt(), pl.plate_width);
        expectRectJson(jp["pos"], pl.pos);
    }
}

TEST(PackedResultPythonReader, DecodesAPackedResultFieldByField) {
    const SIvsResultInfo r = sampleResult(0);
    Json::Value d;
    ASSERT_TRUE(Json::String2Json(runDecoder("result", packed(r)), d));
    expectDecodedResult(d, r);
}

TEST(PackedResultPythonReader, DecodesAPackedPair) {
    SGroupPlateInforPair pair;
    pair.enter = sampleGroup(1, "入口");
    pair.leave = sampleGroup(2, "exit-2");
    pair.leave.info.plates.clear();
    std::string bytes;
    ASSERT_TRUE(pair.pack(bytes));
    Json::Value d;
    ASSERT_TRUE(Json::String2Json(runDecoder("pair", bytes), d));
    EXPECT_EQ(d["enter"]["devicename"].asString(), "入口");
    EXPECT_EQ(d["enter"]["state"].asInt(), pair.enter.state);
    EXPECT_EQ(d["leave"]["devicename"].asString(), "exit-2");
    EXPECT_EQ(d["leave"]["state"].asInt(), pair.leave.state);
    {
        SCOPED_TRACE("enter");
        expectDecodedResult(d["enter"]["info"], pair.enter.info);
    }
    {
        SCOPED_TRACE("leave");
        expectDecodedResult(d["leave"]["info"], pair.leave.info);
    }
}

// ---- log lines ---------------------------------------------------------------------

std::string allLoggedText() {
    std::string all;
    LogSearchRecord recs[64];
    bool first = true;
    int n;
    while ((n = Log_Search(LOG_TYPE_DEBUG, 0, 0, 0xFFFFFFFFu, 999999, 64, recs, first)) > 0) {
        first = false;
        for (int i = 0; i < n; ++i) {
            all.append(recs[i].text, recs[i].size);
            all += '\n';
        }
    }
    return all;
}

TEST(ResultLogLines, RefusalsSayWhy) {
    const std::string dir = ::testing::TempDir() + "/public_log_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    qves::LogSetStore(dir.c_str(), 0);

    SIvsResultInfo r;
    EXPECT_FALSE(r.unpack(rawParam().substr(0, 551)));
    SIvsResultInfo r2;
    EXPECT_FALSE(r2.unpack(rawParam() + "{\"plates\":[]}"));
    SGrupPlateInfo g;
    const std::string wraps = u32(0xFFFFFFFFu) + packed(sampleResult(0));
    EXPECT_FALSE(g.unpack(wraps.data(), static_cast<int>(wraps.size())));

    const std::string logged = allLoggedText();
    EXPECT_NE(logged.find("packed.length() is 551, sizeof(this->param) is 552"), std::string::npos) << logged;
    EXPECT_NE(logged.find("carPorp failed, {\"plates\":[]}"), std::string::npos) << logged;
    EXPECT_NE(logged.find("which is less than irpstrlen is -1"), std::string::npos) << logged;

    Log_Deinit();
    std::filesystem::remove_all(dir);
}

}  // namespace
