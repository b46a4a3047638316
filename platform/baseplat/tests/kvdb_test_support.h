// Helpers of the store tests: a temporary root, a server on a free loopback port, raw frames.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "baseplat_testing/log_capture.h"
#include "baseplat_testing/store_server.h"
#include "baseplat_testing/temp_dir.h"
#include "cache/kvdb.h"

namespace kvdbtest {

using baseplat_testing::StoreServer;
using baseplat_testing::TempDir;

// A scratch folder in memory (/dev/shm) where the system has one, else under the temporary
// folder: for tests that make and remove thousands of files, where a disk only adds time.
class MemTempDir {
 public:
  MemTempDir() {
    std::error_code ec;
    std::string base = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                           ? "/dev/shm"
                           : std::filesystem::temp_directory_path(ec).string();
    std::string pattern = base + "/" + program_invocation_short_name + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) path_ = buf.data();
  }
  ~MemTempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  MemTempDir(const MemTempDir&) = delete;
  MemTempDir& operator=(const MemTempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline bool ReadWholeFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

inline bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// A plain socket speaking the frames by hand.
class RawConn {
 public:
  explicit RawConn(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConn() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  bool Send(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }

  // A request frame; `value_len` other than -1 overrides the length field.
  static std::string Frame(uint8_t op, const std::string& store, const std::string& key,
                           const std::string& value, uint32_t seq = 7, int64_t value_len = -1,
                           uint16_t magic = 0x4B56) {
    uint32_t vlen = value_len < 0 ? static_cast<uint32_t>(value.size()) : static_cast<uint32_t>(value_len);
    std::string f(16, '\0');
    f[0] = static_cast<char>(magic >> 8);
    f[1] = static_cast<char>(magic);
    f[2] = 1;
    f[3] = static_cast<char>(op);
    for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<char>(seq >> (24 - 8 * i));
    f[8] = static_cast<char>(store.size());
    f[10] = static_cast<char>(key.size() >> 8);
    f[11] = static_cast<char>(key.size());
    for (int i = 0; i < 4; ++i) f[12 + i] = static_cast<char>(vlen >> (24 - 8 * i));
    return f + store + key + value;
  }

  // Reads exactly n bytes; false on close, error or after `ms`.
  bool ReadN(size_t n, std::string* out, int ms = 5000) {
    out->clear();
    while (out->size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) return false;
      char buf[65536];
      ssize_t r = ::recv(fd_, buf, std::min(sizeof(buf), n - out->size()), 0);
      if (r <= 0) return false;
      out->append(buf, static_cast<size_t>(r));
    }
    return true;
  }

  // One answer: status and payload, checking its sequence number. False when none came.
  bool ReadAnswer(int* status, std::string* payload, uint32_t seq = 7) {
    std::string h;
    if (!ReadN(16, &h)) return false;
    const uint8_t* u = reinterpret_cast<const uint8_t*>(h.data());
    uint32_t got_seq = (uint32_t(u[4]) << 24) | (uint32_t(u[5]) << 16) | (uint32_t(u[6]) << 8) | u[7];
    if (u[0] != 0x4B || u[1] != 0x56 || !(u[3] & 0x80) || got_seq != seq) return false;
    *status = u[8];
    uint32_t len = (uint32_t(u[12]) << 24) | (uint32_t(u[13]) << 16) | (uint32_t(u[14]) << 8) | u[15];
    return ReadN(len, payload);
  }

  // True when the server closed the connection (within `ms`).
  bool ClosedByPeer(int ms = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, 0) <= 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace kvdbtest
