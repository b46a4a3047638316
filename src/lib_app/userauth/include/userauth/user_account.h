// Device user accounts: the account list and its settings (encryption key, encrypt level, web
// sign-in time-out, TCP heartbeat time-out), kept as one JSON record under the key "accounts" of
// the configuration store, the three login checks and the two AES-128 ciphers that the daemons
// use for user information exchanged with PC clients and platforms.
//
// Result codes of the account operations:
//   200 done
//     3 the encrypted text could not be decrypted, or the old key given is wrong
//   400 the record could not be written to the configuration store
//   403 the administrator account cannot be deleted
//   404 bad request: no JSON, empty user name, unknown user, unknown "control"
//   405 bad format or value: no ":" in "user:password" / "old:new", a new key not 1 to 15
//       characters long, an encrypt level outside 0 to 2
//   801 unknown user or wrong password
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cache/kvdb.h"
#include "qves/thread.h"

namespace Json {
class Value;
}

namespace userauth {

// Lower-case hexadecimal of `count` bytes, two characters a byte, followed by a zero byte (so
// `out` needs 2 * count + 1 bytes). Returns a pointer to that zero byte.
char* bin2hex(char* out, const unsigned char* bytes, int count);
// Pairs of hexadecimal digits (either case) of the first `count` characters of `text` into
// bytes. An odd count converts nothing; conversion stops at the first pair that is not two
// digits. Returns the number of bytes written.
int hex2bin(unsigned char* out, const char* text, int count);

// Product settings that a firmware image may change without a rebuild: the administrator's
// factory password and the factory encryption key. Read from kFactoryFile, a JSON object
//   {"default_password": "...", "encrypt_key": "..."}
// Members that are missing or unusable keep the built-in values.
struct FactorySettings {
  static const char* const kFactoryFile;  // "/mnt/app/exec/account_factory.json"

  std::string default_password;
  std::string encrypt_key;

  // The built-in values.
  FactorySettings();
  // The built-in values overridden by the file at `path` (when it exists and reads).
  static FactorySettings Load(const std::string& path = kFactoryFile);
};

class UserAccount {
 public:
  enum Result {
    kOk = 200,
    kBadCipher = 3,
    kSaveFailed = 400,
    kForbidden = 403,
    kBadRequest = 404,
    kBadFormat = 405,
    kLoginFailed = 801,
  };

  struct TAG_ACCOUNT {
    std::string username;
    std::string password;
    std::string pwd_update_time;  // seconds since the epoch, decimal
    int32_t pwd_remind_interval = 0;
    int32_t authority = 9;
  };

  static const char* const kRecordKey;  // "accounts"
  static const char* const kAdminName;  // "admin"

  // Keeps the store client (may be null: nothing is then read or written) and sets the
  // defaults; the list stays empty until Init. The factory password and key come from the
  // product's setting file.
  explicit UserAccount(cache::KvdbClient::Ptr client);
  UserAccount(cache::KvdbClient::Ptr client, const FactorySettings& factory);
  virtual ~UserAccount();
  UserAccount(const UserAccount&) = delete;
  UserAccount& operator=(const UserAccount&) = delete;

  // (Re)load the record; a missing or broken record is replaced by the default account.
  int Init();
  int UpdateAccoutInfo();

  // Appends one object per account to `out`.
  int GetAccount(Json::Value& out);
  // Applies {"control": "add"|"mod"|"del", "username", "password", "authority",
  // "pwd_remind_interval", "sign_in_timeout", "heartbeat_timeout"}.
  int SetAccount(const Json::Value& request);

  // Plain password (is_digest 0) or the 32 lower-case hex digits of its MD5 (non-zero).
  int CheckAccount(const std::string& username, const std::string& password, int is_digest);
  // An encrypted "user:password" text (see EncryptAesB64UserInfo).
  int CheckAccount(const std::string& cipher);

  // Encrypted "old:new" texts that change the encryption key in memory (the caller saves).
  int ModEncryptKey(const std::string& cipher);
  int ResetEncryptKey(const std::string& cipher);

  int EncryptLevel();
  int SetEncryptLevel(int level);
  int TcpClientTimeout();
  // Seconds, to be read as an unsigned number: the sign-in time-out times 60 in 32-bit
  // arithmetic; "no time-out" comes back as 4294967236.
  int WebClientTimeout();

  // User-information cipher: AES-128 in counter mode under a key derived from the key text;
  // the output is Base64 of an 8-byte nonce followed by the cipher bytes. 1 on success, 0 on
  // failure. The member forms use the store's encryption key.
  int EncryptAesB64UserInfo(const std::string& in, std::string& out);
  int DecryptAesB64UserInfo(const std::string& in, std::string& out);
  static int EncryptAesB64UserInfo(const std::string& in, const std::string& key,
                                   std::string& out);
  static int DecryptAesB64UserInfo(const std::string& in, const std::string& key,
                                   std::string& out);

  // Key-string cipher: AES-128 in ECB mode, zero-padded blocks, under the first 16 characters
  // of the Base64 HMAC-SHA1 of the store's encryption key and `signature`.
  int EncryptAesBase64Str(const std::string& in, const std::string& signature, std::string& out);
  int DecryptAesBase64Str(const std::string& in, const std::string& signature, std::string& out);

  // Splits at the first ":"; 1 when split, 0 when there is no ":".
  static int SplitStrByColon(const std::string& text, std::string& first, std::string& second);

 protected:
  int ModAccount(const TAG_ACCOUNT& account, int sign_in_timeout);
  int DelAccount(const TAG_ACCOUNT& account);
  int SaveAccount2Kvdb();
  int LoadRecord(const char* what);
  TAG_ACCOUNT DefaultAccount() const;
  std::string CurrentKey();
  int ChangeKey(const std::string& cipher, bool reset);

 private:
  qves::CriticalSection lock_;
  std::vector<TAG_ACCOUNT> accounts_;
  int32_t encrypt_level_ = 0;
  int32_t sign_in_timeout_ = 15;
  int32_t heartbeat_timeout_ = 20;
  std::string encrypt_key_;
  std::string reset_key_;
  std::string factory_password_;
  cache::KvdbClient::Ptr client_;
};

}  // namespace userauth
