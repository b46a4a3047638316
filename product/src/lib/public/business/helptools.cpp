// Business helper functions: UTC+8 time maths, SQLite wrappers, MD5 and hexadecimal texts,
// small text and file helpers, verdict words and voice words of numbers.
#include "helptools.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "cache/kvdb.h"
#include "ivs_result_info.h"
#include "json_helpers.h"
#include "qves/crypto.h"
#include "qves/log.h"
#include "qves/thread.h"

#define BUS_LOG(level, ...) __sys_log("MOD_BUS", (level), "helptools", __func__, __LINE__, __VA_ARGS__)

namespace business {

namespace {

// Seconds from which MyLocalTimeStru stops asking the C library: 2037-12-29 00:00 UTC+8.
constexpr uint32_t kLocalTimeLimit = 2145628800u;
constexpr uint32_t kCstOffset = 8 * 3600;

// Serialises opening and closing of databases; recursive because a failed open closes under it.
qves::CriticalSection& SqliteLock()
{
  static qves::CriticalSection* cs = new qves::CriticalSection();
  return *cs;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// Local broken-down time of `t` with the full year and the month 1..12.
bool LocalTm(time_t t, struct tm* out)
{
  if (localtime_r(&t, out) == nullptr) {
    return false;
  }
  out->tm_year += 1900;
  out->tm_mon += 1;
  return true;
}

const char* const kMinusWord = "\xB8\xBA";            // minus
const char* const kTenWord = "\xCA\xAE";              // ten
const char* const kHundredWord = "\xB0\xD9";          // hundred
const char* const kThousandWord = "\xC7\xA7";         // thousand
const char* const kTenThousandWord = "\xCD\xF2";      // ten thousand
const char* const kTenThousandGap = "\xCD\xF2\xC1\xE3";  // ten thousand, then a gap

// Unit word of the digit at `pos` counted from the right (1 = ones), or null.
const char* UnitWord(size_t pos)
{
  switch (pos) {
    case 2: case 6: return kTenWord;
    case 3: case 7: return kHundredWord;
    case 4: case 8: return kThousandWord;
    case 5: return kTenThousandWord;
    default: return nullptr;
  }
}

}  // namespace

// ---- times ----

uint32_t MkTimeEx(uint32_t year, uint32_t mon, uint32_t day, uint32_t hour, uint32_t min,
                  uint32_t sec)
{
  // Shift the year to start in March so that the leap day comes last.
  if (mon <= 2) {
    mon += 10;
    year -= 1;
  } else {
    mon -= 2;
  }
  uint32_t days = year * 365 + year / 4 - year / 100 + year / 400 + 367 * mon / 12 + day - 719499;
  return (((days * 24 + hour) * 60 + min) * 60 + sec) - kCstOffset;
}

uint32_t TimeStringToTimeStamp(const char* text)
{
  if (text == nullptr) {
    BUS_LOG(3, "TimeStringToTimeStamp: text NULL.");
    return 0;
  }
  int f[6] = {0, 0, 0, 0, 0, 0};
  sscanf(text, "%d-%d-%d %d:%d:%d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
  return MkTimeEx(uint32_t(f[0]), uint32_t(f[1]), uint32_t(f[2]), uint32_t(f[3]), uint32_t(f[4]),
                  uint32_t(f[5]));
}

void GetTimeByTimeStamp(uint32_t t, struct tm* out)
{
  if (out == nullptr) {
    return;
  }
  const uint64_t s = uint64_t(t) + kCstOffset;
  const int64_t days = int64_t(s / 86400);
  const uint32_t rem = uint32_t(s % 86400);
  // Civil date of a day count (era of 400 years, year starting in March).
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = int64_t(yoe) + era * 400 + (m <= 2);

  memset(out, 0, sizeof *out);
  out->tm_year = int(y);
  out->tm_mon = int(m);
  out->tm_mday = int(d);
  out->tm_hour = int(rem / 3600);
  out->tm_min = int(rem % 3600 / 60);
  out->tm_sec = int(rem % 60);
  out->tm_wday = int((days + 4) % 7);  // 1970-01-01 was a Thursday
  out->tm_yday = int(days - DaysFromCivil(y, 1, 1));
}

int MyLocalTimeStru(uint32_t t, struct tm* out)
{
  if (out == nullptr) {
    BUS_LOG(3, "pTm NULL || time:%lld.\n", static_cast<long long>(t));
    return 0;
  }
  if (t < kLocalTimeLimit && LocalTm(time_t(t), out)) {
    BUS_LOG(4, "MyLocalTimeStru:%u.", t);
    BUS_LOG(4, "yead:%d, mon:%d, day:%d, hour:%d, min:%d, sec:%d.\n", out->tm_year, out->tm_mon,
            out->tm_mday, out->tm_hour, out->tm_min, out->tm_sec);
    return 1;
  }
  GetTimeByTimeStamp(t, out);
  return 1;
}

std::string MyLocalTime(long long t)
{
  struct tm tmv;
  if (t < 0 || t > (long long)UINT32_MAX || MyLocalTimeStru(uint32_t(t), &tmv) == 0) {
    return std::string();
  }
  char text[64];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tmv.tm_year, tmv.tm_mon,
           tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  return text;
}

int TimestampToQvDBTime(long long t, _QvBDTime* result)
{
  if (result == nullptr) {
    BUS_LOG(3, "result == NULL");
    return 0;
  }
  struct tm tmv;
  if (t < 0 || t > (long long)UINT32_MAX || MyLocalTimeStru(uint32_t(t), &tmv) == 0) {
    BUS_LOG(3, "cur_time == NULL");
    return 0;
  }
  result->year = tmv.tm_year;
  result->mon = uint8_t(tmv.tm_mon);
  result->mday = uint8_t(tmv.tm_mday);
  result->hour = uint8_t(tmv.tm_hour);
  result->min = uint8_t(tmv.tm_min);
  result->sec = uint8_t(tmv.tm_sec);
  return 1;
}

int GetCurrTimeSec()
{
  int now = int(time(nullptr));
  BUS_LOG(6, "GetCurrTimeSec:%d.\n", now);
  return now;
}

int64_t GetCurrTime()
{
  struct tm tmv;
  if (!LocalTm(time(nullptr), &tmv)) {
    return int64_t(time(nullptr));
  }
  return int64_t(MkTimeEx(uint32_t(tmv.tm_year), uint32_t(tmv.tm_mon), uint32_t(tmv.tm_mday),
                          uint32_t(tmv.tm_hour), uint32_t(tmv.tm_min), uint32_t(tmv.tm_sec)));
}

int TsCheckTimeEarlier64(long long t)
{
  return (t == 0 || t <= GetCurrTime()) ? 1 : 0;
}

int CheckOverDue64(long long t)
{
  return (t == 0 || t > GetCurrTime()) ? 1 : 0;
}

std::string GetStrTime()
{
  time_t now = time(nullptr);
  struct tm tmv;
  char text[64] = "";
  if (localtime_r(&now, &tmv) != nullptr) {
    strftime(text, sizeof text, "%Y_%m_%d_%H_%M_%S", &tmv);
  }
  return text;
}

int GetCurDevTimeZone()
{
  cache::KvdbClient::Ptr kvdb = cache::KvdbClient::CreateKvdbClient("kvdb");
  std::string text;
  if (!kvdb || !kvdb->Get("AVS_ALG_RESULT_PARAM", text)) {
    return 0;
  }
  Json::Value root;
  if (!Json::String2Json(text, root) || !root.isObject()) {
    return 0;
  }
  const Json::Value& body = root["body"];
  if (!body.isObject() || !body["time_zone"].isInt()) {
    return 0;
  }
  return body["time_zone"].asInt();
}

// ---- SQLite ----

bool OpenSqliteDb(const char* path, sqlite3** db)
{
  if (path == nullptr || db == nullptr) {
    BUS_LOG(3, "Can't open database: %s", "null argument");
    return false;
  }
  qves::CritScope lock(&SqliteLock());
  *db = nullptr;
  if (sqlite3_open(path, db) != SQLITE_OK) {
    BUS_LOG(3, "Can't open database: %s", *db ? sqlite3_errmsg(*db) : "out of memory");
    if (*db != nullptr) {
      CloseSqliteDb(*db);
      *db = nullptr;
    }
    return false;
  }
  BUS_LOG(6, "OpenSqliteDb Succ.");
  return true;
}

void CloseSqliteDb(sqlite3* db)
{
  qves::CritScope lock(&SqliteLock());
  if (db != nullptr) {
    sqlite3_close(db);
  }
}

int Sqlite3Exec(sqlite3* db, const char* sql, Sqlite3RowCallback callback, void* arg)
{
  if (db == nullptr || sql == nullptr) {
    BUS_LOG(3, "Sqlite3Exec: Error Db Data.");
    return 1;
  }
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql, callback, arg, &err);
  if (rc != SQLITE_OK && err != nullptr) {
    BUS_LOG(3, "sqlite3_exec Failed:%s.", sql);
    BUS_LOG(3, "sqlite3_exec Err:%s.", err);
  }
  sqlite3_free(err);
  return rc;
}

int Sqlite3CheckKVDBCallBack(void* arg, int columns, char** values, char** /*names*/)
{
  int* verdict = static_cast<int*>(arg);
  if (verdict == nullptr) {
    BUS_LOG(3, "param is failed.");
    return 0;
  }
  const char* row = (columns > 0 && values != nullptr) ? values[0] : nullptr;
  *verdict = (row != nullptr && strncmp(row, "ok", 2) == 0) ? 0 : 1;
  return 0;
}

int OnSqlite3CheckTableCallback(void* arg, int columns, char** values, char** /*names*/)
{
  int* count = static_cast<int*>(arg);
  if (count == nullptr) {
    BUS_LOG(3, "param is failed.");
    return 0;
  }
  const char* first = (columns > 0 && values != nullptr) ? values[0] : nullptr;
  *count = first != nullptr ? atoi(first) : -1;
  return 0;
}

bool Sqlite3CheckError(const char* path)
{
  sqlite3* db = nullptr;
  if (!OpenSqliteDb(path, &db)) {
    BUS_LOG(3, "Failure to open the database");
    return true;
  }
  int damaged = 1;
  if (Sqlite3Exec(db, "PRAGMA integrity_check;", Sqlite3CheckKVDBCallBack, &damaged) != SQLITE_OK) {
    BUS_LOG(3, "PRAGMA integrity_check");
    damaged = 1;
  }
  if (damaged == 0) {
    int count = -1;
    int rc = Sqlite3Exec(db,
                         "SELECT COUNT(*) FROM sqlite_master where type='table' and name='ivs_result'",
                         OnSqlite3CheckTableCallback, &count);
    if (rc != SQLITE_OK || count != 1) {
      BUS_LOG(3, "Table Check Err.");
      damaged = 1;
    }
  }
  CloseSqliteDb(db);
  return damaged != 0;
}

// ---- texts and files ----

std::string Md5DigestToString(const unsigned char digest[16])
{
  if (digest == nullptr) {
    return std::string();
  }
  char text[33];
  for (int i = 0; i < 16; ++i) {
    snprintf(text + 2 * i, 3, "%02x", digest[i]);
  }
  return std::string(text, 32);
}

std::string CalculationsFileMd5(const std::string& path)
{
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    return std::string();
  }
  md5_state_t state;
  md5_init(&state);
  unsigned char piece[512];
  size_t n;
  while ((n = fread(piece, 1, sizeof piece, f)) > 0) {
    md5_append(&state, piece, int(n));
  }
  const bool failed = ferror(f) != 0;
  fclose(f);
  md5_byte_t digest[16];
  md5_finish(&state, digest);
  if (failed) {
    BUS_LOG(3, "read %s failed.", path.c_str());
    return std::string();
  }
  return Md5DigestToString(digest);
}

std::string toHexString(const unsigned char* data, int len)
{
  std::string out;
  if (data == nullptr || len <= 0) {
    return out;
  }
  char byte[4];
  for (int i = 0; i < len; ++i) {
    snprintf(byte, sizeof byte, "%02X ", data[i]);
    out += byte;
    if (i % 8 == 7) {
      out += ' ';
    }
  }
  return out;
}

void DumpBinary(const unsigned char* data, int len, const char* prefix)
{
  printf("%s%s\n", prefix ? prefix : "", toHexString(data, len).c_str());
  fflush(stdout);
}

std::string GetFilePath(const char* path)
{
  if (path == nullptr) {
    return std::string();
  }
  const char* sep = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') {
      sep = p;
    }
  }
  if (sep == nullptr) {
    return "./";
  }
  return std::string(path, size_t(sep - path) + 1);
}

