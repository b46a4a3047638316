// Chinese plate rules: whether a plate read as characters has the layout and colour of a plate
// type. A checker holds one rule per type and answers for one type at a time.
#pragma once

#include <map>
#include <memory>

#include "perception/base/lib/qvpr_common/LicenseCharSystem.h"

enum QV_PLATE_TYPE : int32_t {
  LT_UNKNOWN = 0,        // none or not determined
  LT_BLUE = 1,           // blue, small car
  LT_BLACK = 2,          // black, small car
  LT_YELLOW = 3,         // single-row yellow
  LT_YELLOW2 = 4,        // double-row yellow
  LT_POLICE = 5,
  LT_ARMPOL = 6,         // armed police
  LT_INDIVI = 7,         // personalised
  LT_ARMY = 8,           // single-row army
  LT_ARMY2 = 9,          // double-row army
  LT_EMBASSY = 10,
  LT_HONGKONG = 11,      // Hong Kong cross-boundary
  LT_TRACTOR_OLD = 12,   // farm vehicle
  LT_COACH = 13,         // driving school
  LT_MACAO = 14,         // Macao cross-boundary
  LT_ARMPOL2 = 15,       // double-layer armed police
  LT_ARMPOL_ZONGDUI = 16,
  LT_ARMPOL2_ZONGDUI = 17,
  LT_CA = 18,            // civil aviation
  LT_NEW_ENERGY = 19,
  LT_NEW_ENERGY_BIG = 20,
  LT_EMERGENCY = 21,
  LT_CONSULATE = 22,
  LT_NEW_SMALL_FUEL = 23,
  LT_NEW_SMALL_ENERGY = 24,
  LT_AIRPORT = 25,
  LT_OVERSEA = 26,       // plates of other countries
  LT_FAKE = 29,
  LT_NONE = 31,          // no plate
  LT_LOCAL_HONGKONG = 32,
  LT_LOCAL_HONGKONG2 = 33,
  LT_LOCAL_MACAO = 34,
  LT_LOCAL_MACAO2 = 35,
  LT_CHANGNEI = 37,      // in-yard or in-factory
  LT_ZHATUCHE = 38,      // muck truck
  LT_DIAN = 39,          // "电" plate
  LT_TEMPORARY = 40,
  LT_TRACTOR = 41,       // double-layer green farm plate
  LT_SELF_DEFINED = 42,  // user-set length, alphanumerics only
};

enum QV_PLATE_COLOR : int32_t {
  LC_UNKNOWN = 0,
  LC_BLUE = 1,
  LC_YELLOW = 2,
  LC_WHITE = 3,
  LC_BLACK = 4,
  LC_GREEN = 5,
  LC_YELLOW_GREEN = 6,
  LC_RED = 7,
};

namespace qvas {
// Names of the colours, by value, for log lines.
extern const char* const QV_PLATE_COLOR_str[8];
}  // namespace qvas

constexpr int kRuleMaxColors = 8;

class PlateRulesBase {
 public:
  PlateRulesBase(const QV_PLATE_COLOR* colors_in, int count);
  virtual ~PlateRulesBase() = default;
  virtual bool matchTypeImpl(const PlateLicense& plate) = 0;
  virtual bool matchColorImpl(QV_PLATE_COLOR color);

  int32_t minLength = 0;
  int32_t maxLength = 0;
  QV_PLATE_COLOR colors[kRuleMaxColors] = {};
  int32_t colorCount = 0;
};

bool Blue_PlatePattern(const PlateLicense& p);
bool Gua_PlatePattern(const PlateLicense& p);
bool NewEnergy_PlatePattern(const PlateLicense& p);
bool NewBigEnergy_PlatePattern(const PlateLicense& p);
bool OldEmbassy_Pattern(const PlateLicense& p);
bool NewEmbassy_Pattern(const PlateLicense& p);

class PlateRulesFactory {
 public:
  // A new rule for type, or empty for a type without one; the lengths count only for the
  // overseas and self-defined rules.
  static std::shared_ptr<PlateRulesBase> CreatePlateRule(QV_PLATE_TYPE type, int minLength, int maxLength);
};

class PlateChecker {
 public:
  virtual ~PlateChecker() = default;
  // Adds the factory's rule for type unless the type has one already.
  void addRule(QV_PLATE_TYPE type, int minLength, int maxLength);
  void CreateRules() { createRulesImp(); }
  // type when its rule accepts the plate (and the colour); 0 otherwise.
  QV_PLATE_TYPE Check(PlateLicense& plate, QV_PLATE_TYPE type);
  QV_PLATE_TYPE Check(PlateLicense& plate, QV_PLATE_TYPE type, QV_PLATE_COLOR color);

  std::map<QV_PLATE_TYPE, std::shared_ptr<PlateRulesBase>> rules;

 protected:
  virtual void createRulesImp() = 0;
};

class MainLandPlateChecker : public PlateChecker {
 protected:
  void createRulesImp() override;
};

class GCMixPlateChecker : public MainLandPlateChecker {
 protected:
  void createRulesImp() override;
};

class SelfDefinedPlateChecker : public MainLandPlateChecker {
 protected:
  void createRulesImp() override;
};
