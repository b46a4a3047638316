// kvctl: reads and writes the configuration store of a running camera.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "cache/kvdb.h"

namespace {

const char kUsage[] =
    "usage: kvctl [--addr HOST:PORT] [--store NAME] [--timeout MS] COMMAND ...\n"
    "  get KEY          print the value of KEY (raw bytes, no newline added)\n"
    "  set KEY VALUE    store VALUE under KEY; VALUE \"-\" reads the value from standard input\n"
    "  delete KEY       remove KEY\n"
    "  list             print the keys of the store, one a line\n"
    "options:\n"
    "  --addr     server address, default 127.0.0.1:6102\n"
    "  --store    store name (kvdb, skvdb, usr_data_kvdb), default kvdb\n"
    "  --timeout  answer time-out in milliseconds, default 3000\n"
    "exit status: 0 done, 1 refused or failed (a missing key included), 2 bad command line\n";

// A key as given, fit for one line of output: bytes outside printable ASCII, '\\' and '"' as \xHH.
std::string Shown(const std::string& key) {
  std::string out;
  for (char c : key) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f && c != '\\' && c != '"') {
      out += c;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\x%02x", u);
      out += buf;
    }
  }
  return "\"" + out + "\"";
}

int Usage(const char* why) {
  if (why) std::fprintf(stderr, "kvctl: %s\n", why);
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string addr = "127.0.0.1:" + std::to_string(cache::kKvdbDefaultPort);
  std::string store = "kvdb";
  int timeout_ms = 3000;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--addr" || a == "--store" || a == "--timeout") {
      if (i + 1 >= argc) return Usage((a + " needs a value").c_str());
      std::string v = argv[++i];
      if (a == "--addr") {
        addr = v;
      } else if (a == "--store") {
        store = v;
      } else {
        try {
          timeout_ms = std::stoi(v);
        } catch (...) {
          return Usage("bad --timeout");
        }
        if (timeout_ms <= 0) return Usage("bad --timeout");
      }
      continue;
    }
    args.push_back(a);
  }
  if (args.empty()) return Usage("no command");

  qves::SocketAddress address;
  if (!address.FromString(addr) || address.port() == 0) return Usage("bad --addr");
  cache::KvdbClient::Ptr client = cache::KvdbClient::CreateKvdbNetClient(store, address);
  if (!client) return Usage("bad --store");
  client->SetTimeout(timeout_ms);

  const std::string& cmd = args[0];
  auto need = [&](size_t n) { return args.size() == n; };
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "kvctl: %s: %s\n", what.c_str(), client->LastError().c_str());
    return 1;
  };

  if (cmd == "get") {
    if (!need(2)) return Usage("get takes KEY");
    std::string value;
    if (!client->Get(args[1], value)) return fail("get " + Shown(args[1]));
    std::fwrite(value.data(), 1, value.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (cmd == "set") {
    if (!need(3)) return Usage("set takes KEY VALUE");
    std::string value = args[2];
    if (value == "-") {
      value.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    if (!client->Set(args[1], value)) return fail("set " + Shown(args[1]));
    return 0;
  }
  if (cmd == "delete") {
    if (!need(2)) return Usage("delete takes KEY");
    if (!client->DeleteKey(args[1])) return fail("delete " + Shown(args[1]));
    return 0;
  }
  if (cmd == "list") {
    if (!need(1)) return Usage("list takes no argument");
    std::vector<std::string> keys;
    if (!client->ListKeys(keys)) return fail("list");
    for (const std::string& k : keys) std::printf("%s\n", k.c_str());
    return 0;
  }
  return Usage(("unknown command " + cmd).c_str());
}
