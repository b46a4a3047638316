// The other ends of the store protocol: the Python client and kvctl, against a real server.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "kvdb_test_support.h"

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// Runs a shell command line built from fixed parts; returns its exit status, stdout in `out`.
int RunCommand(const std::string& cmd, std::string* out) {
  out->clear();
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out->append(buf, n);
  int st = ::pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class KvdbToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }
  cache::KvdbClient::Ptr Client(const std::string& store) {
    return cache::KvdbClient::CreateKvdbNetClient(store, server_.address());
  }

  kvdbtest::TempDir tmp_;
  kvdbtest::StoreServer server_{tmp_.path()};
};

const char kPythonScript[] = R"PY(
import sys
import kvdb

port = int(sys.argv[1])
c = kvdb.KvdbClient("usr_data_kvdb", "127.0.0.1", port, timeout=5)
got = c.get("tcp_authinfo")
assert got == b'{"user":"admin","level":3}', got
c.set("from_py", b"\x00\x01bin\xff")
c.set("py_json", '{"a":1}')
assert c.get("absent") is None
assert c.delete("absent") is False
assert c.delete("py_json") is True
c.set("py_json", '{"a":2}')
print("keys=" + ",".join(c.keys()))

cases = [
    ("nosuch", "a", b"1", kvdb.UNKNOWN_STORE),
    ("kvdb", "../escape", b"1", kvdb.BAD_KEY),
    ("kvdb", "", b"1", kvdb.BAD_KEY),
    ("kvdb", "two\nlines", b"1", kvdb.BAD_KEY),
    ("kvdb", "tab\there", b"1", kvdb.BAD_KEY),
    ("kvdb", "big", b"x" * (1024 * 1024 + 1), kvdb.TOO_LARGE),
]
for store, key, value, status in cases:
    k = kvdb.KvdbClient(store, "127.0.0.1", port)
    try:
        k.set(key, value)
    except kvdb.KvdbError as e:
        assert e.status == status, (key, e.status, status)
    else:
        raise AssertionError("accepted %r" % key)
    # the same connection goes on serving
    k.store = b"kvdb"
    k.set("after_refusal", "1")
print("OK")
)PY";

TEST_F(KvdbToolsTest, PythonClientInteroperates) {
  const std::string here = std::filesystem::path(__FILE__).parent_path().string();
  const std::string py_dir = EnvOr("BASEPLAT_PY", here + "/../python");
  auto c = Client("usr_data_kvdb");
  ASSERT_TRUE(c->Set("tcp_authinfo", std::string("{\"user\":\"admin\",\"level\":3}")));

  const std::string script = tmp_.path() + "/interop.py";
  {
    std::ofstream f(script);
    f << kPythonScript;
  }
  std::string out;
  int st = RunCommand("PYTHONPATH='" + py_dir + "' /usr/bin/python3 '" + script + "' " +
                   std::to_string(server_.port()) + " 2>&1",
               &out);
  ASSERT_EQ(st, 0) << out;
  EXPECT_NE(out.find("keys=from_py,py_json,tcp_authinfo\n"), std::string::npos) << out;
  EXPECT_NE(out.find("OK"), std::string::npos) << out;

  std::string v;
  ASSERT_TRUE(c->Get("from_py", v));
  EXPECT_EQ(v, std::string("\x00\x01" "bin\xff", 6));
  ASSERT_TRUE(c->Get("py_json", v));
  EXPECT_EQ(v, "{\"a\":2}");
  auto kv = Client("kvdb");
  ASSERT_TRUE(kv->Get("after_refusal", v));
  std::vector<std::string> keys;
  ASSERT_TRUE(kv->ListKeys(keys));
  EXPECT_EQ(keys, std::vector<std::string>{"after_refusal"});
}

TEST_F(KvdbToolsTest, KvctlGetsSetsListsAndDeletes) {
  const std::string tools = EnvOr("BASEPLAT_TOOLS", "");
  ASSERT_FALSE(tools.empty()) << "BASEPLAT_TOOLS names the folder of the built tools";
  const std::string kvctl = tools + "/kvctl";
  ASSERT_TRUE(kvdbtest::Exists(kvctl)) << kvctl << " not built";
  const std::string base = "'" + kvctl + "' --addr " + server_.address().ToString();
  std::string out;

  struct Step {
    std::string args;
    int status;
    std::string out;  // exact stdout, or "*" for any
  };
  const Step steps[] = {
      {"--store skvdb set dev_name cam-7", 0, ""},
      {"--store skvdb get dev_name", 0, "cam-7"},
      {"--store skvdb set net_port - < '" + tmp_.path() + "/stdin.json'", 0, ""},
      {"--store skvdb get net_port", 0, "{\"http\":80}\n"},
      {"--store skvdb list", 0, "dev_name\nnet_port\n"},
      {"--store skvdb delete dev_name", 0, ""},
      {"--store skvdb get dev_name 2>/dev/null", 1, ""},
      {"--store skvdb delete dev_name 2>/dev/null", 1, ""},
      {"list", 0, ""},  // default store kvdb, empty
      {"--store nosuch get a 2>&1", 1, "*"},
      {"--store skvdb set '../x' v 2>/dev/null", 1, ""},
      {"2>&1", 2, "*"},
      {"frobnicate 2>&1", 2, "*"},
      {"get 2>&1", 2, "*"},
      {"--timeout zero list 2>&1", 2, "*"},
  };
  {
    std::ofstream f(tmp_.path() + "/stdin.json");
    f << "{\"http\":80}\n";
  }
  for (const Step& s : steps) {
    SCOPED_TRACE(s.args);
    EXPECT_EQ(RunCommand(base + " " + s.args, &out), s.status) << out;
    if (s.out != "*") {
      EXPECT_EQ(out, s.out);
    }
  }
  EXPECT_NE((RunCommand(base + " --store nosuch get a 2>&1", &out), out).find("unknown store"), std::string::npos)
      << out;
  EXPECT_NE((RunCommand(base + " 2>&1", &out), out).find("usage: kvctl"), std::string::npos) << out;
  // A refused key is named on one line, escaped.
  EXPECT_EQ(RunCommand(base + " set \"$(printf 'two\\nlines')\" v 2>&1", &out), 1);
  EXPECT_NE(out.find("kvctl: set \"two\\x0alines\": bad key"), std::string::npos) << out;

  // What kvctl wrote is what the library reads.
  std::string v;
  ASSERT_TRUE(Client("skvdb")->Get("net_port", v));
  EXPECT_EQ(v, "{\"http\":80}\n");
}

}  // namespace
