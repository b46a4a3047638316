// Hardware identity of the device and the abilities of its product.
//
// ChwInfo decodes the 256-byte device block that the device SDK reads from the board
// (Qv_DeviceSDK_GetSoftWareVer), reads the version texts that the firmware image leaves in
// small files, and the per-board product file "./board_version/0x<BOARD>.json" of the
// firmware tree (relative to the working directory). One instance per process, reached
// through ChwInfo::Interface() or the C functions at the end of this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

// Decoded identity record (48 bytes, the same layout on the 32-bit target).
struct hw_info {
  uint32_t write_status;   // kHwInfoWritten when the block holds a board version, else 0
  uint8_t mac_addr[6];     // transmission order
  uint8_t mac_pad[2];      // zero
  uint32_t serial_num[2];  // first and second serial word, host order
  uint32_t device_type;    // always 13
  char exdata_checker;     // '.'
  uint8_t oem_info[7];     // block bytes 33..39
  uint8_t hw_version[4];   // 9, then block bytes 41..43
  uint32_t hw_flag;        // 13
  uint32_t exdataSize;     // block bytes 48..51
  uint32_t board_version;  // block bytes 52..55
};
static_assert(sizeof(hw_info) == 48, "hw_info layout");
static_assert(offsetof(hw_info, mac_addr) == 4 && offsetof(hw_info, serial_num) == 12 &&
                  offsetof(hw_info, device_type) == 20 && offsetof(hw_info, exdata_checker) == 24 &&
                  offsetof(hw_info, oem_info) == 25 && offsetof(hw_info, hw_version) == 32 &&
                  offsetof(hw_info, hw_flag) == 36 && offsetof(hw_info, exdataSize) == 40 &&
                  offsetof(hw_info, board_version) == 44,
              "hw_info layout");

class ChwInfo {
 public:
  typedef boost::shared_ptr<ChwInfo> Ptr;

  static constexpr uint32_t kHwInfoWritten = 0x27052011;
  static constexpr uint32_t kDeviceType = 13;
  static constexpr size_t kBlockSize = 256;

  // The process-wide instance, made on the first call (null when it cannot be made). Every
  // call first runs InitHWInfo, so a device whose block was not yet written is read again.
  static Ptr Interface();

  // A fresh, not yet decoded identity; starts the device SDK. Daemons use Interface();
  // separate instances are for tests.
  ChwInfo();
  ChwInfo(const ChwInfo&) = delete;
  ChwInfo& operator=(const ChwInfo&) = delete;

  // Decoding of outside bytes, without the device or files (the members below use these).
  // The identity record of a device block of kBlockSize bytes.
  static hw_info DecodeBlock(const unsigned char* block);
  // GetSYSVer's text of a device block of kBlockSize bytes.
  static std::string SysVersionOf(const unsigned char* block);
  // "body"."oem_sn" of the text of the OEM serial file; empty when there is none.
  static std::string OemSnOf(const std::string& text);
  // A product file's text (comments allowed) as `root`; false unless it is a JSON object.
  static bool ParseProduct(const std::string& text, Json::Value& root);
  // The version in the first line of a version file: the part after the first '_', or the
  // whole line when no '_' is followed by something.
  static std::string VersionOfLine(const std::string& line);

  // Reads and decodes the device block unless a valid one was decoded already.
  void InitHWInfo();

  // True once a block with a non-zero board version has been decoded.
  bool IsValid() const { return valid_; }
  const hw_info& GetHwInfo() const { return info_; }
  // Copy of the whole device block (kBlockSize bytes).
  const unsigned char* GetHwBlock() const { return block_; }
  uint32_t GetBoardVersion() const { return info_.board_version; }

  // Formatted identity texts; the pointers stay valid for the life of the instance.
  const char* GetSN();         // "%08x-%08x" of the two serial words
  const char* GetMac();        // "%02x:%02x:%02x:%02x:%02x:%02x"
  const char* GetOem();        // seven bytes "%02x." joined
  const char* GetBatchNum();   // nine decimal digits
  // Copies the two serial words into `sn` when valid; returns the valid flag.
  bool GetSN(uint32_t sn[2]);
  // The text "body"."oem_sn" of /mnt/usr/etc/oem_sn.cfg, or null when there is none.
  const char* GetOemSn();
  // True when the first four characters of `code` equal the four-character OEM code (block
  // bytes 36..39). A shorter text must match up to and including its end.
  bool CompareOemInfo(const char* code) const;

  std::string GetHWVer() const;   // "%02x.%02x.%02x.%02x", always starting "09."
  std::string GetSYSVer() const;  // "x%03u.u%03u.k%03u.r%03u" of the version entries
  int GetUpgradePart() const { return 13; }

  // Version texts of the firmware image (the part after the first '_' of the first line).
  std::string GetAlgVer();  // /tmp/alg_ver
  std::string GetIspVer();  // /tmp/isp_ver
  std::string GetDrvVer();  // /tmp/drv_ver
  std::string GetAppVer();  // /tmp/app/app_ver
  std::string GetModVer();  // /tmp/app/exec/model_ver

  // Copy the "ability" / "extern" object of the product file into `out`. The first
  // successful read is kept for the life of the instance. On a missing or bad file `out` is
  // left as it was and false is returned.
  bool ProductAbility(Json::Value& out, uint32_t board_version);
  bool ProductExtern(Json::Value& out, uint32_t board_version);

 private:
  std::string ReadVersion(const char* path, std::string& cache);
  bool ReadProduct(const char* member, Json::Value& cache, Json::Value& out, uint32_t board);

  std::recursive_mutex mu_;
  bool valid_ = false;
  hw_info info_;
  unsigned char block_[kBlockSize];
  std::string oem_sn_;

  char sn_text_[24] = {};
  char mac_text_[24] = {};
  char oem_text_[64] = {};
  char batch_text_[64] = {};

  std::string alg_ver_, isp_ver_, drv_ver_, app_ver_, mod_ver_;
  Json::Value ability_, extern_;
};

extern "C" {
// Serial / MAC text of the process-wide identity, "null" when there is none.
const char* hw_sn();
const char* hw_mac();
// Board version of the process-wide identity, 0 when there is none.
uint32_t hw_board_version();
// OEM serial text, or null.
const char* get_oem_sn();
}
