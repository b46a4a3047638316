#include "perception/base/lib/qvpr_common/PlateRules.h"

#include <functional>
#include <initializer_list>

namespace qvas {
const char* const QV_PLATE_COLOR_str[8] = {"LC_UNKNOWN", "LC_BLUE",  "LC_YELLOW", "LC_WHITE",
                                           "LC_BLACK",   "LC_GREEN", "LC_YELLOW_GREEN", "LC_RED"};
}  // namespace qvas

namespace {

using Pos = std::function<bool(const _CharacterCode&)>;

const Pos P = [](const _CharacterCode& c) { return IsProvinceHanzi(c); };
const Pos D = [](const _CharacterCode& c) { return IsNum(c); };
const Pos L = [](const _CharacterCode& c) { return IsAlpha(c); };
const Pos A = [](const _CharacterCode& c) { return IsAlphaAndNum(c); };
const Pos PorL = [](const _CharacterCode& c) { return IsProvinceHanzi(c) || IsAlpha(c); };
Pos Is(const char* text) {
  return [text](const _CharacterCode& c) { return IsEqual(c, text); };
}

// The plate has exactly as many characters as the layout and each fits its position.
bool Layout(const PlateLicense& p, std::initializer_list<Pos> layout) {
  if (p.length != static_cast<int>(layout.size())) return false;
  int i = 0;
  for (const Pos& pos : layout) {
    if (!pos(p.chars[i++])) return false;
  }
  return true;
}

// The first positions fit head and every later one fits rest.
bool HeadThen(const PlateLicense& p, int from, std::initializer_list<Pos> head, const Pos& rest) {
  int i = from;
  for (const Pos& pos : head) {
    if (i >= p.length || !pos(p.chars[i++])) return false;
  }
  for (; i < p.length; ++i) {
    if (!rest(p.chars[i])) return false;
  }
  return true;
}

class PatternRule : public PlateRulesBase {
 public:
  PatternRule(std::function<bool(const PlateLicense&)> match, std::initializer_list<QV_PLATE_COLOR> c)
      : PlateRulesBase(c.begin(), static_cast<int>(c.size())), match_(std::move(match)) {}
  bool matchTypeImpl(const PlateLicense& plate) override { return match_(plate); }

 private:
  std::function<bool(const PlateLicense&)> match_;
};

class ZhatucheRule : public PlateRulesBase {
 public:
  ZhatucheRule() : PlateRulesBase(nullptr, 0) {}
  bool matchTypeImpl(const PlateLicense&) override { return false; }
  virtual bool matchTypeImpl(const PlateLicense&, QV_PLATE_COLOR) { return false; }
};

bool ChangNei(const PlateLicense& p) {
  if (p.length < 7 || p.length > 9) return false;
  if (IsEqual(p.chars[0], "场内") || IsEqual(p.chars[0], "厂内")) return HeadThen(p, 1, {P, L}, A);
  if (IsEqual(p.chars[0], "场") || IsEqual(p.chars[0], "厂")) return HeadThen(p, 1, {Is("内"), P, L}, A);
  return false;
}

// Overseas and self-defined plates: a length range, alphanumerics only.
class RangeRule : public PlateRulesBase {
 public:
  RangeRule(int lo, int hi, std::initializer_list<QV_PLATE_COLOR> c)
      : PlateRulesBase(c.begin(), static_cast<int>(c.size())) {
    minLength = lo;
    maxLength = hi;
  }
  bool matchTypeImpl(const PlateLicense& p) override {
    return p.length >= minLength && p.length <= maxLength && HeadThen(p, 0, {}, A);
  }
};

}  // namespace

PlateRulesBase::PlateRulesBase(const QV_PLATE_COLOR* colors_in, int count) {
  colorCount = count < 0 ? 0 : (count > kRuleMaxColors ? kRuleMaxColors : count);
  for (int i = 0; i < colorCount; ++i) colors[i] = colors_in[i];
}

