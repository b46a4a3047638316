#include "log_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "qves/xfile.h"

namespace qves {
namespace logstore {

namespace {

const char kFileName[] = "system.log";
const char kLockName[] = ".system.log.lock";
const char kHeaderFormat[] = "#baseplat-log base=%020" PRIu64 "\n";
const size_t kMinCap = 4096;
const uint64_t kRetryMs = 5000;

uint64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Copies a short field, turning separators into blanks.
size_t PutField(char* out, size_t cap, const char* s) {
  size_t n = 0;
  if (s == nullptr) return 0;
  for (; *s && n < cap && n < 128; ++s) {
    const char c = *s;
    out[n++] = (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
  }
  return n;
}

// Length of the longest prefix of [s, s+len) that does not end inside a UTF-8 character.
size_t Utf8Cut(const char* s, size_t len) {
  size_t i = len;
  size_t back = 0;
  while (i > 0 && back < 4 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) {
    --i;
    ++back;
  }
  if (i == 0) return len;
  const unsigned char lead = static_cast<unsigned char>(s[i - 1]);
  size_t need = 0;
  if (lead >= 0xF0) need = 3;
  else if (lead >= 0xE0) need = 2;
  else if (lead >= 0xC0) need = 1;
  else return len;  // ASCII or a stray byte before the continuation bytes
  return back >= need ? len : i - 1;
}

bool ReadHeader(int fd, uint64_t* base, size_t* header_len) {
  char buf[64];
  const ssize_t n = pread(fd, buf, sizeof(buf) - 1, 0);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char* nl = static_cast<const char*>(std::memchr(buf, '\n', static_cast<size_t>(n)));
  uint64_t b = 0;
  if (nl == nullptr || std::sscanf(buf, "#baseplat-log base=%" SCNu64, &b) != 1) return false;
  *base = b;
  *header_len = static_cast<size_t>(nl - buf) + 1;
  return true;
}

// Calls fn for the records of one file from `from_id` on. False when fn asked to stop.
bool ScanFile(int fd, uint64_t from_id, const std::function<bool(const Record&)>& fn) {
  uint64_t base = 0;
  size_t header_len = 0;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !ReadHeader(fd, &base, &header_len)) return true;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (from_id >= base + size) return true;
  uint64_t off = header_len;
  bool skip_partial = false;
  if (from_id > base + header_len) {
    off = from_id - base;
    char prev = 0;
    if (pread(fd, &prev, 1, static_cast<off_t>(off - 1)) == 1 && prev != '\n') skip_partial = true;
  }
  std::string buf;
  char chunk[65536];
  Record rec;
  for (;;) {
    const ssize_t n = pread(fd, chunk, sizeof(chunk), static_cast<off_t>(off + buf.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a torn line at the end stays unread
    buf.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (;;) {
      const size_t nl = buf.find('\n', start);
      if (nl == std::string::npos) break;
      if (skip_partial) {
        skip_partial = false;
      } else if (ParseRecord(buf.data() + start, nl - start, &rec)) {
        rec.id = base + off + start;
        if (!fn(rec)) return false;
      }
      start = nl + 1;
    }
    buf.erase(0, start);
    off += start;
  }
  return true;
}

// True when the file does not end with a line end and nothing is being appended to it.
bool EndsTorn(int fd) {
  struct stat st;
  char last = '\n';
  if (fstat(fd, &st) != 0 || st.st_size == 0 || pread(fd, &last, 1, st.st_size - 1) != 1 ||
      last == '\n') {
    return false;
  }
  const off_t size = st.st_size;
  struct timespec pause = {0, 5 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  return fstat(fd, &st) == 0 && st.st_size == size && pread(fd, &last, 1, size - 1) == 1 &&
         last != '\n';
}

}  // namespace

size_t FormatRecord(char* out, size_t cap, int64_t sec, int32_t usec, int type, int level,
                    int pid, const char* program, const char* module, const char* file, int line,
                    const char* function, const char* text, size_t text_len) {
  if (cap < 256) return 0;
  int n = std::snprintf(out, cap, "%" PRId64 ".%06d\t%d\t%d\t%d\t", sec, usec, type, level, pid);
  size_t o = static_cast<size_t>(n);
  const size_t field_cap = 128;
  o += PutField(out + o, field_cap, program);
  out[o++] = '\t';
  o += PutField(out + o, field_cap, module);
  out[o++] = '\t';
  o += PutField(out + o, field_cap, file);
  o += static_cast<size_t>(std::snprintf(out + o, cap - o, "\t%d\t", line));
  o += PutField(out + o, field_cap, function);
  out[o++] = '\t';
  // The text, escaped, as much as fits before the final "\n".
  const size_t limit = cap - 1;
  const size_t text_start = o;
  for (size_t i = 0; i < text_len; ++i) {
    const char c = text[i];
    const char* esc = nullptr;
    switch (c) {
      case '\\': esc = "\\\\"; break;
      case '\n': esc = "\\n"; break;
      case '\t': esc = "\\t"; break;
      case '\r': esc = "\\r"; break;
      default: break;
    }
    const size_t need = esc ? 2 : 1;
    if (o + need > limit) {
      // Never leave half a UTF-8 character at the cut.
      o = text_start + Utf8Cut(out + text_start, o - text_start);
      break;
    }
    if (esc) {
      out[o++] = esc[0];
      out[o++] = esc[1];
    } else {
      out[o++] = c;
    }
  }
  out[o++] = '\n';
  return o;
}

bool ParseRecord(const char* line, size_t len, Record* rec) {
  const char* fields[10];
  size_t lens[10];
  size_t f = 0;
  size_t start = 0;
  for (size_t i = 0; i <= len && f < 10; ++i) {
    if (i == len || (line[i] == '\t' && f < 9)) {
      fields[f] = line + start;
      lens[f] = i - start;
      ++f;
      start = i + 1;
    }
  }
  if (f != 10 || len == 0 || line[0] == '#') return false;
  auto to_int = [](const char* s, size_t n, long long* v) {
    if (n == 0 || n > 24) return false;
    char tmp[32];
    std::memcpy(tmp, s, n);
    tmp[n] = '\0';
    char* end = nullptr;
    *v = std::strtoll(tmp, &end, 10);
    return end == tmp + n;
  };
  // Time "<sec>.<usec>".
  const char* dot = static_cast<const char*>(std::memchr(fields[0], '.', lens[0]));
  long long sec = 0, usec = 0, type = 0, level = 0, pid = 0, lno = 0;
  if (dot == nullptr || !to_int(fields[0], static_cast<size_t>(dot - fields[0]), &sec) ||
      !to_int(dot + 1, lens[0] - static_cast<size_t>(dot - fields[0]) - 1, &usec) ||
      !to_int(fields[1], lens[1], &type) || !to_int(fields[2], lens[2], &level) ||
      !to_int(fields[3], lens[3], &pid) || !to_int(fields[7], lens[7], &lno)) {
    return false;
  }
  rec->sec = sec;
  rec->usec = static_cast<int32_t>(usec);
  rec->type = static_cast<int>(type);
  rec->level = static_cast<int>(level);
  rec->pid = static_cast<int>(pid);
  rec->program.assign(fields[4], lens[4]);
  rec->module.assign(fields[5], lens[5]);
  rec->file.assign(fields[6], lens[6]);
  rec->line = static_cast<int>(lno);
  rec->function.assign(fields[8], lens[8]);
  rec->text.clear();
  const char* t = fields[9];
  for (size_t i = 0; i < lens[9]; ++i) {
    if (t[i] == '\\' && i + 1 < lens[9]) {
      const char e = t[++i];
      rec->text.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
    } else {
      rec->text.push_back(t[i]);
    }
  }
  return true;
}

Store::Store() : dir_("/mnt/log"), max_bytes_(1u << 20) {}

void Store::Configure(const std::string& dir, size_t max_bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!dir.empty()) dir_ = dir;
  if (max_bytes > 0) max_bytes_ = max_bytes < kMinCap ? kMinCap : max_bytes;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  retry_at_ms_ = 0;
}

std::string Store::dir() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dir_;
}

size_t Store::max_bytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return max_bytes_;
}

std::string Store::path() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dir_ + "/" + kFileName;
}

int Store::LockFolder(int how) const {
  const std::string lock_path = dir_ + "/" + kLockName;
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  while (flock(fd, how) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

bool Store::CreateFileLocked(uint64_t base) {
  const std::string path = dir_ + "/" + kFileName;
  const std::string tmp = path + ".new";
  ::unlink(tmp.c_str());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  char header[64];
  const int n = std::snprintf(header, sizeof(header), kHeaderFormat, base);
  const bool ok = ::write(fd, header, static_cast<size_t>(n)) == n;
  ::close(fd);
  // link() never replaces an existing file, so a racing creator cannot clobber records.
  const bool linked = ok && ::link(tmp.c_str(), path.c_str()) == 0;
  ::unlink(tmp.c_str());
  return linked;
}

void Store::RotateLocked() {
  const std::string path = dir_ + "/" + kFileName;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) < max_bytes_) return;
  uint64_t base = 0;
  size_t header_len = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (!ReadHeader(fd, &base, &header_len)) base = 0;
    ::close(fd);
  }
  const uint64_t next = base + static_cast<uint64_t>(st.st_size) + max_bytes_;
  const std::string old = path + ".1";
  if (std::rename(path.c_str(), old.c_str()) != 0) return;
  CreateFileLocked(next);
}

