#include "proto_factory.h"

namespace qvr {
namespace {

struct NamePair {
    const char* zh;
    const char* en;
};

// Plate colours by code 1..6.
const NamePair kPlateColors[] = {
    {"蓝色", "blue"},  {"黄色", "yellow"}, {"白色", "white"},
    {"黑色", "black"}, {"绿色", "green"},  {"黄绿色", "yellow-green"},
};
const NamePair kPlateColorOther = {"其他", "other"};

// Vehicle colours by code 0..9.
const NamePair kCarColors[] = {
    {"白", "white"}, {"银", "silver"}, {"黄", "yellow"}, {"粉", "pink"},  {"红", "red"},
    {"绿", "green"}, {"蓝", "blue"},   {"棕", "brown"},  {"黑", "black"}, {"灰", "gray"},
};
const NamePair kCarColorOther = {"其它", "other"};

// Plate types by code 1..35; codes 27 to 30 have no name of their own.
const char* const kPlateTypes[] = {
    "蓝牌小汽车",           // 1
    "黑牌小汽车",           // 2
    "单排黄牌",             // 3
    "双排黄牌",             // 4
    "警车车牌",             // 5
    "武警车牌",             // 6
    "个性化车牌",           // 7
    "单排军车牌",           // 8
    "双排军车牌",           // 9
    "使馆车牌",             // 10
    "香港进出中国大陆车牌", // 11
    "农用车牌",             // 12
    "教练车牌",             // 13
    "澳门进出中国大陆车牌", // 14
    "双层武警车牌",         // 15
    "武警总队车牌",         // 16
    "双层武警总队车牌",     // 17
    "民航车牌",             // 18
    "新能源车牌",           // 19
    "新能源大型车",         // 20
    "应急",                 // 21
    "领馆车牌",             // 22
    "新标准小型燃油车",     // 23
    "新标准小型新能源车",   // 24
    "机场车牌",             // 25
    "海外车牌",             // 26
    nullptr,                // 27
    nullptr,                // 28
    nullptr,                // 29
    nullptr,                // 30
    "无牌车",               // 31
    "香港单层车牌",         // 32
    "香港双层车牌",         // 33
    "澳门单层车牌",         // 34
    "澳门双层车牌",         // 35
};
const char* const kPlateTypeNone = "_无_";

template <std::size_t N>
const NamePair& lookup(const NamePair (&table)[N], int first, int code, const NamePair& other) {
    if (code < first || code - first >= static_cast<int>(N)) {
        return other;
    }
    return table[code - first];
}

}  // namespace

CProtoFactory& CProtoFactory::instance() {
    static CProtoFactory factory;
    return factory;
}

CProtoFactory::CProtoFactory() = default;

uint32_t CProtoFactory::generateSeq() {
    uint32_t next = seq_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (next == 0) {
        // The counter wrapped past 0xFFFFFFFF; 0 is never handed out.
        next = seq_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    return next;
}

std::string CProtoFactory::getPlateTypeName(int code) const {
    constexpr int kCount = static_cast<int>(sizeof(kPlateTypes) / sizeof(kPlateTypes[0]));
    if (code < 1 || code > kCount || kPlateTypes[code - 1] == nullptr) {
        return kPlateTypeNone;
    }
    return kPlateTypes[code - 1];
}

std::string CProtoFactory::getPlateColorName(int code) const {
    const NamePair& n = lookup(kPlateColors, 1, code, kPlateColorOther);
    return isChinese() ? n.zh : n.en;
}

std::string CProtoFactory::getCarColorName(int code) const {
    const NamePair& n = lookup(kCarColors, 0, code, kCarColorOther);
    return isChinese() ? n.zh : n.en;
}

std::string CProtoFactory::getLicenseNoCar() const {
    return isChinese() ? "_无_" : "_NONE_";
}

std::string CProtoFactory::getLicenseNoPlate() const {
    return isChinese() ? "无牌车" : "No_Plate";
}

void CProtoFactory::setLanguage(bool english) {
    chinese_.store(!english, std::memory_order_relaxed);
}

}  // namespace qvr
