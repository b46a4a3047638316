// Small helpers of the business and device-group daemons: times kept as China Standard Time
// (UTC+8), SQLite open/exec/close and integrity check, MD5 texts, hexadecimal dumps, the words
// of white-list verdicts and numbers read out as voice words.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct sqlite3;
struct _QvBDTime;

namespace business {

// ---- times (seconds since 1970-01-01 00:00 UTC unless said otherwise) ----
// Broken-down times here hold the full year in tm_year and the month 1..12 in tm_mon.

// Seconds of the given wall-clock time taken in UTC+8, computed in unsigned 32-bit arithmetic
// (month 1..12).
uint32_t MkTimeEx(uint32_t year, uint32_t mon, uint32_t day, uint32_t hour, uint32_t min,
                  uint32_t sec);
// "%d-%d-%d %d:%d:%d" (year, month, day, hour, minute, second; missing fields count 0) through
// MkTimeEx. 0 for a null text.
uint32_t TimeStringToTimeStamp(const char* text);
// Calendar date and time of `t` in UTC+8, without the C library.
void GetTimeByTimeStamp(uint32_t t, struct tm* out);
// Local broken-down time of `t`; from 2145628800 (2037-12-29 00:00 UTC+8) on it is the UTC+8
// time of GetTimeByTimeStamp. 1, or 0 for a null target.
int MyLocalTimeStru(uint32_t t, struct tm* out);
// "%04d-%02d-%02d %02d:%02d:%02d" of MyLocalTimeStru; empty when `t` is not a time that
// MyLocalTimeStru takes (negative or above 32 bits).
std::string MyLocalTime(long long t);
// Fills year, month, day, hour, minute and second of `result` (the millisecond byte is kept).
// 1 on success, 0 for a null record or a time that cannot be broken down.
int TimestampToQvDBTime(long long t, _QvBDTime* result);
// The current time in seconds.
int GetCurrTimeSec();
// The current local wall-clock time through MkTimeEx (the current time when the device's zone
// is UTC+8).
int64_t GetCurrTime();
// 1 when `t` is 0 or not later than GetCurrTime(), else 0.
int TsCheckTimeEarlier64(long long t);
// 1 when `t` is 0 or later than GetCurrTime() (not yet overdue), else 0.
int CheckOverDue64(long long t);
// The current local time as "%Y_%m_%d_%H_%M_%S".
std::string GetStrTime();
// The integer "body"."time_zone" of the kvdb key "AVS_ALG_RESULT_PARAM"; 0 when unreadable.
int GetCurDevTimeZone();

// ---- SQLite ----
typedef int (*Sqlite3RowCallback)(void* arg, int columns, char** values, char** names);

// Opens (creating when missing) the database file. False, with nothing left open, on failure.
bool OpenSqliteDb(const char* path, sqlite3** db);
// Closes a handle from OpenSqliteDb; a null handle is ignored.
void CloseSqliteDb(sqlite3* db);
// Runs the statements of `sql` (constant text, or text whose outside values went through
// sqlite3_mprintf("%Q") / bound parameters). 1 for a null handle or text, else SQLite's code.
int Sqlite3Exec(sqlite3* db, const char* sql, Sqlite3RowCallback callback, void* arg);
// True when the database at `path` is damaged: it cannot be opened, fails
// "PRAGMA integrity_check;" or has not exactly one table named ivs_result. False when sound.
bool Sqlite3CheckError(const char* path);
// Row callbacks of that check. The first writes the verdict (0 for a row beginning "ok", else
// 1) to the int at `arg`; the second writes the first column as an integer (-1 when there is
// none). Both return 0.
int Sqlite3CheckKVDBCallBack(void* arg, int columns, char** values, char** names);
int OnSqlite3CheckTableCallback(void* arg, int columns, char** values, char** names);

// ---- texts and files ----
// 32 lower-case hexadecimal digits of a 16-byte digest.
std::string Md5DigestToString(const unsigned char digest[16]);
// MD5 of the file's bytes as 32 lower-case digits; empty when the file cannot be read.
std::string CalculationsFileMd5(const std::string& path);
// "%02X " per byte, one more space after every eighth byte; empty for a null pointer.
std::string toHexString(const unsigned char* data, int len);
// Prints "<prefix><hex text>\n" on standard output.
void DumpBinary(const unsigned char* data, int len, const char* prefix = "binary data: ");
// The path up to and including its last '/' or '\\'; "./" when it has none or is empty;
// empty for a null pointer.
std::string GetFilePath(const char* path);
// Whether the path exists; false for a null pointer.
bool IsFileExist(const char* path);
// 1 when `part` occurs in `text` (an empty part occurs in any non-empty text); 0 when it does
// not, when `text` is empty and for null pointers.
int IsSubStr(const unsigned char* text, const unsigned char* part);
int IsSubStr(const char* text, const char* part);
// The first decimal digit of `text`, or null.
const char* find_first_number(const char* text);
// Whether every character from position i to the end of `digits` is '0'.
bool IsAllZero(const std::string& digits, int i);
// The same for the positions from i up to the fifth character from the end.
bool IsBigAllZero(const std::string& digits, int i);
std::string Int2String(int n);
// Re-entrant token splitting (strtok_r).
char* strtok_safe(char* str, const char* delim, char** saveptr);

// Word of a white-list verdict code ("valid", "invalid", ...; "unhandle" for other codes).
const char* getWhiteResultStr(int code);

// The voice words (GB2312 texts) that read `n` aloud: digits as "0".."9" and the units ten,
// hundred, thousand and ten thousand. Numbers of nine or more digits are read digit by digit.
std::vector<std::string> NumberToVoiceString(int n);

}  // namespace business
