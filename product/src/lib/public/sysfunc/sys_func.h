// The product's function switches (fake-plate detection, car brand, white list, pan-tilt head,
// talkback, ...), plate region and count, device information block and product name, loaded
// from the board-version file of the product.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

namespace SysFuncModule {

// The board-version files: the firmware's default "<default dir>0x<B>.json" and the user's
// "<user dir>0x<B>.json" (B: board version in upper-case hexadecimal). Each holds an object with
// the object "sys_func" and optionally "extern" {"product_name" (Base64), "product_type"}.
class SysFuncDao {
 public:
  static const char kDefaultDir[];  // "/mnt/app/exec/board_version/"
  static const char kUserDir[];     // "/mnt/usr/"

  explicit SysFuncDao(uint32_t board_version, const std::string& default_dir = kDefaultDir,
                      const std::string& user_dir = kUserDir);

  // Fills `value` with the default file; unless `default_only`, the user's "sys_func" values are
  // merged over it (members that both have as integers).
  void select(Json::Value& value, bool default_only);
  // Writes `value` to the user file when it has a "sys_func" object.
  bool save(const Json::Value& value);
  // Copies the 0/1 switches of `value`."sys_func" that the default also has into the default and
  // writes the result to the user file. Nothing is written when a value is not 0 or 1.
  bool saveFromDefault(const Json::Value& value);
  // The two steps of select() over texts already read. parseDefault: `value` becomes the
  // default text's JSON; false (and null) when it is not an object or array. mergeUser: the
  // user text's switches merged over `value` by select's rules.
  static bool parseDefault(const std::string& text, Json::Value& value);
  static void mergeUser(const std::string& text, Json::Value& value);

  uint32_t board_version() const { return board_version_; }
  const std::string& default_file() const { return default_file_; }
  const std::string& user_file() const { return user_file_; }

 private:
  uint32_t board_version_;
  std::string default_file_;
  std::string user_file_;
};

}  // namespace SysFuncModule

namespace qvr {

class CSysFunc {
 public:
  static const int kDeviceInfoSize = 256;

  // The process-wide object, made on first use.
  static CSysFunc* Instance();

  // Reads the device information block from the device SDK, loads the switches of its board
  // version and logs them. -1 when the block cannot be read, else 0.
  int init();
  // Loads the switches from the default board-version file of `board_version`. Returns 0.
  int loadSysCfgByBoardversion(uint32_t board_version);
  // Takes the switches, product name and type from a loaded board-version file (`board_version`
  // and `device_info` must be set already); a value without "sys_func" changes nothing.
  void applyConfig(const Json::Value& cfg);
  void setthreePlate(int value) { three_plate = value; }
  // Region name (and for some regions the plate count) from the region code.
  void initPlateCnt();
  // Information-level log of the settings.
  void dumpFuncSwitch();
  // true selects English, false Chinese; sets the result vocabulary's language too.
  void setLanguage(bool english);

  // Folders of the board-version files (the firmware's and the user's); for tests and tools.
  void setCfgDirs(const std::string& default_dir, const std::string& user_dir);
  const std::string& default_dir() const { return default_dir_; }
  const std::string& user_dir() const { return user_dir_; }

  std::string region_name = "China";
  int language = 1;      // 1 Chinese, 0 English
  int region_code = 7;   // 0 General, 1 HongKong, 2 UK, 3 Malaysia, 4 Laos, 5 Thailand,
                         // 6 Singapore, 7 China
  int plate_cnt = 1;     // plates read per vehicle
  unsigned char device_info[kDeviceInfoSize] = {};
  std::string product_name;
  std::string product_type;
  uint32_t board_version = 0;  // of the last load

  // Function switches, named after their keys in "sys_func".
  int fake_flag = 1;
  int car_brand = 1;
  int car_type = 1;
  int car_body_color = 1;
  int car_detain = 0;
  int is_overseas = 0;
  int cloud_ver = 1;
  int digital_zoom = 1;
  int whitelist = 1;
  int networking = 1;
  int gb28181 = 1;
  int three_plate = 0;
  int ptz = 0;
  int talkback = 0;
  int digital_type = 0;
  int voice = 0;
  int multiLine_osd = 0;
  int cloud_video = 1;
  int two_develop = 1;
  int expressway = 0;
  int ipv6_flag = 1;
  int mjpeg_flag = 1;
  int lcd_screen_display = 0;
  int secondary_recognition = 0;
  int alg_store = 0;
  int aiisp = 0;

 private:
  friend struct SysFuncTestAccess;  // tests make objects of their own

  CSysFunc();
  CSysFunc(const CSysFunc&) = delete;
  CSysFunc& operator=(const CSysFunc&) = delete;

  std::string default_dir_;
  std::string user_dir_;
};

}  // namespace qvr
