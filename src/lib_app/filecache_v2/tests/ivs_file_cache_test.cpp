// The result image cache "0xFF00" between an analyzer-like writer process and
// reader processes, with the geometries the daemons use.  Each role runs in its
// own child process because the cache is a per-process singleton.
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <json/json.h>

#include <memory>

#include "cache/ivs_file_cache.h"
#include "test_support.h"

namespace {

using cache::CivsFileCache;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kSegments{"0xFF0010", "0xFF0011", "0xFF0020", "0xFF0021"};

CivsFileCache* Analyzer() { return CivsFileCache::Instance(false, true, 4, 4096, 32, 20480, 80); }
CivsFileCache* Reader() { return CivsFileCache::Instance(true, false, 100, 1024, 10000, 5120, 10000); }

std::string Image(uint64_t id) {
  std::string s(30000 + id, '\0');
  s[0] = static_cast<char>(0xFF);
  s[1] = static_cast<char>(0xD8);
  for (size_t i = 2; i < s.size(); ++i) s[i] = static_cast<char>((id * 17 + i * 7) & 0xFF);
  return s;
}

cache::_QV_PIC_CACHE_DATA Info(uint64_t id) {
  cache::_QV_PIC_CACHE_DATA info;
  memset(&info, 0, sizeof(info));
  info.reco_id = id;
  info.trigger = 3;
  info.time = 1700000000u + static_cast<uint32_t>(id);
  snprintf(info.plate, sizeof(info.plate), "A%05u", static_cast<unsigned>(id));
  snprintf(info.reco_time, sizeof(info.reco_time), "2023-11-14 22:13:%02u", static_cast<unsigned>(id % 60));
  return info;
}

std::string PathOf(uint64_t id) { return "/tmp/app/html/ivs/20240101120000_R" + std::to_string(id) + "_big.jpg"; }

TEST(filecache_ImageCache, IdsComeFromTheFirstRMarkOfThePath) {
  struct Case {
    const char* path;
    bool ok;
    uint64_t id;
  } cases[] = {
      {"/x/20240101_R123_big.jpg", true, 123},
      {"abc_R77", true, 77},
      {"x_R0012_y", true, 12},
      {"a_R12_R34", true, 12},
      {"abc", false, 0},
      {"abc_R-5_x", false, 0},
      {"abc_R", false, 0},
      {"abc_Rxyz_1", false, 0},
      {"abc_R99999999999999999999_x", false, 0},
      {"/mnt/x_Rec/20240101_R123_big.jpg", false, 0},
  };
  for (const auto& c : cases) {
    uint64_t id = 0;
    EXPECT_EQ(CivsFileCache::IdFromPath(c.path, &id), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(id, c.id) << c.path;
    }
  }
  EXPECT_EQ(CivsFileCache::String2Int64("123abc"), 123);
  EXPECT_EQ(CivsFileCache::String2Int64("-5"), -5);
  EXPECT_EQ(CivsFileCache::String2Int64("abc"), 0);
  EXPECT_EQ(CivsFileCache::String2Int64(""), 0);
}

TEST(filecache_ImageCache, AnalyzerAndReadersInteroperateAcrossProcesses) {
  FCTEST_REQUIRE_PRIVATE_IPC();
  for (const auto& n : kSegments) shmc::RemoveSegment(n);
  fctest::SegmentGuard guard(kSegments);
  struct Flags {
    int early_checked;
    int writer_done;
  };
  auto* flags = fctest::SharedScratch<Flags>();
  ASSERT_NE(flags, nullptr);

  // A reader that starts before the analyzer: uninitialised until the
  // segments exist, then it recovers on its next Instance call.
  pid_t early = fctest::Spawn([&] {
    CivsFileCache* c = Reader();
    if (c == nullptr || c->is_init()) return 1;
    std::string info, data;
    if (c->Read(1, &info, &data) != -408 || c->ReadImage(PathOf(1), &data) != -408) return 2;
    if (c->Delete(1) != -408 || c->HasEnoughCapacity(1, 1)) return 3;
    __atomic_store_n(&flags->early_checked, 1, __ATOMIC_RELEASE);
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!__atomic_load_n(&flags->writer_done, __ATOMIC_ACQUIRE)) {
      if (Clock::now() > deadline) return 4;
      sched_yield();
    }
    if (Reader() != c || !c->is_init()) return 5;
    return c->ReadImage(PathOf(40), &data) == 200 && data == Image(40) ? 0 : 6;
  });

  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!__atomic_load_n(&flags->early_checked, __ATOMIC_ACQUIRE) && Clock::now() < deadline) sched_yield();
  pid_t writer = fctest::Spawn([&] {
    CivsFileCache* c = Analyzer();
    if (c == nullptr || !c->is_init()) return 1;
    // Later calls keep the first call's arguments.
    if (Reader() != c) return 2;
    for (uint64_t id = 1; id <= 60; ++id) {
      auto info = Info(id);
      std::string img = Image(id);
      if (c->Write(id, &info, sizeof(info), img.data(), static_cast<int>(img.size()), true) != 200) return 3;
    }
    // The info map holds 32 entries: 1..28 were evicted, smallest first.
    auto info = Info(61);
    std::string img = Image(61);
    if (c->HasEnoughCapacity(sizeof(info), static_cast<int>(img.size()))) return 4;
    if (c->Write(61, &info, sizeof(info), img.data(), static_cast<int>(img.size()), false) != -603) return 5;
    std::string huge(2 * 1024 * 1024, 'x');  // larger than the whole data map
    if (c->Write(62, &info, sizeof(info), huge.data(), static_cast<int>(huge.size()), true) != -603) return 6;
    if (c->Delete(60) != 200) return 7;
    // Writing an id that exists replaces both values.
    auto info59 = Info(59);
    info59.trigger = 65;
    if (c->Write(59, &info59, sizeof(info59), "replaced", 8, false) != 200) return 8;
    __atomic_store_n(&flags->writer_done, 1, __ATOMIC_RELEASE);
    return 0;
  });
  ASSERT_EQ(fctest::Wait(writer), 0);

  // `ipcs -m` lists the documented keys, owner-only.
  FILE* p = popen("ipcs -m", "r");
  ASSERT_NE(p, nullptr);
  std::string listing;
  char line[512];
  while (fgets(line, sizeof(line), p) != nullptr) listing += line;
  pclose(p);
  for (const char* key : {"0x00ff0010", "0x00ff0011", "0x00ff0020", "0x00ff0021"}) {
    size_t at = listing.find(key);
    ASSERT_NE(at, std::string::npos) << key << "\n" << listing;
    std::string row = listing.substr(at, listing.find('\n', at) - at);
    EXPECT_NE(row.find(" 600 "), std::string::npos) << row;
  }

  // An independent reader finds the analyzer's geometry and the same values.
  for (const char* map : {"0xFF001", "0xFF002"}) {
    std::string cmd = std::string("/usr/bin/python3 " FILECACHE_LAYOUT_READER " - - ") + map + " 2>&1";
    FILE* py = popen(cmd.c_str(), "r");
    ASSERT_NE(py, nullptr);
    std::string text;
    size_t n;
    while ((n = fread(line, 1, sizeof(line), py)) > 0) text.append(line, n);
    ASSERT_EQ(pclose(py), 0) << text;
    Json::Value out;
    std::string err;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> jr(b.newCharReader());
    ASSERT_TRUE(jr->parse(text.data(), text.data() + text.size(), &out, &err)) << err;
    const Json::Value& m = out["map"];
    EXPECT_EQ(m["nodes"].asUInt(), 92u);
    bool info = std::string(map) == "0xFF001";
    EXPECT_EQ(m["block_size"].asUInt(), info ? 4104u : 20488u);
    EXPECT_EQ(m["blocks"].asUInt(), info ? 33u : 81u);
    EXPECT_EQ(m["entries"].size(), 31u);  // ids 29..59
    const std::string v30 = m["entries"]["30"].asString();
    if (info) {
      auto rec = Info(30);
      EXPECT_EQ(v30.size(), 2 * sizeof(rec));
      EXPECT_EQ(v30.substr(0, 16), "1e00000000000000") << "reco_id 30, little-endian";
    } else {
      EXPECT_EQ(v30.size(), 2 * Image(30).size());
      EXPECT_EQ(v30.substr(0, 4), "ffd8");
    }
  }

  auto reader = [&] {
    CivsFileCache* c = Reader();
    if (c == nullptr || !c->is_init()) return 1;
    for (uint64_t id = 1; id <= 62; ++id) {
      std::string info, data;
      int rc = c->Read(id, &info, &data);
      bool present = id >= 29 && id <= 59;
      if (rc != (present ? 200 : -602)) {
        fprintf(stderr, "id %llu: %d\n", static_cast<unsigned long long>(id), rc);
        return 2;
      }
      if (!present) continue;
      cache::_QV_PIC_CACHE_DATA got;
      if (info.size() != sizeof(got)) return 3;
      memcpy(&got, info.data(), sizeof(got));
      if (got.reco_id != id || std::string(got.plate) != Info(id).plate) return 4;
      if (id == 59) {
        if (data != "replaced" || got.trigger != 65) return 5;
      } else if (data != Image(id)) {
        return 6;
      }
      std::string by_path;
      if (c->ReadImage(PathOf(id), &by_path) != 200 || by_path != data) return 7;
    }
    std::string data;
    if (c->ReadImage("abc", &data) != -405 || c->ReadImage("abc_R-5_x", &data) != -405) return 8;
    if (c->ReadImage("/x/20240101_R99999_big.jpg", &data) != -602) return 9;
    qves::SharedBuffer shared;
    if (c->ReadImage(PathOf(30), &shared) != 200 || shared.ToString() != Image(30)) return 10;
    // A reader never writes into the store.
    auto info = Info(70);
    if (c->Write(70, &info, sizeof(info), "x", 1, true) != -603) return 11;
    return 0;
  };
  pid_t r1 = fctest::Spawn(reader);
  pid_t r2 = fctest::Spawn(reader);
  EXPECT_EQ(fctest::Wait(r1), 0);
  EXPECT_EQ(fctest::Wait(r2), 0);
  EXPECT_EQ(fctest::Wait(early), 0);
  munmap(flags, sizeof(Flags));
}

TEST(filecache_ImageCache, AnalyzerStartClearsTheStore) {
  FCTEST_REQUIRE_PRIVATE_IPC();
  for (const auto& n : kSegments) shmc::RemoveSegment(n);
  fctest::SegmentGuard guard(kSegments);
  auto write_one = [] {
    CivsFileCache* c = Analyzer();
    auto info = Info(5);
    std::string img = Image(5);
    return c->Write(5, &info, sizeof(info), img.data(), static_cast<int>(img.size()), true) == 200 ? 0 : 1;
  };
  ASSERT_EQ(fctest::Wait(fctest::Spawn(write_one)), 0);
  // A restarted analyzer starts empty.
  ASSERT_EQ(fctest::Wait(fctest::Spawn([] {
              std::string data;
              return Analyzer()->Read(5, nullptr, &data) == -602 ? 0 : 1;
            })),
            0);
}

}  // namespace
