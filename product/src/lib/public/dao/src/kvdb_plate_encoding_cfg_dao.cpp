#include "dao/kvdb_plate_encoding_cfg_dao.h"

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "dao/db_helper.h"
#include "qves/log.h"

#define DAO_LOG(level, ...) \
  __sys_log("MOD_BUS", (level), __FILE__, __func__, __LINE__, __VA_ARGS__)

namespace common {
namespace entity {

void to_json(nlohmann::json& j, const KvdbPlateEncodingCfg& cfg) {
  j = nlohmann::json{{"encodingType", cfg.encodingType}};
}

void from_json(const nlohmann::json& j, KvdbPlateEncodingCfg& cfg) {
  cfg.encodingType = j.value("encodingType", 0);
}

}  // namespace entity

namespace dao {

const char* const KvdbPlateEncodingCfgDao::kKey = "alg_plate_encoding_parm";

KvdbPlateEncodingCfgDao::KvdbPlateEncodingCfgDao() : helper_(qvr::KvdbHelper::GetInstance()) {}

KvdbPlateEncodingCfgDao::KvdbPlateEncodingCfgDao(qvr::DBHelper* helper) : helper_(helper) {}

int KvdbPlateEncodingCfgDao::save(const entity::KvdbPlateEncodingCfg& cfg) {
  std::printf("KvdbPlateEncodingCfgDao::save\n");
  try {
    const nlohmann::json j = cfg;
    if (helper_ == nullptr || !helper_->setValueSync(kKey, j.dump())) {
      DAO_LOG(3, "KvdbPlateEncodingCfgDao::save error.");
      return 0;
    }
    return 1;
  } catch (const std::exception& ex) {
    DAO_LOG(3, "ex: %s", ex.what());
    return 0;
  }
}

int KvdbPlateEncodingCfgDao::select(entity::KvdbPlateEncodingCfg& cfg) {
  std::string text;
  if (helper_ == nullptr || !helper_->getValueSync(kKey, text)) {
    DAO_LOG(3, "KvdbPlateEncodingCfgDao::select error.");
    return 0;
  }
  try {
    // Parsed in full before anything is taken, so a bad text leaves `cfg` as it was.
    entity::KvdbPlateEncodingCfg read = nlohmann::json::parse(text).get<entity::KvdbPlateEncodingCfg>();
    cfg = read;
    return 1;
  } catch (const std::exception& ex) {
    DAO_LOG(3, "ex: %s", ex.what());
    return 0;
  }
}

}  // namespace dao
}  // namespace common
