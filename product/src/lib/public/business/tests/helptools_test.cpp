// Business helpers: UTC+8 time maths checked against the C library's UTC calendar, SQLite
// wrappers on real database files cross-checked with the sqlite3 program, MD5 texts against
// md5sum, and the text and voice helpers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cache/kvdb.h"
#include "helptools.h"
#include "ivs_result_info.h"
#include "qves/event_service.h"
#include "qves/log.h"
#include "qves/socket_address.h"

namespace {

std::string MakeTempDir()
{
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/helptools.XXXXXX";
  char* d = mkdtemp(&tmpl[0]);
  EXPECT_NE(d, nullptr) << strerror(errno);
  return d ? d : "/nonexistent";
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Output of a shell command line whose arguments the test built itself.
std::string Shell(const std::string& cmd)
{
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "popen " << cmd;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
    out.append(buf, n);
  }
  int st = pclose(p);
  EXPECT_EQ(st, 0) << cmd << "\n" << out;
  return out;
}

std::vector<std::string> LogTexts()
{
  Log_FlushCache();
  Json::Value q;
  q["type"] = "t";
  q["module"] = "TEST";
  q["body"]["type_mask"] = 0xFF;
  q["body"]["limit"] = 1000;
  Json::Value reply;
  std::vector<std::string> out;
  if (Log_SearchJson(q, reply) == 0) {
    for (const auto& r : reply["body"]["logs"]) {
      out.push_back(r["text"].asString());
    }
  }
  return out;
}

bool LogHas(const std::string& part)
{
  for (const auto& t : LogTexts()) {
    if (t.find(part) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Every test: a scratch folder, its own log store and the zone of the camera (UTC+8).
class HelpToolsTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    dir_ = MakeTempDir();
    qves::LogSetStore((dir_ + "/log").c_str(), 1 << 20);
    qves::LogSetStderr(false);
    Log_DbgAllSetLevel(6);
    SetZone("CST-8");
  }
  void TearDown() override
  {
    Shell("rm -rf '" + dir_ + "'");
    qves::LogSetStderr(true);
  }
  static void SetZone(const char* tz)
  {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// ---- times ----

// The UTC calendar the results are checked against: the C library's wherever its time_t holds
// the time. A 32-bit time_t (the camera's) ends in 2038, and the range under test runs to 2106,
// so past that the well-known days-from-civil arithmetic takes over.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool FitsTimeT(int64_t t)
{
  return t >= std::numeric_limits<time_t>::min() && t <= std::numeric_limits<time_t>::max();
}

int64_t UtcSeconds(int y, int mo, int d, int h, int mi, int s)
{
  const int64_t t = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  if (!FitsTimeT(t)) return t;
  struct tm u = {};
  u.tm_year = y - 1900;
  u.tm_mon = mo - 1;
  u.tm_mday = d;
  u.tm_hour = h;
  u.tm_min = mi;
  u.tm_sec = s;
  return int64_t(timegm(&u));
}

// Broken-down UTC time of t, tm_year and tm_mon counted as the C library counts them.
struct tm UtcTm(int64_t t)
{
  struct tm u = {};
  if (FitsTimeT(t)) {
    const time_t tt = time_t(t);
    gmtime_r(&tt, &u);
    return u;
  }
  const int64_t days = t / 86400, rem = t % 86400;  // only times after 1970 reach here
  const int64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  const int64_t y = yoe + era * 400 + (m <= 2);
  u.tm_year = int(y - 1900);
  u.tm_mon = int(m - 1);
  u.tm_mday = int(doy - (153 * mp + 2) / 5 + 1);
  u.tm_hour = int(rem / 3600);
  u.tm_min = int(rem / 60 % 60);
  u.tm_sec = int(rem % 60);
  u.tm_wday = int((days + 4) % 7);
  u.tm_yday = int(days - DaysFromCivil(y, 1, 1));
  return u;
}

// Seconds of a UTC+8 wall-clock time.
int64_t CstSeconds(int y, int mo, int d, int h, int mi, int s)
{
  return UtcSeconds(y, mo, d, h, mi, s) - 8 * 3600;
}

TEST_F(HelpToolsTest, MkTimeExAtDayAndYearBoundaries)
{
  EXPECT_EQ(business::MkTimeEx(1970, 1, 1, 8, 0, 0), 0u);
  EXPECT_EQ(business::MkTimeEx(2024, 2, 29, 12, 0, 0), 1709179200u);
  struct Case {
    int y, mo, d, h, mi, s;
  } cases[] = {
      {2023, 12, 31, 23, 59, 59}, {2024, 1, 1, 0, 0, 0},   {2024, 2, 28, 23, 59, 59},
      {2024, 2, 29, 0, 0, 0},     {2024, 3, 1, 0, 0, 0},   {2023, 2, 28, 23, 59, 59},
      {2023, 3, 1, 0, 0, 0},      {2000, 2, 29, 12, 0, 0}, {2100, 2, 28, 23, 0, 0},
      {2100, 3, 1, 0, 0, 0},      {2037, 12, 29, 0, 0, 0}, {2038, 1, 19, 11, 14, 8},
      {2106, 2, 7, 14, 28, 15},   {1970, 1, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi
                                    << ":" << c.s);
    EXPECT_EQ(int64_t(business::MkTimeEx(c.y, c.mo, c.d, c.h, c.mi, c.s)),
              CstSeconds(c.y, c.mo, c.d, c.h, c.mi, c.s));
  }
  // Every day of the unsigned 32-bit range, at a time of day that moves along.
  for (int64_t day = 1; day < 49710; day += 7) {
    const int64_t t = day * 86400 + (day * 3607) % 86400;
    const struct tm u = UtcTm(t);
    uint32_t got = business::MkTimeEx(u.tm_year + 1900, u.tm_mon + 1, u.tm_mday, u.tm_hour,
                                      u.tm_min, u.tm_sec);
    ASSERT_EQ(int64_t(got), int64_t(t) - 8 * 3600) << "day " << day;
  }
}

TEST_F(HelpToolsTest, TimeStringToTimeStampReadsSixFields)
{
  EXPECT_EQ(business::TimeStringToTimeStamp("2024-02-29 12:00:00"), 1709179200u);
  EXPECT_EQ(business::TimeStringToTimeStamp("2024-2-29 12:0:0"), 1709179200u);
  EXPECT_EQ(business::TimeStringToTimeStamp("2024-03-01"), uint32_t(CstSeconds(2024, 3, 1, 0, 0, 0)));
  EXPECT_EQ(business::TimeStringToTimeStamp("2025-01-01 00:00:01"),
            uint32_t(CstSeconds(2025, 1, 1, 0, 0, 1)));
  EXPECT_EQ(business::TimeStringToTimeStamp(nullptr), 0u);
}

TEST_F(HelpToolsTest, BrokenDownTimesInUtc8)
{
  struct Case {
    uint32_t t;
    int y, mo, d, h, mi, s;
  } cases[] = {
      {4107513600u, 2100, 3, 1, 0, 0, 0},   {4107510000u, 2100, 2, 28, 23, 0, 0},
      {2214072000u, 2040, 2, 29, 4, 0, 0},  {0u, 1970, 1, 1, 8, 0, 0},
      {1709179200u, 2024, 2, 29, 12, 0, 0}, {2145628799u, 2037, 12, 28, 23, 59, 59},
      {2145628800u, 2037, 12, 29, 0, 0, 0}, {4294967295u, 2106, 2, 7, 14, 28, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    struct tm a, b;
    ASSERT_EQ(business::MyLocalTimeStru(c.t, &a), 1);
    business::GetTimeByTimeStamp(c.t, &b);
    for (const struct tm* r : {&a, &b}) {
      EXPECT_EQ(r->tm_year, c.y);
      EXPECT_EQ(r->tm_mon, c.mo);
      EXPECT_EQ(r->tm_mday, c.d);
      EXPECT_EQ(r->tm_hour, c.h);
      EXPECT_EQ(r->tm_min, c.mi);
      EXPECT_EQ(r->tm_sec, c.s);
    }
  }
  // The calculation without the C library agrees with its UTC calendar over the whole range.
  for (uint64_t t = 0; t <= 0xFFFFFFFFull; t += 86399ull * 3 + 1234) {
    const struct tm u = UtcTm(int64_t(t) + 8 * 3600);
    struct tm got;
    business::GetTimeByTimeStamp(uint32_t(t), &got);
    ASSERT_TRUE(got.tm_year == u.tm_year + 1900 && got.tm_mon == u.tm_mon + 1 &&
                got.tm_mday == u.tm_mday && got.tm_hour == u.tm_hour && got.tm_min == u.tm_min &&
                got.tm_sec == u.tm_sec && got.tm_wday == u.tm_wday && got.tm_yday == u.tm_yday)
        << "t=" << t;
  }
  EXPECT_EQ(business::MyLocalTimeStru(5, nullptr), 0);
  EXPECT_TRUE(LogHas("pTm NULL || time:5."));
}

TEST_F(HelpToolsTest, DeviceZoneIsUsedOnlyBeforeTheLimit)
{
  SetZone("UTC0");
  struct tm r;
  ASSERT_EQ(business::MyLocalTimeStru(0, &r), 1);
  EXPECT_EQ(r.tm_hour, 0);
  EXPECT_EQ(business::MyLocalTime(1709179200), "2024-02-29 04:00:00");
  // From 2037-12-29 00:00 UTC+8 on, the time is always shown in UTC+8.
  EXPECT_EQ(business::MyLocalTime(2145628800), "2037-12-29 00:00:00");
  EXPECT_EQ(business::MyLocalTime(2145628799), "2037-12-28 15:59:59");
}

TEST_F(HelpToolsTest, MyLocalTimeAndQvDBTime)
{
  EXPECT_EQ(business::MyLocalTime(1709179200), "2024-02-29 12:00:00");
  EXPECT_EQ(business::MyLocalTime(4107513600LL), "2100-03-01 00:00:00");
  EXPECT_EQ(business::MyLocalTime(-1), "");
  EXPECT_EQ(business::MyLocalTime(0x100000000LL), "");

  _QvBDTime t;
  t.msec = 123;
  ASSERT_EQ(business::TimestampToQvDBTime(2214072000LL, &t), 1);
  EXPECT_EQ(t.year, 2040);
  EXPECT_EQ(t.mon, 2);
  EXPECT_EQ(t.mday, 29);
  EXPECT_EQ(t.hour, 4);
  EXPECT_EQ(t.min, 0);
  EXPECT_EQ(t.sec, 0);
  EXPECT_EQ(t.msec, 123);
  EXPECT_EQ(business::TimestampToQvDBTime(1, nullptr), 0);
  EXPECT_EQ(business::TimestampToQvDBTime(-5, &t), 0);
  EXPECT_TRUE(LogHas("result == NULL"));
  EXPECT_TRUE(LogHas("cur_time == NULL"));
}

TEST_F(HelpToolsTest, CurrentTimeAndItsComparisons)
{
  const int64_t now = time(nullptr);
  EXPECT_NEAR(double(business::GetCurrTime()), double(now), 2.0);
  EXPECT_NEAR(double(business::GetCurrTimeSec()), double(now), 2.0);
  struct Case {
    long long t;
    int earlier, not_overdue;
  } cases[] = {
      {0, 1, 1}, {now - 100, 1, 0}, {now + 1000, 0, 1}, {1, 1, 0}, {0x7fffffffffffLL, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(business::TsCheckTimeEarlier64(c.t), c.earlier);
    EXPECT_EQ(business::CheckOverDue64(c.t), c.not_overdue);
  }
  // In another zone the wall clock is still read as UTC+8.
  SetZone("UTC0");
  EXPECT_NEAR(double(business::GetCurrTime()), double(time(nullptr) - 8 * 3600), 2.0);

  std::string s = business::GetStrTime();
  int y, mo, d, h, mi, se;
  char end;
  EXPECT_EQ(sscanf(s.c_str(), "%4d_%2d_%2d_%2d_%2d_%2d%c", &y, &mo, &d, &h, &mi, &se, &end), 6) << s;
  EXPECT_EQ(s.size(), 19u) << s;
}

TEST_F(HelpToolsTest, DeviceTimeZoneFromTheConfigurationStore)
{
  if (getenv("QVBOARD_SANDBOXED") == nullptr) {
    GTEST_SKIP() << "needs a private network for the store port";
  }
  EXPECT_EQ(business::GetCurDevTimeZone(), 0);  // no store server

  auto service = qves::EventService::CreateEventService(nullptr, "kvdb_server");
  cache::KvdbServerOptions opts;
  opts.root = Path("usr");
  opts.backup_root = Path("usr_backup");
  cache::KvdbServer server(service, opts);
  ASSERT_TRUE(server.Start());
  auto client = cache::KvdbClient::CreateKvdbClient("kvdb");
  ASSERT_TRUE(client);
  struct Case {
    const char* value;  // null: key absent
    int zone;
  } cases[] = {
      {nullptr, 0},
      {R"({"body":{"time_zone":-5}})", -5},
      {R"({"body":{"time_zone":8,"other":1}})", 8},
      {R"({"body":{"time_zone":"8"}})", 0},
      {R"({"body":8})", 0},
      {"not json", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(absent)");
    if (c.value) {
      ASSERT_TRUE(client->Set("AVS_ALG_RESULT_PARAM", c.value));
    } else {
      client->DeleteKey("AVS_ALG_RESULT_PARAM");
    }
    EXPECT_EQ(business::GetCurDevTimeZone(), c.zone);
  }
  server.Stop();
}

// ---- SQLite ----

int CollectRows(void* arg, int columns, char** values, char**)
{
  auto* rows = static_cast<std::vector<std::string>*>(arg);
  std::string row;
  for (int i = 0; i < columns; ++i) {
    row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
  }
  rows->push_back(row);
  return 0;
}

TEST_F(HelpToolsTest, SqliteWrappersOnARealFile)
{
  const std::string db_path = Path("ivs_log.db");
  sqlite3* db = nullptr;
  ASSERT_TRUE(business::OpenSqliteDb(db_path.c_str(), &db));
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(business::IsFileExist(db_path.c_str()));
  EXPECT_EQ(business::Sqlite3Exec(db,
                                  "CREATE TABLE ivs_result(id INTEGER PRIMARY KEY, plate TEXT);"
                                  "INSERT INTO ivs_result VALUES(1, 'A12345');"
                                  "INSERT INTO ivs_result VALUES(2, 'B67890');",
                                  nullptr, nullptr),
            SQLITE_OK);
  business::CloseSqliteDb(db);

  // The sqlite3 program sees what the wrappers wrote, and the wrappers see what it adds.
  EXPECT_EQ(Shell("sqlite3 '" + db_path + "' 'SELECT id, plate FROM ivs_result ORDER BY id;'"),
            "1|A12345\n2|B67890\n");
  Shell("sqlite3 '" + db_path + "' \"INSERT INTO ivs_result VALUES(3, 'C000');\"");
  ASSERT_TRUE(business::OpenSqliteDb(db_path.c_str(), &db));
  std::vector<std::string> rows;
  EXPECT_EQ(business::Sqlite3Exec(db, "SELECT id, plate FROM ivs_result ORDER BY id;", CollectRows,
                                  &rows),
            SQLITE_OK);
  EXPECT_EQ(rows, (std::vector<std::string>{"1|A12345", "2|B67890", "3|C000"}));

  // Failures come back as SQLite's code with the statement and message in the log.
  EXPECT_EQ(business::Sqlite3Exec(db, "SELECT plate FROM missing_table;", nullptr, nullptr),
            SQLITE_ERROR);
  EXPECT_TRUE(LogHas("sqlite3_exec Failed:SELECT plate FROM missing_table;."));
  EXPECT_TRUE(LogHas("sqlite3_exec Err:no such table: missing_table."));
  EXPECT_EQ(business::Sqlite3Exec(db, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(business::Sqlite3Exec(nullptr, "SELECT 1;", nullptr, nullptr), 1);
  EXPECT_TRUE(LogHas("Sqlite3Exec: Error Db Data."));
  business::CloseSqliteDb(db);
  business::CloseSqliteDb(nullptr);

  // A folder that does not exist cannot hold a database.
  sqlite3* none = reinterpret_cast<sqlite3*>(0x1);
  EXPECT_FALSE(business::OpenSqliteDb(Path("no/such/dir/x.db").c_str(), &none));
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(LogHas("Can't open database: "));
}

TEST_F(HelpToolsTest, IntegrityCheckOfDatabaseFiles)
{
  const std::string sound = Path("sound.db");
  Shell("sqlite3 '" + sound +
      "' 'CREATE TABLE ivs_result(id INTEGER PRIMARY KEY, plate TEXT); CREATE TABLE other(x);'");
  EXPECT_FALSE(business::Sqlite3CheckError(sound.c_str()));

  const std::string no_table = Path("no_table.db");
  Shell("sqlite3 '" + no_table + "' 'CREATE TABLE other(x); INSERT INTO other VALUES(1);'");
  EXPECT_TRUE(business::Sqlite3CheckError(no_table.c_str()));
  EXPECT_TRUE(LogHas("Table Check Err."));

  const std::string view = Path("view.db");
  Shell("sqlite3 '" + view + "' 'CREATE TABLE t(x); CREATE VIEW ivs_result AS SELECT x FROM t;'");
  EXPECT_TRUE(business::Sqlite3CheckError(view.c_str()));

  const std::string garbage = Path("garbage.db");
  WriteBytes(garbage, std::string(4096, 'x'));
  EXPECT_TRUE(business::Sqlite3CheckError(garbage.c_str()));
  EXPECT_TRUE(LogHas("PRAGMA integrity_check"));

  // A real database whose index pages were overwritten.
  const std::string damaged = Path("damaged.db");
  Shell("sqlite3 '" + damaged +
      "' 'PRAGMA page_size=1024; CREATE TABLE ivs_result(id INTEGER PRIMARY KEY, plate TEXT);"
      " CREATE INDEX by_plate ON ivs_result(plate);"
      " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000)"
      " INSERT INTO ivs_result SELECT i, printf(\"P%05d\", i) FROM n;'");
  EXPECT_FALSE(business::Sqlite3CheckError(damaged.c_str()));
  {
    int fd = open(damaged.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string junk(1024 * 6, '\x5a');
    ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), 1024 * 20), ssize_t(junk.size()));
    close(fd);
  }
  EXPECT_TRUE(business::Sqlite3CheckError(damaged.c_str()));

  EXPECT_TRUE(business::Sqlite3CheckError(Path("no/such/dir/x.db").c_str()));
  EXPECT_TRUE(LogHas("Failure to open the database"));
  EXPECT_TRUE(business::Sqlite3CheckError(nullptr));
}

TEST_F(HelpToolsTest, IntegrityRowCallbacks)
{
  struct Case {
    const char* row;
    int verdict;
  } cases[] = {{"ok", 0}, {"okay", 0}, {"*** in database main ***", 1}, {"", 1}, {nullptr, 1}};
  for (const Case& c : cases) {
    int verdict = -7;
    char* values[1] = {const_cast<char*>(c.row)};
    EXPECT_EQ(business::Sqlite3CheckKVDBCallBack(&verdict, 1, values, nullptr), 0);
    EXPECT_EQ(verdict, c.verdict) << (c.row ? c.row : "(null)");
  }
  char* ok[1] = {const_cast<char*>("ok")};
  EXPECT_EQ(business::Sqlite3CheckKVDBCallBack(nullptr, 1, ok, nullptr), 0);
  EXPECT_TRUE(LogHas("param is failed."));

  int count = 5;
  char* three[1] = {const_cast<char*>("3")};
  EXPECT_EQ(business::OnSqlite3CheckTableCallback(&count, 1, three, nullptr), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(business::OnSqlite3CheckTableCallback(&count, 0, nullptr, nullptr), 0);
  EXPECT_EQ(count, -1);
}

// ---- texts and files ----

TEST_F(HelpToolsTest, FileMd5AgreesWithMd5sum)
{
  std::mt19937 rng(20240229);
  for (size_t size : {0u, 1u, 511u, 512u, 513u, 4096u, 100003u}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
      c = char(rng());
    }
    const std::string file = Path("blob" + std::to_string(size));
    WriteBytes(file, bytes);
    std::string sum = Shell("md5sum '" + file + "'").substr(0, 32);
    EXPECT_EQ(business::CalculationsFileMd5(file), sum);
  }
  EXPECT_EQ(business::CalculationsFileMd5(Path("missing")), "");
  EXPECT_EQ(business::CalculationsFileMd5(dir_), "");  // a folder cannot be read

  const unsigned char digest[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                    0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
  EXPECT_EQ(business::Md5DigestToString(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(HelpToolsTest, HexTexts)
{
  const unsigned char bytes[17] = {0x00, 0x01, 0x0a, 0xff, 0x10, 0x20, 0x30, 0x40, 0x50,
                                   0xab, 0xcd, 0xef, 0x01, 0x02, 0x03, 0x04, 0x05};
  EXPECT_EQ(business::toHexString(bytes, 10), "00 01 0A FF 10 20 30 40  50 AB ");
  EXPECT_EQ(business::toHexString(bytes, 8), "00 01 0A FF 10 20 30 40  ");
  EXPECT_EQ(business::toHexString(bytes, 17),
            "00 01 0A FF 10 20 30 40  50 AB CD EF 01 02 03 04  05 ");
  EXPECT_EQ(business::toHexString(bytes, 0), "");
  EXPECT_EQ(business::toHexString(nullptr, 4), "");
}

TEST_F(HelpToolsTest, PathAndTextHelpers)
{
  struct PathCase {
    const char* path;
    const char* dir;
  } paths[] = {
      {"/mnt/usb/white.csv", "/mnt/usb/"}, {"usb/list/white.csv", "usb/list/"},
      {"white.csv", "./"},                 {"", "./"},
      {"C:\\lists\\white.csv", "C:\\lists\\"}, {"/white.csv", "/"},
      {"lists/", "lists/"},                {"a/b\\c", "a/b\\"},
  };
  for (const PathCase& c : paths) {
    EXPECT_EQ(business::GetFilePath(c.path), c.dir) << c.path;
  }
  EXPECT_EQ(business::GetFilePath(nullptr), "");

  EXPECT_TRUE(business::IsFileExist(dir_.c_str()));
  EXPECT_FALSE(business::IsFileExist(Path("missing").c_str()));
  EXPECT_FALSE(business::IsFileExist(nullptr));

  struct SubCase {
    const char* text;
    const char* part;
    int found;
  } subs[] = {
      {"A12345", "123", 1}, {"A12345", "", 1},  {"", "", 0},        {"A12345", "X", 0},
      {nullptr, "1", 0},    {"A1", nullptr, 0}, {"A12345", "A12345", 1}, {"A1", "A12", 0},
  };
  for (const SubCase& c : subs) {
    EXPECT_EQ(business::IsSubStr(c.text, c.part), c.found)
        << (c.text ? c.text : "(null)") << " / " << (c.part ? c.part : "(null)");
  }
  const unsigned char plate[] = "\xd4\xc1" "A12345";  // GB2312 province and plate text
  EXPECT_EQ(business::IsSubStr(plate, reinterpret_cast<const unsigned char*>("A12")), 1);

  const char* text = "plate A12345";
  EXPECT_EQ(business::find_first_number(text), text + 7);
  EXPECT_EQ(business::find_first_number("no digits"), nullptr);
  EXPECT_EQ(business::find_first_number(nullptr), nullptr);

  EXPECT_TRUE(business::IsAllZero("1000", 1));
  EXPECT_FALSE(business::IsAllZero("1001", 1));
  EXPECT_TRUE(business::IsAllZero("12", 2));
  EXPECT_TRUE(business::IsBigAllZero("1001234", 1));   // positions 1..2
  EXPECT_FALSE(business::IsBigAllZero("1011234", 1));
  EXPECT_TRUE(business::IsBigAllZero("10000", 1));     // nothing before the fifth from the end

  EXPECT_EQ(business::Int2String(-42), "-42");
  EXPECT_EQ(business::Int2String(INT_MAX), "2147483647");

  // Two token walks interleaved do not disturb each other.
  char a[] = "a,b,c";
  char b[] = "1;2";
  char *sa = nullptr, *sb = nullptr;
  std::string seen;
  seen += business::strtok_safe(a, ",", &sa);
  seen += business::strtok_safe(b, ";", &sb);
  seen += business::strtok_safe(nullptr, ",", &sa);
  seen += business::strtok_safe(nullptr, ";", &sb);
  seen += business::strtok_safe(nullptr, ",", &sa);
  EXPECT_EQ(seen, "a1b2c");
  EXPECT_EQ(business::strtok_safe(nullptr, ";", &sb), nullptr);
}

TEST_F(HelpToolsTest, WhiteListVerdictWords)
{
  const char* words[] = {"unhandle", "valid", "invalid", "noLicense", "blackList", "disable",
                         "startTimeout", "endTimeout", "segTimeout", "unhandle"};
  for (int code = 0; code <= 9; ++code) {
    EXPECT_STREQ(business::getWhiteResultStr(code), words[code]) << code;
  }
  EXPECT_STREQ(business::getWhiteResultStr(-1), "unhandle");
}

TEST_F(HelpToolsTest, NumbersReadAsVoiceWords)
{
  const std::string T = "\xCA\xAE", H = "\xB0\xD9", K = "\xC7\xA7", W = "\xCD\xF2",
                    WZ = "\xCD\xF2\xC1\xE3", M = "\xB8\xBA";
  struct Case {
    int n;
    std::vector<std::string> words;
  } cases[] = {
      {0, {"0"}},
      {7, {"7"}},
      {10, {"1", T}},
      {15, {"1", T, "5"}},
      {105, {"1", H, "0", "5"}},
      {1005, {"1", K, "0", "5"}},
      {2020, {"2", K, "0", "2", T}},
      {10000, {"1", W}},
      {10001, {"1", W, "0", "1"}},
      {10010, {"1", W, "0", "1", T}},
      {100000, {"1", T, W}},
      {120000, {"1", T, "2", W}},
      {1000000, {"1", H, W}},
      {1001234, {"1", H, WZ, "1", K, "2", H, "3", T, "4"}},
      {1000100, {"1", H, WZ, "1", H}},
      {1010000, {"1", H, "0", "1", W}},
      {10100000, {"1", K, "0", "1", T, W}},
      {20010000, {"2", K, "0", "1", W}},
      {99999999, {"9", K, "9", H, "9", T, "9", W, "9", K, "9", H, "9", T, "9"}},
      {-7, {M, "7"}},
      {-10, {M, "1", T}},
      {123456789, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {INT_MIN, {M, "2", "1", "4", "7", "4", "8", "3", "6", "4", "8"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(business::NumberToVoiceString(c.n), c.words) << c.n;
  }
}

}  // namespace
