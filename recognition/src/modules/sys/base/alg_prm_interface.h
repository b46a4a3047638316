// Parameter sets: every setting of the library is a JSON parameter document checked against a
// property document (ranges, option lists, defaults), merged into the current values and, for
// static sets, kept in the configuration store under a key of their own.
#pragma once

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "cache/kvdb.h"
#include "sigslot/sigslot.h"

namespace qvas {

// Ties a parameter set to an algorithm channel and a rule channel.
class AlgPrmCustomInfo : public boost::enable_shared_from_this<AlgPrmCustomInfo> {
 public:
  typedef boost::shared_ptr<AlgPrmCustomInfo> Ptr;
  virtual ~AlgPrmCustomInfo() {}
  virtual void doNothing() {}

  int alg_chn = -1;
  int width = -1;   // image size of the algorithm channel, pixels
  int height = -1;
  int rule_chn = -1;
  bool rule_enable = false;
};

// Longest store key a parameter set makes, including its terminating zero.
constexpr size_t kAlgPrmKeyNameSize = 128;

class AlgPrmInterface : public boost::enable_shared_from_this<AlgPrmInterface> {
 public:
  typedef boost::shared_ptr<AlgPrmInterface> Ptr;

  // Takes the library's store client; `custom_info` is kept as given (not copied), may be empty.
  explicit AlgPrmInterface(const AlgPrmCustomInfo::Ptr& custom_info);
  virtual ~AlgPrmInterface();

  virtual void uninit() {}
  virtual void remove() {}
  virtual std::string type() = 0;
  // Validates `prm` against the property document, merges it into the parameter document and
  // updates the working fields. False (nothing changed) when refused.
  virtual bool setPrm(const Json::Value& prm);
  // Replaces the custom information by a copy of `info`; an empty pointer changes nothing.
  // Always true.
  virtual bool setCustomInfo(const AlgPrmCustomInfo::Ptr& info);
  virtual void initProp() = 0;
  virtual void initDefaultPrm() = 0;
  virtual bool loadFromDB() = 0;
  virtual bool updateTobDB() = 0;
  virtual void changeJsonToStruct() = 0;

  // Defaults, then properties, then the stored document. False when nothing was stored (the
  // defaults are then in force).
  bool init();
  // The whole document (empty name) or "alg_chn", "rule_chn" and the named member of "param".
  Json::Value getPrm(const std::string& name);
  // The member "prop" of the property document (empty name) or its named member.
  Json::Value getProp(const std::string& name);
  // Whether `prm` satisfies the description `prop` (see the source for the rules).
  bool checkPrm(const Json::Value& prm, const Json::Value& prop);
  // Merges `src` into `dst`: objects member by member, anything else replaced whole. False for
  // a null `src`.
  bool setJsonToPrm(const Json::Value& src, Json::Value& dst);
  AlgPrmCustomInfo::Ptr getCustomInfo() { return custom_info_; }

  // The parameter and property documents as they are now.
  const Json::Value& prmDocument() const { return alg_prm_; }
  const Json::Value& propDocument() const { return alg_prop_; }

 protected:
  // Checks a new value the way setPrm does: against the descriptions under "prop" when the
  // property document keeps them there, else against the whole property document.
  bool checkNewPrm(const Json::Value& prm);

