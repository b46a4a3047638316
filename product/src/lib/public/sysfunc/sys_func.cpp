#include "sys_func.h"

#include <cstdio>
#include <cstring>

#include "QvDeviceSDK_init.h"
#include "json_helpers.h"
#include "proto_factory.h"
#include "qves/base64.h"
#include "qves/log.h"
#include "qves/xfile.h"

#define SF_LOG(module, level, ...) __sys_log((module), (level), __FILE__, __func__, __LINE__, __VA_ARGS__)

namespace SysFuncModule {
namespace {

const int kError = 3;
const int kWarning = 4;
const int kInfo = 6;
const char kDaoModule[] = "MOD_SS";

std::string BoardFile(const std::string& dir, uint32_t board_version) {
  char name[64];  // the name is kept to 63 characters
  std::snprintf(name, sizeof(name), "%s0x%X.json", dir.c_str(), board_version);
  return name;
}

const Json::Value* ObjectMember(const Json::Value& v, const char* name) {
  if (!v.isObject() || !v.isMember(name) || !v[name].isObject()) return nullptr;
  return &v[name];
}

bool IsSwitchValue(const Json::Value& v) { return v.asInt() == 0 || v.asInt() == 1; }

}  // namespace

const char SysFuncDao::kDefaultDir[] = "/mnt/app/exec/board_version/";
const char SysFuncDao::kUserDir[] = "/mnt/usr/";

SysFuncDao::SysFuncDao(uint32_t board_version, const std::string& default_dir,
                       const std::string& user_dir)
    : board_version_(board_version),
      default_file_(BoardFile(default_dir, board_version)),
      user_file_(BoardFile(user_dir, board_version)) {}

void SysFuncDao::select(Json::Value& value, bool default_only) {
  std::string text;
  qves::XFile::read_all(default_file_, text);
  std::printf("default filename %s %d data %s.\n", default_file_.c_str(),
              static_cast<int>(board_version_), text.c_str());
  std::fflush(stdout);
  if (!parseDefault(text, value)) return;
  if (default_only) {
    SF_LOG(kDaoModule, kWarning, "only select default config.");
    return;
  }

  std::string user_text;
  qves::XFile::read_all(user_file_, user_text);
  std::printf("user filename %s %d data %s.\n", user_file_.c_str(), static_cast<int>(board_version_),
              user_text.c_str());
  std::fflush(stdout);
  mergeUser(user_text, value);
}

bool SysFuncDao::parseDefault(const std::string& text, Json::Value& value) {
  if (!Json::String2Json(text, value)) {
    SF_LOG(kDaoModule, kError, "parse default product info failed.");
    // Nothing of a broken file is handed on, not even what was read before the fault.
    value = Json::Value();
    return false;
  }
  return true;
}

void SysFuncDao::mergeUser(const std::string& text, Json::Value& value) {
  Json::Value user;
  if (!Json::String2Json(text, user)) {
    SF_LOG(kDaoModule, kError, "parse user product info failed.");
    return;
  }

  const Json::Value* user_funcs = ObjectMember(user, "sys_func");
  if (ObjectMember(value, "sys_func") == nullptr || user_funcs == nullptr) {
    SF_LOG(kDaoModule, kError, "funcs is not match.");
    return;
  }
  Json::Value& funcs = value["sys_func"];
  for (const std::string& name : user_funcs->getMemberNames()) {
    const Json::Value& u = (*user_funcs)[name];
    if (!funcs.isMember(name) || !funcs[name].isInt() || !u.isInt()) continue;
    if (!IsSwitchValue(funcs[name])) {
      SF_LOG(kDaoModule, kError, "member [%s] is not match.", name.c_str());
      return;
    }
    funcs[name] = u;
  }
  SF_LOG(kDaoModule, kInfo, "device funcs:%s.", value.toStyledString().c_str());
}

bool SysFuncDao::save(const Json::Value& value) {
  if (ObjectMember(value, "sys_func") == nullptr) {
    SF_LOG(kDaoModule, kError, "funcs is not match: %s.", Json::toSimpleString(value).c_str());
    return false;
  }
  std::string text;
  Json::Json2String(value, text);
  if (!qves::XFile::write_all(user_file_, text)) {
    SF_LOG(kDaoModule, kError, "write %s failed.", user_file_.c_str());
    return false;
  }
  SF_LOG(kDaoModule, kInfo, "filename: %s, board_version: %d", user_file_.c_str(),
         static_cast<int>(board_version_));
  return true;
}

bool SysFuncDao::saveFromDefault(const Json::Value& value) {
  Json::Value def;
  select(def, true);
  const Json::Value* given = ObjectMember(value, "sys_func");
  if (given == nullptr) {
    SF_LOG(kDaoModule, kError, "funcs is not match: %s.", Json::toSimpleString(value).c_str());
    return false;
  }
  if (ObjectMember(def, "sys_func") == nullptr) {
    SF_LOG(kDaoModule, kError, "defaultCfg is not match.");
    return false;
  }
  Json::Value& funcs = def["sys_func"];
  for (const std::string& name : given->getMemberNames()) {
    const Json::Value& g = (*given)[name];
    if (!funcs.isMember(name) || !funcs[name].isInt() || !g.isInt()) continue;
    if (!IsSwitchValue(g)) {
      SF_LOG(kDaoModule, kError, "member [%s] is not match.", name.c_str());
      return false;
    }
    funcs[name] = g;
  }
  return save(def);
}

}  // namespace SysFuncModule