bool IsFileExist(const char* path)
{
  struct stat st;
  return path != nullptr && stat(path, &st) == 0;
}

int IsSubStr(const char* text, const char* part)
{
  if (text == nullptr || part == nullptr || text[0] == '\0') {
    return 0;
  }
  return strstr(text, part) != nullptr ? 1 : 0;
}

int IsSubStr(const unsigned char* text, const unsigned char* part)
{
  return IsSubStr(reinterpret_cast<const char*>(text), reinterpret_cast<const char*>(part));
}

const char* find_first_number(const char* text)
{
  if (text == nullptr) {
    return nullptr;
  }
  for (const char* p = text; *p != '\0'; ++p) {
    if (isdigit(static_cast<unsigned char>(*p))) {
      return p;
    }
  }
  return nullptr;
}

bool IsAllZero(const std::string& digits, int i)
{
  for (size_t j = size_t(i < 0 ? 0 : i); j < digits.size(); ++j) {
    if (digits[j] != '0') {
      return false;
    }
  }
  return true;
}

bool IsBigAllZero(const std::string& digits, int i)
{
  const long last = long(digits.size()) - 5;  // the fifth character from the end
  for (long j = i < 0 ? 0 : i; j <= last; ++j) {
    if (digits[size_t(j)] != '0') {
      return false;
    }
  }
  return true;
}