bool PlateRulesBase::matchColorImpl(QV_PLATE_COLOR color) {
  for (int i = 0; i < colorCount; ++i) {
    if (colors[i] == color) return true;
  }
  return false;
}

bool Blue_PlatePattern(const PlateLicense& p) { return Layout(p, {P, L, A, A, A, A, A}); }
bool Gua_PlatePattern(const PlateLicense& p) { return Layout(p, {P, L, A, A, A, A, Is("挂")}); }
bool NewEnergy_PlatePattern(const PlateLicense& p) { return Layout(p, {P, L, L, A, D, D, D, D}); }
bool NewBigEnergy_PlatePattern(const PlateLicense& p) { return Layout(p, {P, L, D, D, D, D, D, L}); }
bool OldEmbassy_Pattern(const PlateLicense& p) { return Layout(p, {Is("使"), D, D, D, D, D, D}); }
bool NewEmbassy_Pattern(const PlateLicense& p) { return Layout(p, {D, D, D, D, D, D, Is("使")}); }

std::shared_ptr<PlateRulesBase> PlateRulesFactory::CreatePlateRule(QV_PLATE_TYPE type, int minLength,
                                                                   int maxLength) {
  using R = PatternRule;
  auto make = [](std::function<bool(const PlateLicense&)> f, std::initializer_list<QV_PLATE_COLOR> c) {
    return std::shared_ptr<PlateRulesBase>(std::make_shared<R>(std::move(f), c));
  };
  auto ranged = [&](std::initializer_list<QV_PLATE_COLOR> c) {
    return std::shared_ptr<PlateRulesBase>(std::make_shared<RangeRule>(minLength, maxLength, c));
  };
  switch (type) {
    case LT_BLUE: return make(Blue_PlatePattern, {LC_BLUE});
    case LT_BLACK: return make(Blue_PlatePattern, {LC_BLACK});
    case LT_YELLOW: return make(Blue_PlatePattern, {LC_YELLOW});
    case LT_TEMPORARY: return make(Blue_PlatePattern, {LC_WHITE});
    case LT_YELLOW2:
      return make([](const PlateLicense& p) { return Blue_PlatePattern(p) || Gua_PlatePattern(p); }, {LC_YELLOW});
    case LT_POLICE:
      return make([](const PlateLicense& p) { return Layout(p, {P, A, A, A, A, A, Is("警")}); }, {LC_WHITE});
    case LT_ARMPOL:
    case LT_ARMPOL2:
      return make([](const PlateLicense& p) { return Layout(p, {Is("W"), Is("J"), PorL, D, D, D, D, A}); },
                  {LC_WHITE});
    case LT_ARMY:
    case LT_ARMY2:
      return make([](const PlateLicense& p) { return Layout(p, {L, L, D, D, D, D, D}); }, {LC_WHITE});
    case LT_EMBASSY:
      return make([](const PlateLicense& p) { return OldEmbassy_Pattern(p) || NewEmbassy_Pattern(p); }, {LC_BLACK});
    case LT_HONGKONG:
      return make([](const PlateLicense& p) { return Layout(p, {Is("粤"), Is("Z"), A, A, A, A, Is("港")}); },
                  {LC_BLACK});
    case LT_COACH:
      return make([](const PlateLicense& p) { return Layout(p, {P, L, A, A, A, A, Is("学")}); }, {LC_YELLOW});
    case LT_MACAO:
      return make([](const PlateLicense& p) { return Layout(p, {Is("粤"), Is("Z"), A, A, A, A, Is("澳")}); },
                  {LC_BLACK});
    case LT_ARMPOL_ZONGDUI:
    case LT_ARMPOL2_ZONGDUI:
      return make([](const PlateLicense& p) { return Layout(p, {Is("W"), Is("J"), L, D, D, D, D, A}); },
                  {LC_WHITE});
    case LT_CA:
      return make([](const PlateLicense& p) {
        return (p.length == 7 || p.length == 8) && HeadThen(p, 0, {Is("民"), Is("航"), PorL}, A);
      }, {LC_GREEN});
    case LT_NEW_ENERGY:
    case LT_NEW_ENERGY_BIG:
      return make([](const PlateLicense& p) { return NewEnergy_PlatePattern(p) || NewBigEnergy_PlatePattern(p); },
                  {LC_GREEN, LC_YELLOW, LC_YELLOW_GREEN});
    case LT_EMERGENCY:
      return make([](const PlateLicense& p) { return Layout(p, {P, L, A, D, D, D, Is("应"), Is("急")}); },
                  {LC_WHITE});
    case LT_CONSULATE:
      return make([](const PlateLicense& p) { return Layout(p, {P, A, D, D, D, D, Is("领")}); }, {LC_BLACK});
    case LT_AIRPORT:
      return make([](const PlateLicense& p) {
        return (p.length == 7 || p.length == 8) && HeadThen(p, 0, {Is("机"), Is("场"), PorL}, A);
      }, {LC_GREEN});
    case LT_OVERSEA:
    case LT_LOCAL_HONGKONG:
    case LT_LOCAL_HONGKONG2:
      return ranged({LC_WHITE, LC_YELLOW});
    case LT_LOCAL_MACAO:
    case LT_LOCAL_MACAO2:
      return make([](const PlateLicense& p) { return Layout(p, {L, D, D, D, D}) || Layout(p, {L, L, D, D, D, D}); },
                  {LC_BLACK});
    case LT_CHANGNEI: return make(ChangNei, {LC_BLUE, LC_GREEN});
    case LT_ZHATUCHE: return std::make_shared<ZhatucheRule>();
    case LT_DIAN:
      return make([](const PlateLicense& p) {
        return (p.length == 7 || p.length == 8) && HeadThen(p, 0, {Is("电"), Is("D")}, D);
      }, {LC_GREEN});
    case LT_TRACTOR:
      return make([](const PlateLicense& p) { return Layout(p, {P, D, D, D, D, D, D, D}); }, {LC_GREEN});
    case LT_SELF_DEFINED: return ranged({});
    default: return nullptr;
  }
}

