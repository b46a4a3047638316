// Device identity: decoding of the device block and the identity texts.
#include "chwinfo.h"

#include <cstdio>
#include <exception>
#include <cstring>
#include <memory>
#include <new>

#include "QvDeviceSDK_init.h"
#include "json_helpers.h"
#include <json/reader.h>
#include "qves/log.h"
#include "qves/xfile.h"

#define HW_LOG(level, ...) __sys_log("MOD_SS", (level), "chwinfo", __func__, __LINE__, __VA_ARGS__)

namespace {

constexpr const char* kOemSnPath = "/mnt/usr/etc/oem_sn.cfg";

// Offsets inside the device block.
constexpr size_t kOffMac = 8;
constexpr size_t kOffSerial = 14;
constexpr size_t kOffBatch = 22;
constexpr size_t kBatchLen = 9;
constexpr size_t kOffOem = 33;
constexpr size_t kOffOemCode = 36;
constexpr size_t kOffHwVer = 40;
constexpr size_t kOffExSize = 48;
constexpr size_t kOffBoard = 52;
constexpr size_t kOffVersions = 192;
constexpr int kVersionEntries = 8;

uint32_t Le32(const unsigned char* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Be32(const unsigned char* p)
{
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

std::mutex g_instance_mu;
ChwInfo::Ptr g_instance;

}  // namespace

hw_info ChwInfo::DecodeBlock(const unsigned char* block)
{
  hw_info info;
  memset(&info, 0, sizeof info);
  const uint32_t board = Le32(block + kOffBoard);
  if (board != 0) {
    info.write_status = kHwInfoWritten;
  }
  memcpy(info.mac_addr, block + kOffMac, sizeof info.mac_addr);
  info.serial_num[0] = Be32(block + kOffSerial);
  info.serial_num[1] = Be32(block + kOffSerial + 4);
  info.device_type = kDeviceType;
  info.exdata_checker = '.';
  memcpy(info.oem_info, block + kOffOem, sizeof info.oem_info);
  info.hw_version[0] = 9;
  memcpy(info.hw_version + 1, block + kOffHwVer + 1, 3);
  info.hw_flag = kDeviceType;
  info.exdataSize = Le32(block + kOffExSize);
  info.board_version = board;
  return info;
}

std::string ChwInfo::SysVersionOf(const unsigned char* block)
{
  // Entries of type 0, 1 and 4 are read; a later entry of one type replaces an earlier one.
  unsigned x = 0, k = 0, r = 0;
  for (int i = 0; i < kVersionEntries; ++i) {
    const unsigned char* e = block + kOffVersions + 8 * i;
    uint32_t type = Le32(e);
    uint32_t value = Le32(e + 4);
    if (value > 1000) {
      value %= 1000;
    }
    switch (type) {
      case 0: x = value; break;
      case 1: k = value; break;
      case 4: r = value; break;
      default: break;
    }
  }
  char text[64];
  // No entry type is set aside for the "u" field; it repeats the type-0 value.
  snprintf(text, sizeof text, "x%03u.u%03u.k%03u.r%03u", x, x, k, r);
  return text;
}

std::string ChwInfo::OemSnOf(const std::string& text)
{
  Json::Value root;
  if (text.empty() || !Json::String2Json(text, root) || !root.isObject()) {
    return std::string();
  }
  const Json::Value& body = root["body"];
  if (body.isObject() && body["oem_sn"].isString()) {
    return body["oem_sn"].asString();
  }
  return std::string();
}

bool ChwInfo::ParseProduct(const std::string& text, Json::Value& root)
{
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  try {
    return !text.empty() && reader->parse(text.data(), text.data() + text.size(), &root, &errors) &&
           root.isObject();
  } catch (const std::exception&) {
    // The reader throws on nesting deeper than its limit: a bad file, not a reason to die.
    root = Json::Value();
    return false;
  }
}

ChwInfo::Ptr ChwInfo::Interface()
{
  Ptr self;
  {
    std::lock_guard<std::mutex> lock(g_instance_mu);
    if (!g_instance) {
      try {
        g_instance.reset(new ChwInfo());
      } catch (const std::bad_alloc&) {
        g_instance.reset();
      }
      if (!g_instance) {
        HW_LOG(3, "create ChwInfo::Ptr failed.");
        return Ptr();
      }
    }
    self = g_instance;
  }
  self->InitHWInfo();
  return self;
}

ChwInfo::ChwInfo()
{
  memset(&info_, 0, sizeof info_);
  memset(block_, 0, sizeof block_);
  if (QvDeviceSDK_Init(0) < 0) {
    HW_LOG(4, "QvDeviceSDK_Init failed.");
  }
}

void ChwInfo::InitHWInfo()
{
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (valid_) {
    return;
  }
  const unsigned char* block = Qv_DeviceSDK_GetSoftWareVer();
  if (block == nullptr) {
    HW_LOG(3, "get device hwinfo failed.");
    return;
  }
  memcpy(block_, block, sizeof block_);
  memset(&info_, 0, sizeof info_);
  // Texts formatted from an earlier block are stale now: format them again on next use.
  sn_text_[0] = mac_text_[0] = oem_text_[0] = batch_text_[0] = '\0';

  info_ = DecodeBlock(block_);
  const bool valid = info_.board_version != 0;

  printf("serial : ");
  for (size_t i = 0; i < 8; ++i) {
    printf("0x%x ", block_[kOffSerial + i]);
  }
  printf("\n-----device_type:%d.\n", int(kDeviceType));

  oem_sn_.clear();
  std::string text;
  if (qves::XFile::read_all(kOemSnPath, text)) {
    oem_sn_ = OemSnOf(text);
  }

  if (valid) {
    printf("hwinfo init success.\n");
  } else {
    Log_RelTrace(4, "%04d hwinfo isn't writed.", 1222);
    printf("hwinfo init failed, exit app run.\n");
  }
  fflush(stdout);
  valid_ = valid;
}

const char* ChwInfo::GetSN()
{
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!valid_ || sn_text_[0] == '\0') {
    snprintf(sn_text_, sizeof sn_text_, "%08x-%08x", info_.serial_num[0], info_.serial_num[1]);
  }
  return sn_text_;
}

bool ChwInfo::GetSN(uint32_t sn[2])
{
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (valid_ && sn != nullptr) {
    sn[0] = info_.serial_num[0];
    sn[1] = info_.serial_num[1];
  }
  return valid_;
}

const char* ChwInfo::GetMac()
{
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!valid_ || mac_text_[0] == '\0') {
    const uint8_t* m = info_.mac_addr;
    snprintf(mac_text_, sizeof mac_text_, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3],
             m[4], m[5]);
  }
  return mac_text_;
}