std::string Int2String(int n)
{
  return std::to_string(n);
}

char* strtok_safe(char* str, const char* delim, char** saveptr)
{
  return strtok_r(str, delim, saveptr);
}

const char* getWhiteResultStr(int code)
{
  switch (code) {
    case 1: return "valid";
    case 2: return "invalid";
    case 3: return "noLicense";
    case 4: return "blackList";
    case 5: return "disable";
    case 6: return "startTimeout";
    case 7: return "endTimeout";
    case 8: return "segTimeout";
    default: return "unhandle";
  }
}

std::vector<std::string> NumberToVoiceString(int n)
{
  std::vector<std::string> words;
  int64_t v = n;
  if (v < 0) {
    words.push_back(kMinusWord);
    v = -v;
  }
  const std::string s = std::to_string(v);
  const size_t len = s.size();
  if (v == 0) {
    words.push_back("0");
    return words;
  }
  if (len > 8) {
    // Beyond the units we have words for: read the digits one by one.
    for (char c : s) {
      words.push_back(std::string(1, c));
    }
    return words;
  }
  if (len == 5 && v % 10000 == 0) {
    words.push_back(s.substr(0, 1));
    words.push_back(kTenThousandWord);
    return words;
  }
  bool prev_nonzero = true;
  size_t i = 0;
  while (i < len) {
    if (IsAllZero(s, int(i))) {
      if (len - i >= 5) {
        words.push_back(kTenThousandWord);
      }
      break;
    }
    if (s[i] == '0') {
      if (prev_nonzero) {
        if (len - i > 4 && IsBigAllZero(s, int(i))) {
          // Nothing left in the ten-thousands: "ten thousand, gap", then the thousands.
          words.push_back(kTenThousandGap);
          prev_nonzero = false;
          i = len - 4;
          continue;
        }
        words.push_back("0");
      }
      prev_nonzero = false;
      ++i;
      continue;
    }
    words.push_back(std::string(1, s[i]));
    if (const char* unit = UnitWord(len - i)) {
      words.push_back(unit);
    }
    prev_nonzero = true;
    ++i;
  }
  return words;
}

}  // namespace business
