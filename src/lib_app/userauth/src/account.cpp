#include "userauth/user_account.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include <json/value.h>

#include "json_helpers.h"
#include "qves/base64.h"
#include "qves/crypto.h"
#include "qves/log.h"
#include "qves/text_encoding.h"
#include "qves/xfile.h"
#include "qves/xtime.h"

#define ACC_LOG(level, ...) __sys_log("MOD_TCP", (level), __FILE__, __func__, __LINE__, __VA_ARGS__)
#define ACC_WEB_LOG(level, ...) \
  __sys_log("MOD_WEB", (level), __FILE__, __func__, __LINE__, __VA_ARGS__)

namespace userauth {

namespace {

enum { kLogError = 3, kLogWarning = 4, kLogInfo = 6 };

// Built-in values of the product settings, used when the setting file does not give them.
const char kBuiltinPassword[] = "tovek";
const char kBuiltinEncryptKey[] = "plurn4k9";

// Members of the record that are settings, never accounts.
const char kSignInMember[] = "sign_in_timeout";
const char kHeartbeatMember[] = "timeout";
const char kKeyMember[] = "encrypt_key";
const char kLevelMember[] = "encrypt_level";

constexpr int kBase64Strict = 21;
constexpr size_t kNonceBytes = 8;
constexpr size_t kMaxPlainOut = 127;           // encrypted plain text, bytes
constexpr size_t kMaxDecoded = kNonceBytes + 128;  // nonce and at most 128 bytes of text
constexpr int32_t kNoTimeout = INT32_MAX;
constexpr size_t kMaxKeyLength = 15;

// Equality whose time does not depend on where the texts differ.
bool SecureEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) {
    // Same amount of work as a match of this length would take.
    (void)CRYPTO_memcmp(a.data(), a.data(), a.size());
    return false;
  }
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void Cleanse(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(&s[0], s.size());
  s.clear();
}

bool IsSettingName(const std::string& name) {
  return name == kSignInMember || name == kHeartbeatMember || name == kKeyMember ||
         name == kLevelMember;
}

std::string OneLine(const Json::Value& v) {
  std::string s = Json::toSimpleString(v);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The AES key of the user-information cipher: the first 16 bytes of the key text in UTF-8
// (zero-padded), encrypted under themselves.
void UserInfoKey(const std::string& key_text, uint8_t key[16]) {
  std::string utf8;
  if (!qves::Gb2312ToUtf8(utf8, key_text)) utf8 = key_text;
  uint8_t k0[16] = {0};
  std::memcpy(k0, utf8.data(), std::min<size_t>(16, utf8.size()));
  AES128_ECB_encrypt(k0, k0, key);
  OPENSSL_cleanse(k0, sizeof(k0));
  Cleanse(utf8);
}

// XORs the counter-mode key stream into `data`; `counter` is the 16-byte initial block.
void CtrXor(const uint8_t key[16], uint8_t counter[16], uint8_t* data, size_t n) {
  uint8_t stream[16];
  size_t off = 0;
  for (; off + 16 <= n; off += 16) {
    AES128_ECB_encrypt(counter, key, stream);
    for (size_t i = 0; i < 16; ++i) data[off + i] ^= stream[i];
    // Big-endian increment of the whole block.
    for (int i = 15; i >= 0; --i) {
      if (++counter[i] != 0) break;
    }
  }
  if (off < n) {
    AES128_ECB_encrypt(counter, key, stream);
    for (size_t i = 0; off + i < n; ++i) data[off + i] ^= stream[i];
  }
  OPENSSL_cleanse(stream, sizeof(stream));
}

// The AES key of the key-string cipher: the first 16 characters of the Base64 HMAC-SHA1.
bool KeyStringKey(const std::string& key_text, const std::string& signature, uint8_t key[16]) {
  std::string b64;
  if (!prime::PrimeGenerator::HmacSha1ToBase64(key_text, signature, b64) || b64.size() < 16) {
    return false;
  }
  std::memcpy(key, b64.data(), 16);
  Cleanse(b64);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Hexadecimal

char* bin2hex(char* out, const unsigned char* bytes, int count) {
  static const char kHex[] = "0123456789abcdef";
  char* p = out;
  for (int i = 0; i < count; ++i) {
    *p++ = kHex[bytes[i] >> 4];
    *p++ = kHex[bytes[i] & 15];
  }
  *p = '\0';
  return p;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

int hex2bin(unsigned char* out, const char* text, int count) {
  if (out == nullptr || text == nullptr || count <= 0 || (count & 1) != 0) return 0;
  int n = 0;
  for (int i = 0; i + 1 < count; i += 2) {
    const int hi = HexDigit(text[i]);
    const int lo = hi < 0 ? -1 : HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    out[n++] = static_cast<unsigned char>((hi << 4) | lo);
  }
  return n;
}

// ---------------------------------------------------------------------------------------------
// Product settings

const char* const FactorySettings::kFactoryFile = "/mnt/app/exec/account_factory.json";

FactorySettings::FactorySettings()
    : default_password(kBuiltinPassword), encrypt_key(kBuiltinEncryptKey) {}

FactorySettings FactorySettings::Load(const std::string& path) {
  FactorySettings s;
  std::string text;
  if (!qves::XFile::read_all(path, text)) {
    ACC_LOG(kLogInfo, "account settings %s not found, built-in values kept.", path.c_str());
    return s;
  }
  Json::Value root;
  if (!Json::String2JsonObject(text, root)) {
    ACC_LOG(kLogError, "account settings %s is not a JSON object, built-in values kept.",
            path.c_str());
    Cleanse(text);
    return s;
  }
  Cleanse(text);
  const Json::Value& pwd = root["default_password"];
  if (pwd.isString() && !pwd.asString().empty()) {
    s.default_password = pwd.asString();
  } else if (!pwd.isNull()) {
    ACC_LOG(kLogError, "account settings: bad \"default_password\", built-in value kept.");
  }
  const Json::Value& key = root["encrypt_key"];
  if (key.isString() && !key.asString().empty() && key.asString().size() <= kMaxKeyLength) {
    s.encrypt_key = key.asString();
  } else if (!key.isNull()) {
    ACC_LOG(kLogError, "account settings: bad \"encrypt_key\" (1 to %zu characters), "
            "built-in value kept.", kMaxKeyLength);
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Accounts

const char* const UserAccount::kRecordKey = "accounts";
const char* const UserAccount::kAdminName = "admin";

UserAccount::UserAccount(cache::KvdbClient::Ptr client)
    : UserAccount(client, FactorySettings::Load()) {}

UserAccount::UserAccount(cache::KvdbClient::Ptr client, const FactorySettings& factory)
    : encrypt_key_(factory.encrypt_key),
      factory_password_(factory.default_password),
      client_(client) {}

UserAccount::~UserAccount() {
  Cleanse(encrypt_key_);
  Cleanse(factory_password_);
  for (TAG_ACCOUNT& a : accounts_) Cleanse(a.password);
}

UserAccount::TAG_ACCOUNT UserAccount::DefaultAccount() const {
  TAG_ACCOUNT a;
  a.username = kAdminName;
  a.password = factory_password_;
  a.authority = 0;
  a.pwd_remind_interval = 0;
  return a;
}

int UserAccount::Init() { return LoadRecord("UserAccount::Init"); }

int UserAccount::UpdateAccoutInfo() { return LoadRecord("UpdateAccoutInfo"); }

int UserAccount::LoadRecord(const char* what) {
  ACC_LOG(kLogInfo, "%s", what);
  qves::CritScope scope(&lock_);
  accounts_.clear();

  std::string text;
  Json::Value rec;
  // Only an object can hold accounts; anything else counts as a broken record.
  if (client_ && client_->Get(kRecordKey, text) && Json::String2JsonObject(text, rec)) {
    Cleanse(text);
    Json::Value shown = rec;
    shown.removeMember(kKeyMember);
    for (const std::string& name : shown.getMemberNames()) {
      if (shown[name].isObject()) shown[name].removeMember("password");
    }
    ACC_LOG(kLogInfo, "Get Account:%s.", OneLine(shown).c_str());

    for (const std::string& name : rec.getMemberNames()) {
      const Json::Value& v = rec[name];
      if (!v.isObject()) continue;
      TAG_ACCOUNT a;
      a.username = name;
      if (v["password"].isString()) a.password = v["password"].asString();
      if (v["pwd_update_time"].isString()) a.pwd_update_time = v["pwd_update_time"].asString();
      if (v["authority"].isInt()) a.authority = v["authority"].asInt();
      if (v["pwd_remind_interval"].isInt()) a.pwd_remind_interval = v["pwd_remind_interval"].asInt();
      accounts_.push_back(a);
    }
    if (rec[kSignInMember].isInt()) sign_in_timeout_ = rec[kSignInMember].asInt();
    if (rec[kHeartbeatMember].isInt()) heartbeat_timeout_ = rec[kHeartbeatMember].asInt();
    if (rec[kLevelMember].isInt()) encrypt_level_ = rec[kLevelMember].asInt();
    if (rec[kKeyMember].isString()) encrypt_key_ = rec[kKeyMember].asString();
    return kOk;
  }
  Cleanse(text);

  accounts_.push_back(DefaultAccount());
  if (client_) SaveAccount2Kvdb();
  ACC_LOG(kLogInfo, "There is no acc info ,use default.");
  return kOk;
}

int UserAccount::SaveAccount2Kvdb() {
  qves::CritScope scope(&lock_);
  Json::Value rec(Json::objectValue);
  for (const TAG_ACCOUNT& a : accounts_) {
    Json::Value v(Json::objectValue);
    v["password"] = a.password;
    v["authority"] = a.authority;
    v["pwd_update_time"] = a.pwd_update_time;
    v["pwd_remind_interval"] = a.pwd_remind_interval;
    rec[a.username] = v;
  }
  rec[kSignInMember] = sign_in_timeout_;
  rec[kHeartbeatMember] = heartbeat_timeout_;
  rec[kKeyMember] = encrypt_key_;
  rec[kLevelMember] = encrypt_level_;

  std::string text;
  Json::Json2String(rec, text);
  const bool ok = client_ && client_->Set(kRecordKey, text);
  Cleanse(text);
  if (!ok) {
    ACC_LOG(kLogInfo, "Save To Kcdb Failed.");
    return kSaveFailed;
  }
  return kOk;
}

int UserAccount::GetAccount(Json::Value& out) {
  if (!out.isNull() && !out.isArray()) {
    ACC_LOG(kLogError, "GetAccount: the output is not an array.");
    return kBadRequest;
  }
  qves::CritScope scope(&lock_);
  Json::Value shown(Json::arrayValue);
  for (const TAG_ACCOUNT& a : accounts_) {
    Json::Value v(Json::objectValue);
    v["username"] = a.username;
    v["password"] = a.password;
    v["authority"] = a.authority;
    v["pwd_update_time"] = a.pwd_update_time;
    v["pwd_remind_interval"] = a.pwd_remind_interval;
    v["sign_in_timeout"] = sign_in_timeout_ == kNoTimeout ? 0 : sign_in_timeout_;
    v["heartbeat_timeout"] = heartbeat_timeout_;
    v["encrypt_level"] = encrypt_level_;
    out.append(v);
    v.removeMember("password");
    shown.append(v);
  }
  ACC_LOG(kLogInfo, "Get Account:%s.", OneLine(shown).c_str());
  return kOk;
}

int UserAccount::SetAccount(const Json::Value& request) {
  if (!request.isObject()) {
    ACC_LOG(kLogError, "SetAccount Err Json.");
    return kBadRequest;
  }
  TAG_ACCOUNT a;
  a.pwd_update_time = std::to_string(qves::XTimeUtil::TimeSecond());
  if (request["username"].isString()) a.username = request["username"].asString();
  if (request["password"].isString()) a.password = request["password"].asString();
  if (request["authority"].isInt()) a.authority = request["authority"].asInt();
  if (request["pwd_remind_interval"].isInt()) {
    a.pwd_remind_interval = request["pwd_remind_interval"].asInt();
  }
  const int sign_in =
      request["sign_in_timeout"].isInt() ? request["sign_in_timeout"].asInt() : -1;
  if (request["heartbeat_timeout"].isInt()) {
    int hb = request["heartbeat_timeout"].asInt();
    if (hb < 1) hb = 65535;
    qves::CritScope scope(&lock_);
    heartbeat_timeout_ = hb;
  }

  const std::string control =
      request["control"].isString() ? request["control"].asString() : std::string();
  int ret;
  if (control == "add" || control == "mod") {
    ret = ModAccount(a, sign_in);
  } else if (control == "del") {
    ret = DelAccount(a);
  } else {
    ACC_LOG(kLogError, "SetAccount unknown control \"%s\".", control.c_str());
    Cleanse(a.password);
    return kBadRequest;
  }
  Cleanse(a.password);
  if (ret == kOk) ret = SaveAccount2Kvdb();
  return ret;
}

int UserAccount::ModAccount(const TAG_ACCOUNT& account, int sign_in_timeout) {
  ACC_LOG(kLogInfo, "ModAccount user:%s authority:%d.", account.username.c_str(),
          account.authority);
  // Such a name would share its member of the record with a setting and be lost on saving.
  if (IsSettingName(account.username)) {
    ACC_LOG(kLogError, "ModAccount: \"%s\" cannot be a user name.", account.username.c_str());
    return kBadFormat;
  }
  qves::CritScope scope(&lock_);
  int ret = kBadRequest;
  if (!account.username.empty()) {
    auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const TAG_ACCOUNT& a) {
      return a.username == account.username;
    });
    if (it != accounts_.end()) {
      Cleanse(it->password);
      it->password = account.password;
      it->pwd_remind_interval = account.pwd_remind_interval;
      it->pwd_update_time = account.pwd_update_time;
      if (account.username != kAdminName) it->authority = account.authority;
    } else {
      accounts_.push_back(account);
    }
    ret = kOk;
  }
  if (sign_in_timeout >= 0) {
    sign_in_timeout_ = sign_in_timeout;
    ret = kOk;
  }
  return ret;
}

int UserAccount::DelAccount(const TAG_ACCOUNT& account) {
  if (account.username == kAdminName) {
    ACC_LOG(kLogError, "Del Admin is not allowed.");
    return kForbidden;
  }
  qves::CritScope scope(&lock_);
  auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const TAG_ACCOUNT& a) {
    return a.username == account.username;
  });
  if (it == accounts_.end()) {
    ACC_LOG(kLogError, "Not Find The User:%s.", account.username.c_str());
    return kBadRequest;
  }
  Cleanse(it->password);
  accounts_.erase(it);
  return kOk;
}

int UserAccount::CheckAccount(const std::string& username, const std::string& password,
                              int is_digest) {
  ACC_LOG(kLogInfo, "CheckAccount:%s.", username.c_str());
  qves::CritScope scope(&lock_);
  auto it = std::find_if(accounts_.begin(), accounts_.end(),
                         [&](const TAG_ACCOUNT& a) { return a.username == username; });
  if (it == accounts_.end()) return kLoginFailed;
  if (is_digest == 0) return SecureEquals(password, it->password) ? kOk : kLoginFailed;

  md5_state_t st;
  md5_byte_t digest[16];
  md5_init(&st);
  md5_append(&st, reinterpret_cast<const md5_byte_t*>(it->password.data()),
             static_cast<int>(it->password.size()));
  md5_finish(&st, digest);
  char hex[33];
  bin2hex(hex, digest, 16);
  const bool ok = SecureEquals(password, std::string(hex, 32));
  OPENSSL_cleanse(digest, sizeof(digest));
  OPENSSL_cleanse(hex, sizeof(hex));
  if (!ok) {
    ACC_WEB_LOG(kLogWarning, "CheckAccount: digest of user %s does not match.",
                username.c_str());
    return kLoginFailed;
  }
  return kOk;
}

int UserAccount::CheckAccount(const std::string& cipher) {
  // The encrypted text logs in as it stands, so only its size is shown.
  ACC_LOG(kLogInfo, "CheckAccount:<%zu bytes encrypted>.", cipher.size());
  std::string plain;
  if (DecryptAesB64UserInfo(cipher, plain) != 1) {
    ACC_LOG(kLogError, "Dec Str Failed:<%zu bytes encrypted>.", cipher.size());
    return kLoginFailed;
  }
  std::string user, password;
  const int split = SplitStrByColon(plain, user, password);
  Cleanse(plain);
  if (split != 1) {
    ACC_LOG(kLogError, "CheckAccount: the decrypted text is not \"user:password\".");
    return kBadFormat;
  }
  qves::CritScope scope(&lock_);
  auto it = std::find_if(accounts_.begin(), accounts_.end(),
                         [&](const TAG_ACCOUNT& a) { return a.username == user; });
  int ret = kLoginFailed;
  if (it != accounts_.end()) {
    if (SecureEquals(password, it->password)) {
      ret = kOk;
    } else {
      ACC_LOG(kLogWarning, "CheckAccount: wrong password (given %zu bytes, stored %zu bytes).",
              password.size(), it->password.size());
    }
  }
  Cleanse(password);
  return ret;
}

int UserAccount::SplitStrByColon(const std::string& text, std::string& first,
                                 std::string& second) {
  const size_t pos = text.find(':');
  if (pos == std::string::npos) return 0;
  first = text.substr(0, pos);
  second = text.substr(pos + 1);
  return 1;
}

std::string UserAccount::CurrentKey() {
  qves::CritScope scope(&lock_);
  return encrypt_key_;
}

int UserAccount::ModEncryptKey(const std::string& cipher) { return ChangeKey(cipher, false); }

int UserAccount::ResetEncryptKey(const std::string& cipher) { return ChangeKey(cipher, true); }

int UserAccount::ChangeKey(const std::string& cipher, bool reset) {
  const char* what = reset ? "ResetEncryptKey" : "ModEncryptKey";
  ACC_LOG(kLogInfo, "%s:<%zu bytes encrypted>.", what, cipher.size());
  qves::CritScope scope(&lock_);
  std::string plain;
  if (DecryptAesB64UserInfo(cipher, encrypt_key_, plain) != 1) {
    ACC_LOG(kLogError, "Dec Str Failed:<%zu bytes encrypted>.", cipher.size());
    return kBadCipher;
  }
  std::string old_key, new_key;
  const int split = SplitStrByColon(plain, old_key, new_key);
  Cleanse(plain);
  int ret = kOk;
  if (split != 1) {
    ACC_LOG(kLogError, "%s: the decrypted text is not \"old:new\".", what);
    ret = kBadFormat;
  } else if (!SecureEquals(old_key, reset ? reset_key_ : encrypt_key_)) {
    ACC_LOG(kLogError, "%s: the old key is wrong.", what);
    ret = kBadCipher;
  } else if (new_key.empty() || new_key.size() > kMaxKeyLength) {
    ACC_LOG(kLogError, "%s: the new key must be 1 to %zu characters.", what, kMaxKeyLength);
    ret = kBadFormat;
  } else {
    Cleanse(encrypt_key_);
    encrypt_key_ = new_key;
  }
  Cleanse(old_key);
  Cleanse(new_key);
  return ret;
}

int UserAccount::EncryptLevel() {
  qves::CritScope scope(&lock_);
  return encrypt_level_;
}

int UserAccount::SetEncryptLevel(int level) {
  if (level < 0 || level > 2) {
    ACC_LOG(kLogError, "SetEncryptLevel Err Id:%d.", level);
    return kBadFormat;
  }
  {
    qves::CritScope scope(&lock_);
    encrypt_level_ = level;
  }
  SaveAccount2Kvdb();
  return kOk;
}

int UserAccount::TcpClientTimeout() {
  qves::CritScope scope(&lock_);
  return heartbeat_timeout_;
}

int UserAccount::WebClientTimeout() {
  qves::CritScope scope(&lock_);
  if (sign_in_timeout_ == 0) sign_in_timeout_ = kNoTimeout;
  // 32-bit unsigned arithmetic: wraps instead of overflowing a signed int.
  const uint32_t seconds = static_cast<uint32_t>(sign_in_timeout_) * 60u;
  return static_cast<int>(seconds);
}

// ---------------------------------------------------------------------------------------------
// User-information cipher

int UserAccount::EncryptAesB64UserInfo(const std::string& in, std::string& out) {
  std::string key = CurrentKey();
  const int r = EncryptAesB64UserInfo(in, key, out);
  Cleanse(key);
  return r;
}

int UserAccount::DecryptAesB64UserInfo(const std::string& in, std::string& out) {
  std::string key = CurrentKey();
  const int r = DecryptAesB64UserInfo(in, key, out);
  Cleanse(key);
  return r;
}

int UserAccount::EncryptAesB64UserInfo(const std::string& in, const std::string& key_text,
                                       std::string& out) {
  uint8_t buf[kNonceBytes + kMaxPlainOut + 1];
  char* plain = reinterpret_cast<char*>(buf + kNonceBytes);
  if (qves::RGN_Gb2312_To_UTF8(plain, static_cast<int>(kMaxPlainOut + 1), in.data(),
                               static_cast<int>(in.size())) < 0) {
    ACC_LOG(kLogError, "EncryptAesB64UserInfo: the text is not GB2312.");
    return 0;
  }
  const size_t n = std::strlen(plain);
  // A fresh random nonce each time: a repeated nonce under one key would repeat the key
  // stream. Decryption reads the nonce from the text, whatever its value.
  if (RAND_bytes(buf, static_cast<int>(kNonceBytes)) != 1) {
    ACC_LOG(kLogError, "EncryptAesB64UserInfo: no random nonce.");
    OPENSSL_cleanse(buf, sizeof(buf));
    return 0;
  }
  uint8_t key[16];
  uint8_t counter[16] = {0};
  UserInfoKey(key_text, key);
  std::memcpy(counter, buf, kNonceBytes);
  CtrXor(key, counter, buf + kNonceBytes, n);
  qves::Base64::EncodeFromArray(buf, kNonceBytes + n, &out);
  OPENSSL_cleanse(key, sizeof(key));
  OPENSSL_cleanse(buf, sizeof(buf));
  return 1;
}

int UserAccount::DecryptAesB64UserInfo(const std::string& in, const std::string& key_text,
                                       std::string& out) {
  std::string raw;
  if (!qves::Base64::DecodeFromArray(in.data(), in.size(), kBase64Strict, &raw)) raw.clear();
  if (raw.size() < kNonceBytes || raw.size() > kMaxDecoded) {
    Cleanse(raw);
    return 0;
  }
  uint8_t key[16];
  uint8_t counter[16] = {0};
  UserInfoKey(key_text, key);
  std::memcpy(counter, raw.data(), kNonceBytes);
  uint8_t* data = reinterpret_cast<uint8_t*>(&raw[0]) + kNonceBytes;
  const size_t n = raw.size() - kNonceBytes;
  CtrXor(key, counter, data, n);
  OPENSSL_cleanse(key, sizeof(key));

  std::string plain(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<char*>(data), n));
  Cleanse(raw);
  std::string gb;
  // Text with no GB2312 form (or a wrong key's noise) is handed back as decrypted.
  if (qves::Utf8ToGb2312(gb, plain)) {
    out.swap(gb);
  } else {
    out = plain;
  }
  Cleanse(plain);
  Cleanse(gb);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Key-string cipher

int UserAccount::EncryptAesBase64Str(const std::string& in, const std::string& signature,
                                     std::string& out) {
  if (in.empty()) return 1;
  uint8_t key[16];
  std::string key_text = CurrentKey();
  const bool have_key = KeyStringKey(key_text, signature, key);
  Cleanse(key_text);
  if (!have_key) {
    ACC_LOG(kLogError, "EncryptAesBase64Str: no key.");
    return 0;
  }
  const size_t blocks = (in.size() + 15) / 16;
  std::string cipher(blocks * 16, '\0');
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t block[16] = {0};
    std::memcpy(block, in.data() + b * 16, std::min<size_t>(16, in.size() - b * 16));
    AES128_ECB_encrypt(block, key, reinterpret_cast<uint8_t*>(&cipher[b * 16]));
    OPENSSL_cleanse(block, sizeof(block));
  }
  OPENSSL_cleanse(key, sizeof(key));
  qves::Base64::EncodeFromArray(cipher.data(), cipher.size(), &out);
  // The cipher text can be replayed, so only its size is shown.
  ACC_LOG(kLogInfo, "EncryptAesBase64Str:<%zu bytes>.", out.size());
  return 1;
}

int UserAccount::DecryptAesBase64Str(const std::string& in, const std::string& signature,
                                     std::string& out) {
  uint8_t key[16];
  std::string key_text = CurrentKey();
  const bool have_key = KeyStringKey(key_text, signature, key);
  Cleanse(key_text);
  ACC_LOG(kLogInfo, "DecryptAesBase64Str cipher:<%zu bytes>.", in.size());
  ACC_LOG(kLogInfo, "DecryptAesBase64Str signature_str:%s.", signature.c_str());
  out.clear();
  if (!have_key) {
    ACC_LOG(kLogError, "DecryptAesBase64Str: no key.");
    return 0;
  }
  std::string raw;
  if (!qves::Base64::DecodeFromArray(in.data(), in.size(), kBase64Strict, &raw)) raw.clear();
  for (size_t off = 0; off < raw.size(); off += 16) {
    uint8_t block[16] = {0};
    uint8_t plain[16];
    std::memcpy(block, raw.data() + off, std::min<size_t>(16, raw.size() - off));
    AES128_ECB_decrypt(block, key, plain);
    out.append(reinterpret_cast<const char*>(plain), strnlen(reinterpret_cast<char*>(plain), 16));
    OPENSSL_cleanse(plain, sizeof(plain));
  }
  OPENSSL_cleanse(key, sizeof(key));
  return 1;
}

}  // namespace userauth