namespace qvr {
namespace {

const int kError = 3;
const int kWarning = 4;
const int kInfo = 6;
const char kModule[] = "MOD_BUS";

// One switch: its key, its member and the value taken when the key is missing or not an integer.
struct Switch {
  const char* key;
  int CSysFunc::*member;
  int missing;
};

const Switch kSwitches[] = {
    {"fake_flag", &CSysFunc::fake_flag, 1},
    {"car_brand", &CSysFunc::car_brand, 1},
    {"car_type", &CSysFunc::car_type, 1},
    {"car_body_color", &CSysFunc::car_body_color, 1},
    {"car_detain", &CSysFunc::car_detain, 1},
    {"is_overseas", &CSysFunc::is_overseas, 0},
    {"cloud_ver", &CSysFunc::cloud_ver, 1},
    {"digital_zoom", &CSysFunc::digital_zoom, 1},
    {"whitelist", &CSysFunc::whitelist, 1},
    {"networking", &CSysFunc::networking, 1},
    {"gb28181", &CSysFunc::gb28181, 1},
    {"three_plate", &CSysFunc::three_plate, 0},
    {"ptz", &CSysFunc::ptz, 0},
    {"talkback", &CSysFunc::talkback, 1},
    {"digital_type", &CSysFunc::digital_type, 0},
    {"voice", &CSysFunc::voice, 1},
    {"multiLine_osd", &CSysFunc::multiLine_osd, 0},
    {"cloud_video", &CSysFunc::cloud_video, 1},
    {"two_develop", &CSysFunc::two_develop, 1},
    {"expressway", &CSysFunc::expressway, 0},
    {"ipv6_flag", &CSysFunc::ipv6_flag, 1},
    {"mjpeg_flag", &CSysFunc::mjpeg_flag, 1},
    {"lcd_screen_display", &CSysFunc::lcd_screen_display, 0},
    {"secondary_recognition", &CSysFunc::secondary_recognition, 0},
    {"alg_store", &CSysFunc::alg_store, 1},
    {"aiisp", &CSysFunc::aiisp, 0},
};

const size_t kOffOem = 33;
const size_t kOffOemModel = 36;
const size_t kOffBoard = 52;

// The zero-terminated text at `off` of the block, never read past its end.
std::string BlockText(const unsigned char* block, size_t off) {
  const char* p = reinterpret_cast<const char*>(block) + off;
  return std::string(p, strnlen(p, CSysFunc::kDeviceInfoSize - off));
}

}  // namespace

CSysFunc* CSysFunc::Instance() {
  static CSysFunc obj;
  return &obj;
}

CSysFunc::CSysFunc()
    : default_dir_(SysFuncModule::SysFuncDao::kDefaultDir),
      user_dir_(SysFuncModule::SysFuncDao::kUserDir) {
  // The result vocabulary speaks the language of the switches.
  CProtoFactory::instance().setLanguage(language == 0);
}

void CSysFunc::setCfgDirs(const std::string& default_dir, const std::string& user_dir) {
  default_dir_ = default_dir;
  user_dir_ = user_dir;
}

int CSysFunc::init() {
  const unsigned char* block = Qv_DeviceSDK_GetSoftWareVer();
  if (block == nullptr) {
    SF_LOG(kModule, kError, "Failed to obtain hardware info.");
    return -1;
  }
  std::memcpy(device_info, block, kDeviceInfoSize);
  uint32_t board = static_cast<uint32_t>(device_info[kOffBoard]) |
                   static_cast<uint32_t>(device_info[kOffBoard + 1]) << 8 |
                   static_cast<uint32_t>(device_info[kOffBoard + 2]) << 16 |
                   static_cast<uint32_t>(device_info[kOffBoard + 3]) << 24;
  loadSysCfgByBoardversion(board);
  dumpFuncSwitch();
  return 0;
}

int CSysFunc::loadSysCfgByBoardversion(uint32_t board) {
  board_version = board;
  SysFuncModule::SysFuncDao dao(board, default_dir_, user_dir_);
  Json::Value cfg;
  dao.select(cfg, true);
  applyConfig(cfg);
  return 0;
}

void CSysFunc::applyConfig(const Json::Value& cfg) {
  const uint32_t board = board_version;
  if (!cfg.isObject() || !cfg.isMember("sys_func") || !cfg["sys_func"].isObject()) {
    SF_LOG(kModule, kWarning, "boardvsersion has no sysfunc field.");
    return;
  }
  const Json::Value& funcs = cfg["sys_func"];
  for (const Switch& s : kSwitches) {
    const bool has = funcs.isMember(s.key) && funcs[s.key].isInt();
    this->*(s.member) = has ? funcs[s.key].asInt() : s.missing;
  }

  const std::string model = BlockText(device_info, kOffOemModel);
  if ((board == 0x4183 && model == "Y5") || (board == 0x301A && model.compare(0, 4, "MKG2") == 0)) {
    two_develop = 1;
  }
  if (three_plate != 0 || region_code == 0) plate_cnt = 3;

  const Json::Value* ext = cfg.isMember("extern") && cfg["extern"].isObject() ? &cfg["extern"] : nullptr;
  if (ext != nullptr && ext->isMember("product_name") && (*ext)["product_name"].isString()) {
    const std::string coded = (*ext)["product_name"].asString();
    std::string name;
    qves::Base64::DecodeFromArray(coded.data(), coded.size(), qves::Base64::DO_STRICT, &name);
    product_name = name;
  }
  product_type = ext != nullptr && ext->isMember("product_type") && (*ext)["product_type"].isString()
                     ? (*ext)["product_type"].asString()
                     : std::string();
}

void CSysFunc::initPlateCnt() {
  switch (region_code) {
    case 0: region_name = "General"; break;
    case 1:
      region_name = "HongKong";
      three_plate = 1;
      plate_cnt = 3;
      break;
    case 2: region_name = "UK"; break;
    case 3: region_name = "Malaysia"; break;
    case 4:
      region_name = "Laos";
      plate_cnt = 2;
      break;
    case 5: region_name = "Thailand"; break;
    case 6: region_name = "Singapore"; break;
    case 7: region_name = "China"; break;
    default: break;
  }
}

void CSysFunc::dumpFuncSwitch() {
  SF_LOG(kModule, kInfo, "hardware oem_info=%s", BlockText(device_info, kOffOem).c_str());
  SF_LOG(kModule, kInfo, "board version=0x%x, plateCnt=%d", board_version, plate_cnt);
  SF_LOG(kModule, kInfo, "fakeFlag=%d, carBrand=%d, carType=%d, bodyColor=%d", fake_flag, car_brand,
         car_type, car_body_color);
  SF_LOG(kModule, kInfo, "detain=%d, is_overseas:%d, whitelist=%d, networking=%d, gb28181=%d, 3plate=%d",
         car_detain, is_overseas, whitelist, networking, gb28181, three_plate);
  SF_LOG(kModule, kInfo, "ptz=%d, talkback=%d, voice=%d,cloud_video:%d, user_osd_ext:%d", ptz, talkback,
         voice, cloud_video, multiLine_osd);
  SF_LOG(kModule, kInfo, "two_develop:%d,expressway=%d,ipv6_flag:%d, mjpeg_flag:%d", two_develop,
         expressway, ipv6_flag, mjpeg_flag);
  SF_LOG(kModule, kInfo, "lcd_screen_display:%d,secondary_recognition=%d,alg_store=%d,aiisp=%d",
         lcd_screen_display, secondary_recognition, alg_store, aiisp);
}

void CSysFunc::setLanguage(bool english) {
  language = english ? 0 : 1;
  CProtoFactory::instance().setLanguage(english);
}

}  // namespace qvr
