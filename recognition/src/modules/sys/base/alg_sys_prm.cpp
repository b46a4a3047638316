// The parameter sets the library owns itself: global result settings, rule lists and the
// initialisation parameters of an algorithm object.
#include <cstdio>
#include <cstring>

#include "common/timing/debug_log_printer.h"
#include "sys/base/alg_json.h"
#include "sys/base/alg_prm_interface.h"

namespace qvas {

namespace {

struct ResolutionRow {
  const char* text;
  int width;
  int height;
  QvResolutionEnum code;
};

const ResolutionRow kResolutions[] = {
    {"2560*1440", 2560, 1440, QV_RESOLUTION_2560X1440},
    {"1440*2560", 1440, 2560, QV_RESOLUTION_1440X2560},
    {"1920*1080", 1920, 1080, QV_RESOLUTION_1920X1080},
    {"1080*1920", 1080, 1920, QV_RESOLUTION_1080X1920},
    {"2304*1296", 2304, 1296, QV_RESOLUTION_2304X1296},
    {"1296*2304", 1296, 2304, QV_RESOLUTION_1296X2304},
    {"2880*1620", 2880, 1620, QV_RESOLUTION_2880X1620},
    {"1620*2880", 1620, 2880, QV_RESOLUTION_1620X2880},
    {"704*576", 704, 576, QV_RESOLUTION_704X576},
    {"576*704", 576, 704, QV_RESOLUTION_576X704},
    {"640*360", 640, 360, QV_RESOLUTION_640X360},
    {"360*640", 360, 640, QV_RESOLUTION_360X640},
};

constexpr int kDefaultImageResolution = 12;
constexpr int kDefaultImageQuality = 70;

}  // namespace

bool getWDRByRsluStr(const std::string& text, int& width, int& height, QvResolutionEnum& code) {
  for (const ResolutionRow& row : kResolutions) {
    if (text == row.text) {
      width = row.width;
      height = row.height;
      code = row.code;
      return true;
    }
  }
  const size_t star = text.find('*');
  if (star == std::string::npos) {
    width = 1920;
    height = 1080;
    return true;
  }
  width = std::atoi(text.substr(0, star).c_str());
  height = std::atoi(text.substr(star + 1).c_str());
  ALG_WARN("resolution error, parse %dx%d!", width, height);
  return true;
}

// ---------------------------------------------------------------------------------------------

GlobalPrm::GlobalPrm() : StaticPrmInterface(AlgPrmCustomInfo::Ptr()) {}

void GlobalPrm::initDefaultPrm() {
  alg_prm_ = Json::Value(Json::objectValue);
  alg_prm_["result_prm"]["image_resolution"] = kDefaultImageResolution;
  alg_prm_["result_prm"]["image_quality"] = kDefaultImageQuality;
  alg_prm_["alg_chn"] = -1;
}

void GlobalPrm::initProp() {
  Json::Value& result = alg_prop_["prop"]["result_prm"];
  AlgPrmHelper::addPropArray(result["image_resolution"], kDefaultImageResolution,
                             {{"1280*720", 9}, {"1920*1080", 10}, {"2304*1296", 12}});
  AlgPrmHelper::addPropInt(result["image_quality"], 10, 100, kDefaultImageQuality);
}

void GlobalPrm::changeJsonToStruct() {
  const Json::Value& result = JsonMember(alg_prm_, "result_prm");
  if (result.isNull()) {
    ALG_WARN("alg rules is empty");
    return;
  }
  if (!result.isObject()) {
    ALG_WARN("result_prm is empty");
    return;
  }
  alg_chn = JsonInt(JsonMember(result, "alg_chn"), -1);
  image_resolution = JsonInt(JsonMember(result, "image_resolution"), kDefaultImageResolution);
  image_quality = JsonInt(JsonMember(result, "image_quality"), kDefaultImageQuality);
}

void GlobalPrm::getImageResult(int& chn, int& resolution, int& quality) {
  if (chn == alg_chn || alg_chn == -1) {
    resolution = image_resolution;
    quality = image_quality;
    return;
  }
  ALG_WARN("GlobalPrm::getImageResult failed, request alg_chn:%d, cur alg_chn:%d", chn, alg_chn);
  resolution = -1;
  quality = -1;
}

// ---------------------------------------------------------------------------------------------

RulesPrm::RulesPrm() : StaticPrmInterface(AlgPrmCustomInfo::Ptr()) {}

void RulesPrm::initDefaultPrm() {
  alg_prm_ = Json::Value(Json::objectValue);
  alg_prm_["alg_rules"] = Json::Value(Json::arrayValue);
  ALG_WARN("default rule %s", JsonToStyledText(alg_prm_).c_str());
}

void RulesPrm::initProp() {
  AlgPrmHelper::addPropArray(alg_prop_["prop"]["rule_area_prm"]["rule_type"], 1,
                             {{"未知区域", 0},
                              {"有效区域", 1},
                              {"屏蔽区域", 2},
                              {"拌线", 4},
                              {"自定义区域1", 8}});
}

void RulesPrm::changeJsonToStruct() {
  ALG_INFO("RulesPrm::changeJsonToStruct into");
  alg_rules_map_.clear();
  const Json::Value& rules = JsonMember(alg_prm_, "alg_rules");
  if (!rules.isArray()) {
    ALG_WARN("alg rules is empty");
    return;
  }
  for (const Json::Value& entry : rules) {
    const int chn = JsonInt(JsonMember(entry, "alg_chn"), -1);
    if (chn == -1) continue;
    std::list<int> rule_chns;
    const Json::Value& list = JsonMember(entry, "rules");
    if (list.isArray()) {
      for (const Json::Value& rule : list) {
        const int rule_chn = JsonInt(JsonMember(rule, "rule_chn"), -1);
        if (rule_chn != -1) rule_chns.push_back(rule_chn);
      }
    }
    // The first entry of a channel wins.
    alg_rules_map_.emplace(chn, rule_chns);
  }
}

bool RulesPrm::setPrm(const Json::Value& prm) {
  if (!StaticPrmInterface::setPrm(prm)) return false;
  // Copy first: a connected algorithm may change the rules while it handles the signal.
  std::unordered_map<int, std::list<int>> rules = alg_rules_map_;
  for (auto& entry : rules) rule_change_sig_.emit(entry.first, entry.second);
  return true;
}

std::list<int> RulesPrm::getRuleLst(int chn) {
  auto it = alg_rules_map_.find(chn);
  return it == alg_rules_map_.end() ? std::list<int>() : it->second;
}

// ---------------------------------------------------------------------------------------------

InitAlgPrm::InitAlgPrm() : StaticPrmInterface(AlgPrmCustomInfo::Ptr(new AlgPrmCustomInfo)) {}

void InitAlgPrm::initProp() { AlgPrmHelper::addPropInt(alg_prop_["chnlid"], 0, 128, 0); }

void InitAlgPrm::changeJsonToStruct() {
  ALG_WARN("init prm %s", JsonToStyledText(alg_prm_).c_str());
  use_alg_frame_query = JsonBool(JsonMember(alg_prm_, "use_alg_frame_query"), true);
  const std::string path = JsonString(JsonMember(alg_prm_, "model_path"), "");
  model_path = path.empty() ? std::string() : path + "/";
  const std::string res = JsonString(JsonMember(alg_prm_, "resolution"), "");
  getWDRByRsluStr(res, custom_info_->width, custom_info_->height, resolution_type);
}

}  // namespace qvas