bool Store::OpenLocked() {
  const std::string path = dir_ + "/" + kFileName;
  if (!XFileUtil::make_dir_r(dir_)) {
    retry_at_ms_ = NowMs() + kRetryMs;
    return false;
  }
  fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd_ < 0 && errno == ENOENT) {
    const int lk = LockFolder(LOCK_EX);
    if (lk >= 0) {
      if (::access(path.c_str(), F_OK) != 0) {
        // Continue the ids after the rotated file when there is one.
        uint64_t base = 0;
        size_t header_len = 0;
        struct stat st;
        const std::string old = path + ".1";
        const int ofd = ::open(old.c_str(), O_RDONLY | O_CLOEXEC);
        if (ofd >= 0) {
          if (fstat(ofd, &st) == 0 && ReadHeader(ofd, &base, &header_len)) {
            base += static_cast<uint64_t>(st.st_size) + max_bytes_;
          } else {
            base = 0;
          }
          ::close(ofd);
        }
        CreateFileLocked(base);
      }
      ::close(lk);
    }
    fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  }
  if (fd_ < 0) {
    retry_at_ms_ = NowMs() + kRetryMs;
    return false;
  }
  // A line torn by a crash or a full disk is ended so that the next record starts cleanly.
  // Another process's append can be caught half copied, so the end must stay the same for a
  // moment before it counts as torn.
  if (EndsTorn(fd_) && ::write(fd_, "\n", 1) != 1) {
    ::close(fd_);
    fd_ = -1;
    retry_at_ms_ = NowMs() + kRetryMs;
    return false;
  }
  since_check_ = 0;
  last_check_ms_ = NowMs();
  return true;
}

