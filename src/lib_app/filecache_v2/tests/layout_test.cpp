// An independent reader (Python's ctypes and struct, see shm_layout_reader.py)
// must find in the segments exactly what the containers wrote.
#include <json/json.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "shmc/shm_hash_map.h"
#include "shmc/shm_queue.h"
#include "shmc/shm_sync_buf.h"
#include "test_support.h"

namespace {

std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string Bytes(uint64_t tag, size_t len) {
  std::string s(len, '\0');
  for (size_t i = 0; i < len; ++i) s[i] = static_cast<char>((tag * 53 + i * 11) & 0xFF);
  return s;
}

bool RunReader(const std::string& args, Json::Value* out, std::string* err) {
  std::string cmd = "/usr/bin/python3 " FILECACHE_LAYOUT_READER " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) text.append(buf, n);
  int status = pclose(p);
  *err = text;
  if (status != 0) return false;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  return r->parse(text.data(), text.data() + text.size(), out, err);
}

TEST(filecache_Layout, PythonReaderAgreesByteForByte) {
  const std::string ring_name = fctest::TestKey(40);
  const std::string queue_name = fctest::TestKey(41);
  const std::string base = fctest::TestBase(6);
  fctest::SegmentGuard guard({ring_name, queue_name, base + "0", base + "1"});
  for (const auto& n : {ring_name, queue_name, base + "0", base + "1"}) shmc::RemoveSegment(n);

  // Ring: enough varied records to wrap a few times.
  shmc::ShmSyncBuf ring;
  ASSERT_TRUE(ring.InitForWrite(ring_name, 21504));
  struct Rec {
    uint64_t seq;
    uint32_t sec, usec;
    std::string data;
  };
  std::vector<Rec> pushed;
  // Varied sizes first, then until the newest record's payload wraps around
  // the end of the data area.
  bool wrapped = false;
  for (uint32_t i = 0; i < 200 && !wrapped; ++i) {
    Rec r{ring.next_seq(), 1700000000u + i, i * 1000, Bytes(i, i < 60 ? (i * 373) % 2500 : 2000)};
    shmc::SyncStamp ts;
    ts.sec = r.sec;
    ts.usec = r.usec;
    uint64_t at = ring.write_iter().pos;
    ASSERT_TRUE(ring.Push(r.data.data(), r.data.size(), ts));
    pushed.push_back(r);
    wrapped = i >= 60 && at + 24 + r.data.size() > ring.data_size();
  }
  ASSERT_TRUE(wrapped);

  // Queue: some records read, some pending across a wrap node.
  shmc::ShmQueue queue, queue_reader;
  ASSERT_TRUE(queue.InitForWrite(queue_name, 2048));
  ASSERT_TRUE(queue_reader.InitForRead(queue_name));
  std::vector<std::string> pending;
  char sink[2048];
  for (uint32_t i = 0; i < 12; ++i) {
    std::string rec = Bytes(100 + i, 150 + i * 10);
    ASSERT_TRUE(queue.Push(rec.data(), rec.size()));
    pending.push_back(rec);
    if (pending.size() > 3) {
      ASSERT_EQ(queue_reader.Pop(sink, sizeof(sink)), static_cast<int>(pending.front().size()));
      pending.erase(pending.begin());
    }
  }

  // Hash map: values of one and of several blocks, one replaced, one erased.
  shmc::ShmHashMap map;
  ASSERT_TRUE(map.InitForWrite(base, 4, 256, 64));
  std::map<std::string, std::string> entries;
  for (uint64_t k : {1ull, 38ull, 75ull, 0x123456789ull, 99ull}) {
    std::string v = Bytes(k, 40 + (k % 7) * 200);
    ASSERT_TRUE(map.Insert(k, v.data(), v.size()));
    entries[std::to_string(k)] = Hex(v);
  }
  ASSERT_TRUE(map.Replace(38, "short", 5));
  entries["38"] = Hex("short");
  ASSERT_TRUE(map.Erase(99));
  entries.erase("99");

  Json::Value out;
  std::string err;
  ASSERT_TRUE(RunReader(ring_name + " " + queue_name + " " + base, &out, &err)) << err;

  const Json::Value& jr = out["ring"];
  EXPECT_EQ(jr["perms"].asInt(), 0600);
  EXPECT_EQ(jr["data_size"].asUInt64(), 21504u);
  EXPECT_EQ(jr["index_num"].asUInt64(), 672u);
  EXPECT_EQ(jr["next_seq"].asUInt64(), ring.next_seq());
  const Json::Value& recs = jr["records"];
  ASSERT_GT(recs.size(), 1u);
  // The reader sees exactly the newest records, in order.
  size_t offset = pushed.size() - recs.size();
  for (Json::ArrayIndex i = 0; i < recs.size(); ++i) {
    const Rec& r = pushed[offset + i];
    EXPECT_EQ(recs[i]["seq"].asUInt64(), r.seq);
    EXPECT_EQ(recs[i]["sec"].asUInt(), r.sec);
    EXPECT_EQ(recs[i]["usec"].asUInt(), r.usec);
    EXPECT_EQ(recs[i]["data"].asString(), Hex(r.data)) << i;
  }

  const Json::Value& jq = out["queue"];
  EXPECT_EQ(jq["perms"].asInt(), 0600);
  ASSERT_EQ(jq["records"].size(), pending.size());
  for (Json::ArrayIndex i = 0; i < pending.size(); ++i) EXPECT_EQ(jq["records"][i].asString(), Hex(pending[i]));

  const Json::Value& jm = out["map"];
  EXPECT_EQ(jm["perms"][0].asInt(), 0600);
  EXPECT_EQ(jm["perms"][1].asInt(), 0600);
  EXPECT_EQ(jm["nodes"].asUInt(), 92u);
  EXPECT_EQ(jm["block_size"].asUInt(), 264u);
  EXPECT_EQ(jm["blocks"].asUInt(), 65u);
  std::map<std::string, std::string> seen;
  for (const auto& k : jm["entries"].getMemberNames()) seen[k] = jm["entries"][k].asString();
  EXPECT_EQ(seen, entries);
}

}  // namespace
