#include "perception/recognition/plate/plate_recog_base.h"

#include <algorithm>
#include <cstdio>

#include "common/timing/debug_log_printer.h"

namespace qvas {
namespace {

struct TypeRow {
  int index;
  QV_PLATE_TYPE type;
  NewCarTypeExtEnum ext;
};

const TypeRow kCnTypes[] = {
    {1, LT_ARMPOL, 0},       {2, LT_POLICE, 0},     {3, LT_HONGKONG, 0},     {4, LT_MACAO, 0},
    {5, LT_CA, 0},           {6, LT_COACH, 0},      {7, LT_EMERGENCY, 0},    {8, LT_ARMY, 0},
    {9, LT_CONSULATE, 0},    {10, LT_EMBASSY, 0},   {11, LT_NEW_ENERGY, 0},  {12, LT_NEW_ENERGY_BIG, 0},
    {13, LT_BLUE, 0},        {14, LT_YELLOW, 0},    {15, LT_BLACK, 0},       {16, LT_YELLOW2, 0},
    {17, LT_ARMPOL2, 0},     {18, LT_ARMY2, 0},     {19, LT_YELLOW2, 0},     {24, LT_AIRPORT, 0},
    {25, LT_NEW_SMALL_FUEL, 1}, {26, LT_NEW_SMALL_FUEL, 2}, {27, LT_NEW_SMALL_FUEL, 3},
    {28, LT_NEW_SMALL_ENERGY, 1}, {29, LT_NEW_SMALL_ENERGY, 2}, {30, LT_NEW_SMALL_ENERGY, 3},
    {31, LT_POLICE, 0},      {32, LT_DIAN, 0},      {33, LT_TRACTOR, 0},     {34, LT_CHANGNEI, 0},
    {35, LT_CHANGNEI, 0},    {36, LT_CHANGNEI, 0},  {37, LT_ZHATUCHE, 0},    {38, LT_ZHATUCHE, 0},
    {39, LT_TEMPORARY, 0},
};
const TypeRow kMixOnly[] = {{20, LT_LOCAL_HONGKONG, 0}, {21, LT_LOCAL_HONGKONG2, 0},
                            {22, LT_LOCAL_MACAO, 0},    {23, LT_LOCAL_MACAO2, 0}};
// Decoder colour index (白 黄 黑 蓝 绿) to PlateColor.
const PlateColor kColors[] = {LC_WHITE, LC_YELLOW, LC_BLACK, LC_BLUE, LC_GREEN};
constexpr int kTypeNewEnergy = 11, kTypeNewEnergyBig = 12, kTypeYellow = 14;

const TypeRow* Find(const TypeRow* rows, size_t n, int index) {
  for (size_t i = 0; i < n; ++i) {
    if (rows[i].index == index) return &rows[i];
  }
  return nullptr;
}

void MacaoRepair(std::vector<std::string>& chars) {
  if (chars[1] == "0") chars[1] = "O";
  if (chars[1] == "1") chars[1] = "I";
  static const char* const kMap[][2] = {{"B", "8"}, {"Z", "2"}, {"A", "4"}, {"T", "1"}, {"S", "5"}, {"Q", "0"}};
  for (size_t k = 2; k < chars.size(); ++k) {
    for (const auto& m : kMap) {
      if (chars[k] == m[0]) {
        chars[k] = m[1];
        break;
      }
    }
  }
}

bool BuildLicense(const std::vector<std::string>& chars, const std::vector<float>* scores,
                  PlateLicense& license) {
  _CharacterCode cc[kPlateMaxChars];
  const size_t n = std::min(chars.size(), static_cast<size_t>(kPlateMaxChars));
  for (size_t i = 0; i < n; ++i) {
    if (scores != nullptr) {
      const uint8_t conf = i < scores->size()
                               ? static_cast<uint8_t>(static_cast<unsigned>((*scores)[i] * 100))
                               : kConfidenceNone;
      cc[i] = qvCharType(chars[i], static_cast<char>(conf));
    } else {
      cc[i] = qvCharType(chars[i]);
    }
    if (cc[i].code == kCharCodeUnknown) {
      std::printf("cc[%d] %s %d\n", static_cast<int>(i), cc[i].text, cc[i].code);
      return false;
    }
  }
  license = qvPlateLicense(cc, static_cast<int>(n));
  return true;
}

}  // namespace

bool CvtPlateLicense(const std::vector<std::string>& chars, PlateLicense& license) {
  return BuildLicense(chars, nullptr, license);
}

template <>
bool CvtPlateLicense<float>(const std::vector<std::string>& chars, const std::vector<float>& scores,
                            PlateLicense& license) {
  return BuildLicense(chars, &scores, license);
}

void FixPlateType(const PlateLicense& license, int& type_index) {
  if (license.length != 8) return;
  if (type_index == kTypeNewEnergy || type_index == kTypeNewEnergyBig || type_index == kTypeYellow) {
    type_index = kTypeNewEnergy;
    if (license.chars[7].code > 9) type_index = kTypeNewEnergyBig;
  }
}

void CvtPlateColor(int color_index, int type_index, PlateColor& color) {
  if (color_index >= 0 && color_index < static_cast<int>(std::size(kColors))) {
    color = kColors[color_index];
  } else {
    color = LC_UNKNOWN;
    ALG_WARN("plate_color_idx %d is PLATE_UNKNOWN", color_index);
  }
  if (type_index == kTypeNewEnergy) color = LC_GREEN;
  if (type_index == kTypeNewEnergyBig) color = LC_YELLOW_GREEN;
}

void CvtPlateTypeCN(int type_index, int, int, QV_PLATE_TYPE& type, NewCarTypeExtEnum& ext) {
  ext = 0;
  if (const TypeRow* r = Find(kCnTypes, std::size(kCnTypes), type_index)) {
    type = r->type;
    ext = r->ext;
    return;
  }
  type = LT_UNKNOWN;
  if (type_index >= 20 && type_index <= 23) {
    ALG_WARN("plate_type_idx %d out_side plate not support", type_index);
  } else {
    ALG_WARN("plate_type_idx %d unknown PLATE_TYPE", type_index);
  }
}

void CvtPlateTypeMix(int type_index, int, int, QV_PLATE_TYPE& type, NewCarTypeExtEnum& ext) {
  ext = 0;
  const TypeRow* r = Find(kCnTypes, std::size(kCnTypes), type_index);
  if (r == nullptr) r = Find(kMixOnly, std::size(kMixOnly), type_index);
  if (r != nullptr) {
    type = r->type;
    ext = r->ext;
    return;
  }
  type = LT_UNKNOWN;
  ALG_WARN("plate_type_idx %d unknown PLATE_TYPE", type_index);
}

void CvtMCPlate(std::vector<std::string>& chars, int type_index) {
  if ((type_index == 22 || type_index == 23) && chars.size() > 2) MacaoRepair(chars);
}

void CvtMCPlate(std::vector<std::string>& chars) {
  if (chars.size() >= 2) MacaoRepair(chars);
}

void CvtDangerAttrAndDeleteChar(std::vector<std::string>& chars, uint8_t& is_danger) {
  const size_t before = chars.size();
  chars.erase(std::remove_if(chars.begin(), chars.end(),
                             [](const std::string& c) { return c == "危" || c == "险" || c == "品"; }),
              chars.end());
  if (chars.size() != before) is_danger = 1;
}

QV_PLATE_TYPE convertCNPlateType(KmrPlateResult& result, const std::shared_ptr<PlateChecker>& checker) {
  QV_PLATE_TYPE last = LT_UNKNOWN;
  if (!checker) return last;
  PlateLicense& lic = result.license;
  if (result.plate_type == LT_UNKNOWN) {
    last = checker->Check(lic, LT_ARMPOL);
    if (last == LT_ARMPOL) {
      result.plate_type = LT_ARMPOL;
    } else {
      last = checker->Check(lic, LT_TEMPORARY);
      if (last == LT_TEMPORARY) result.plate_type = LT_TEMPORARY;
    }
  }
  if (result.plate_type == LT_NEW_ENERGY) {
    last = checker->Check(lic, LT_DIAN);
    if (last == LT_DIAN) result.plate_type = LT_DIAN;
  } else if (result.plate_type == LT_BLUE) {
    last = checker->Check(lic, LT_CONSULATE);
    if (last == LT_CONSULATE) result.plate_type = LT_CONSULATE, result.color = LC_BLACK;
    last = checker->Check(lic, LT_EMBASSY);
    if (last == LT_EMBASSY) result.plate_type = LT_EMBASSY, result.color = LC_BLACK;
  }
  return last;
}

}  // namespace qvas