void Store::CheckRotationLocked() {
  since_check_ = 0;
  last_check_ms_ = NowMs();
  const std::string path = dir_ + "/" + kFileName;
  struct stat fst, pst;
  if (fstat(fd_, &fst) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  if (::stat(path.c_str(), &pst) != 0 || pst.st_ino != fst.st_ino || pst.st_dev != fst.st_dev) {
    // Another process rotated (or someone removed) the file: follow it.
    ::close(fd_);
    fd_ = -1;
    OpenLocked();
    return;
  }
  if (static_cast<size_t>(fst.st_size) < max_bytes_) return;
  const int lk = LockFolder(LOCK_EX);
  if (lk < 0) return;
  RotateLocked();
  ::close(lk);
  ::close(fd_);
  fd_ = -1;
  OpenLocked();
}

bool Store::Append(const char* line, size_t len) {
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ < 0) {
    if (retry_at_ms_ != 0 && NowMs() < retry_at_ms_) return false;
    if (!OpenLocked()) return false;
  }
  ssize_t n;
  do {
    n = ::write(fd_, line, len);
  } while (n < 0 && errno == EINTR);
  if (n < 0 || static_cast<size_t>(n) < len) {
    // Disk full or failing: end a partial line, then pause before trying again.
    if (n > 0 && ::write(fd_, "\n", 1) != 1) {
    }
    ::close(fd_);
    fd_ = -1;
    retry_at_ms_ = NowMs() + kRetryMs;
    return false;
  }
  since_check_ += len;
  if (since_check_ >= max_bytes_ / 32 || NowMs() - last_check_ms_ >= 1000) CheckRotationLocked();
  return true;
}

bool Store::Open() {
  std::lock_guard<std::mutex> lock(mu_);
  return fd_ >= 0 || OpenLocked();
}

void Store::Sync() {
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ >= 0) fdatasync(fd_);
}

void Store::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Store::Scan(uint64_t from_id, const std::function<bool(const Record&)>& fn) const {
  std::string path;
  int fds[2] = {-1, -1};
  {
    std::lock_guard<std::mutex> lock(mu_);
    path = dir_ + "/" + kFileName;
    // Open both files under the shared folder lock so that no rotation falls between them.
    const int lk = LockFolder(LOCK_SH);
    fds[0] = ::open((path + ".1").c_str(), O_RDONLY | O_CLOEXEC);
    fds[1] = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (lk >= 0) ::close(lk);
  }
  for (int fd : fds) {
    if (fd >= 0 && !ScanFile(fd, from_id, fn)) break;
  }
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace logstore
}  // namespace qves