void PlateChecker::addRule(QV_PLATE_TYPE type, int minLength, int maxLength) {
  auto rule = PlateRulesFactory::CreatePlateRule(type, minLength, maxLength);
  if (rule) rules.emplace(type, std::move(rule));  // an existing rule stays
}

QV_PLATE_TYPE PlateChecker::Check(PlateLicense& plate, QV_PLATE_TYPE type) {
  const auto it = rules.find(type);
  return it != rules.end() && it->second->matchTypeImpl(plate) ? type : LT_UNKNOWN;
}

QV_PLATE_TYPE PlateChecker::Check(PlateLicense& plate, QV_PLATE_TYPE type, QV_PLATE_COLOR color) {
  const auto it = rules.find(type);
  return it != rules.end() && it->second->matchTypeImpl(plate) && it->second->matchColorImpl(color)
             ? type : LT_UNKNOWN;
}

void MainLandPlateChecker::createRulesImp() {
  for (int t : {1, 2, 3, 4, 5, 8, 9, 10, 11, 13, 14, 6, 15, 16, 17, 18, 25, 19, 20, 21, 22, 39, 37, 41, 40})
    addRule(static_cast<QV_PLATE_TYPE>(t), -1, -1);
}

void GCMixPlateChecker::createRulesImp() {
  MainLandPlateChecker::createRulesImp();
  addRule(LT_LOCAL_HONGKONG, 3, 8);
  addRule(LT_LOCAL_HONGKONG2, 3, 8);
  addRule(LT_LOCAL_MACAO, -1, -1);
  addRule(LT_LOCAL_MACAO2, -1, -1);
}

void SelfDefinedPlateChecker::createRulesImp() {
  MainLandPlateChecker::createRulesImp();
  addRule(LT_SELF_DEFINED, 3, 8);
}
