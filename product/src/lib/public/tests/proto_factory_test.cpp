#include "proto_factory.h"

#include <gtest/gtest.h>

namespace qvr {

// Reaches the sequence counter so the wrap can be tested without 2^32 calls.
struct ProtoFactoryTestAccess {
    static void setSeq(CProtoFactory& f, uint32_t v) { f.seq_.store(v); }
};

}  // namespace qvr

namespace {

using qvr::CProtoFactory;

class ProtoFactoryTest : public ::testing::Test {
protected:
    void TearDown() override { f.setLanguage(false); }  // back to the default, Chinese
    CProtoFactory& f = CProtoFactory::instance();
};

struct NameCase {
    int code;
    const char* zh;
    const char* en;
};

TEST_F(ProtoFactoryTest, PlateColourNames) {
    const NameCase cases[] = {
        {1, "蓝色", "blue"},   {2, "黄色", "yellow"}, {3, "白色", "white"},
        {4, "黑色", "black"},  {5, "绿色", "green"},  {6, "黄绿色", "yellow-green"},
        {0, "其他", "other"},  {7, "其他", "other"},  {-1, "其他", "other"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.code);
        f.setLanguage(false);
        EXPECT_EQ(f.getPlateColorName(c.code), c.zh);
        f.setLanguage(true);
        EXPECT_EQ(f.getPlateColorName(c.code), c.en);
    }
}

TEST_F(ProtoFactoryTest, CarColourNames) {
    const NameCase cases[] = {
        {0, "白", "white"}, {1, "银", "silver"}, {2, "黄", "yellow"}, {3, "粉", "pink"},
        {4, "红", "red"},   {5, "绿", "green"},  {6, "蓝", "blue"},   {7, "棕", "brown"},
        {8, "黑", "black"}, {9, "灰", "gray"},   {10, "其它", "other"}, {255, "其它", "other"},
        {-1, "其它", "other"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.code);
        f.setLanguage(false);
        EXPECT_EQ(f.getCarColorName(c.code), c.zh);
        f.setLanguage(true);
        EXPECT_EQ(f.getCarColorName(c.code), c.en);
    }
}

TEST_F(ProtoFactoryTest, PlateTypeNamesAreChineseInBothLanguages) {
    const std::pair<int, const char*> cases[] = {
        {1, "蓝牌小汽车"},  {2, "黑牌小汽车"},  {3, "单排黄牌"},     {4, "双排黄牌"},
        {5, "警车车牌"},    {6, "武警车牌"},    {7, "个性化车牌"},   {8, "单排军车牌"},
        {9, "双排军车牌"},  {10, "使馆车牌"},   {11, "香港进出中国大陆车牌"},
        {12, "农用车牌"},   {13, "教练车牌"},   {14, "澳门进出中国大陆车牌"},
        {15, "双层武警车牌"}, {16, "武警总队车牌"}, {17, "双层武警总队车牌"},
        {18, "民航车牌"},   {19, "新能源车牌"}, {20, "新能源大型车"}, {21, "应急"},
        {22, "领馆车牌"},   {23, "新标准小型燃油车"}, {24, "新标准小型新能源车"},
        {25, "机场车牌"},   {26, "海外车牌"},   {27, "_无_"},        {28, "_无_"},
        {29, "_无_"},       {30, "_无_"},       {31, "无牌车"},      {32, "香港单层车牌"},
        {33, "香港双层车牌"}, {34, "澳门单层车牌"}, {35, "澳门双层车牌"}, {36, "_无_"},
        {0, "_无_"},        {-5, "_无_"},
    };
    for (bool english : {false, true}) {
        f.setLanguage(english);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.first);
            EXPECT_EQ(f.getPlateTypeName(c.first), c.second);
        }
    }
}

TEST_F(ProtoFactoryTest, LicenseTextsFollowTheLanguage) {
    f.setLanguage(false);
    EXPECT_TRUE(f.isChinese());
    EXPECT_EQ(f.getLicenseNoCar(), "_无_");
    EXPECT_EQ(f.getLicenseNoPlate(), "无牌车");
    f.setLanguage(true);
    EXPECT_FALSE(f.isChinese());
    EXPECT_EQ(f.getLicenseNoCar(), "_NONE_");
    EXPECT_EQ(f.getLicenseNoPlate(), "No_Plate");
}

TEST_F(ProtoFactoryTest, SequenceNumbersSkipZeroOnWrap) {
    qvr::ProtoFactoryTestAccess::setSeq(f, 0);
    EXPECT_EQ(f.generateSeq(), 1u);
    EXPECT_EQ(f.generateSeq(), 2u);
    qvr::ProtoFactoryTestAccess::setSeq(f, 0xFFFFFFFEu);
    EXPECT_EQ(f.generateSeq(), 0xFFFFFFFFu);
    EXPECT_EQ(f.generateSeq(), 1u);
    EXPECT_EQ(f.generateSeq(), 2u);
}

}  // namespace