  cache::KvdbClient::Ptr kvdb_client_;
  AlgPrmCustomInfo::Ptr custom_info_;
  Json::Value alg_prm_;
  Json::Value alg_prop_;
};

// A parameter set whose document lives in the configuration store.
class StaticPrmInterface : public AlgPrmInterface {
 public:
  explicit StaticPrmInterface(const AlgPrmCustomInfo::Ptr& custom_info);
  void remove() override;
  bool setPrm(const Json::Value& prm) override;
  bool loadFromDB() override;
  bool updateTobDB() override;
  // "<type>_<alg_chn>_<rule_chn>" with custom information, else empty.
  virtual std::string getKeyName();
};

// A parameter set kept in memory only.
class DynamicPrmInterface : public AlgPrmInterface {
 public:
  explicit DynamicPrmInterface(const AlgPrmCustomInfo::Ptr& custom_info);
  void initProp() override {}
  bool loadFromDB() override;
  bool updateTobDB() override;
};

// Writers of property descriptions.
class AlgPrmHelper {
 public:
  struct ArrayInfo {
    std::string text;  // display text of the option
    int code;          // value of the option, written as "type"
  };
  // {"min", "max", "default"}
  static void addPropInt(Json::Value& prop, int min, int max, int def);
  // {"min", "max", "default_min", "default_max"}
  static void addPropIntLimite(Json::Value& prop, int min, int max, int def_min, int def_max);
  // {"default"}
  static void addPropDefault(Json::Value& prop, int def);
  // {"default", "types": [{"content": Base64 of text, "type": code}, ...]}; appends to an
  // existing "types" list. An empty option list writes only "default".
  static void addPropArray(Json::Value& prop, int def, const std::vector<ArrayInfo>& options);
};

// Result-resolution codes of the initialisation parameters.
enum QvResolutionEnum : int {
  QV_RESOLUTION_2560X1440 = 0,
  QV_RESOLUTION_1440X2560 = 1,
  QV_RESOLUTION_1920X1080 = 2,
  QV_RESOLUTION_1080X1920 = 3,
  QV_RESOLUTION_2304X1296 = 4,
  QV_RESOLUTION_1296X2304 = 5,
  QV_RESOLUTION_1620X2880 = 8,
  QV_RESOLUTION_2880X1620 = 9,
  QV_RESOLUTION_704X576 = 10,
  QV_RESOLUTION_576X704 = 11,
  QV_RESOLUTION_640X360 = 12,
  QV_RESOLUTION_360X640 = 13,
};

// Size and code of a resolution text such as "1920*1080". Unknown texts: "W*H" gives that size,
// anything without '*' gives 1920 x 1080; `code` then keeps its value. Always true.
bool getWDRByRsluStr(const std::string& text, int& width, int& height, QvResolutionEnum& code);

// Global result settings, store key "alg_global_prm".
class GlobalPrm : public StaticPrmInterface {
 public:
  GlobalPrm();
  std::string type() override { return "alg_global_prm"; }
  std::string getKeyName() override { return "alg_global_prm"; }
  void initProp() override;
  void initDefaultPrm() override;
  void changeJsonToStruct() override;
  // Resolution code and quality for `alg_chn`; -1, -1 when another channel owns the settings.
  void getImageResult(int& alg_chn, int& image_resolution, int& image_quality);

  int alg_chn = -1;
  int image_resolution = -1;
  int image_quality = -1;
};

// Rule channels of every algorithm channel, store key "alg_rules".
class RulesPrm : public StaticPrmInterface {
 public:
  RulesPrm();
  std::string type() override { return "alg_rules"; }
  std::string getKeyName() override { return "alg_rules"; }
  bool setPrm(const Json::Value& prm) override;
  void initProp() override;
  void initDefaultPrm() override;
  void changeJsonToStruct() override;
  // A copy of the rule channels of `alg_chn`; empty when it has none.
  std::list<int> getRuleLst(int alg_chn);

  // Emitted after each accepted change, once per algorithm channel with its rule channels.
  sigslot::signal2<int, std::list<int>&> rule_change_sig_;

 private:
  std::unordered_map<int, std::list<int>> alg_rules_map_;
};

// Initialisation parameters of an algorithm object; in memory only.
class InitAlgPrm : public StaticPrmInterface {
 public:
  InitAlgPrm();
  std::string type() override { return "init_param"; }
  bool setPrm(const Json::Value& prm) override { return AlgPrmInterface::setPrm(prm); }
  bool loadFromDB() override { return true; }
  bool updateTobDB() override { return true; }
  void initProp() override;
  void initDefaultPrm() override {}
  void changeJsonToStruct() override;

  bool use_alg_frame_query = true;
  std::string model_path;
  QvResolutionEnum resolution_type = QV_RESOLUTION_1920X1080;
};

}  // namespace qvas