const char* ChwInfo::GetOem()
{
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!valid_ || oem_text_[0] == '\0') {
    const uint8_t* o = info_.oem_info;
    snprintf(oem_text_, sizeof oem_text_, "%02x.%02x.%02x.%02x.%02x.%02x.%02x", o[0], o[1], o[2],
             o[3], o[4], o[5], o[6]);
  }
  return oem_text_;
}

const char* ChwInfo::GetBatchNum()
{
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!valid_ || batch_text_[0] == '\0') {
    const unsigned char* b = block_ + kOffBatch;
    static_assert(kBatchLen == 9, "nine batch digits");
    snprintf(batch_text_, sizeof batch_text_, "%01d%01d%01d%01d%01d%01d%01d%01d%01d", b[0], b[1],
             b[2], b[3], b[4], b[5], b[6], b[7], b[8]);
  }
  return batch_text_;
}

const char* ChwInfo::GetOemSn()
{
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return oem_sn_.empty() ? nullptr : oem_sn_.c_str();
}

bool ChwInfo::CompareOemInfo(const char* code) const
{
  if (code == nullptr) {
    return false;
  }
  return strncmp(code, reinterpret_cast<const char*>(block_ + kOffOemCode), 4) == 0;
}

std::string ChwInfo::GetHWVer() const
{
  char text[24];
  const uint8_t* v = info_.hw_version;
  snprintf(text, sizeof text, "%02x.%02x.%02x.%02x", v[0], v[1], v[2], v[3]);
  return text;
}

std::string ChwInfo::GetSYSVer() const
{
  return SysVersionOf(block_);
}

bool ChwInfo::ProductAbility(Json::Value& out, uint32_t board_version)
{
  return ReadProduct("ability", ability_, out, board_version);
}

bool ChwInfo::ProductExtern(Json::Value& out, uint32_t board_version)
{
  return ReadProduct("extern", extern_, out, board_version);
}

bool ChwInfo::ReadProduct(const char* member, Json::Value& cache, Json::Value& out, uint32_t board)
{
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (cache.isObject()) {
    out = cache;
    return true;
  }
  char filename[64];
  snprintf(filename, sizeof filename, "./board_version/0x%X.json", board);
  std::string text;
  qves::XFile::read_all(filename, text);
  printf("filename %s %d data %s.\n", filename, int(board), text.c_str());
  fflush(stdout);

  Json::Value root;
  if (!ParseProduct(text, root)) {
    HW_LOG(3, "parse produxt info failed.");
    return false;
  }
  out = root[member];
  cache = out;
  const bool ability = strcmp(member, "ability") == 0;
  HW_LOG(4, ability ? "ability:%s." : "extern:%s.", out.toStyledString().c_str());
  if (!ability) {
    printf("filename %s data %s.\n", filename, text.c_str());
    fflush(stdout);
  }
  return !out.isNull();
}

extern "C" {

const char* hw_sn()
{
  ChwInfo::Ptr hw = ChwInfo::Interface();
  return hw ? hw->GetSN() : "null";
}

const char* hw_mac()
{
  ChwInfo::Ptr hw = ChwInfo::Interface();
  return hw ? hw->GetMac() : "null";
}

uint32_t hw_board_version()
{
  ChwInfo::Ptr hw = ChwInfo::Interface();
  return hw ? hw->GetBoardVersion() : 0;
}

const char* get_oem_sn()
{
  ChwInfo::Ptr hw = ChwInfo::Interface();
  return hw ? hw->GetOemSn() : nullptr;
}

}  // extern "C"
