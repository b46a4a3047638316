#include "qves/xfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qves {

XFile::~XFile() { close(); }

bool XFile::open(const std::string& path, const char* mode) {
  close();
  fp_ = std::fopen(path.c_str(), mode ? mode : "r");
  return fp_ != nullptr;
}

bool XFile::read_line(std::string& line) {
  line.clear();
  if (fp_ == nullptr) return false;
  char buf[1024];
  bool got = false;
  while (std::fgets(buf, sizeof(buf), fp_) != nullptr) {
    got = true;
    const size_t n = std::strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') {
      line.append(buf, n - 1);
      return true;
    }
    line.append(buf, n);
  }
  return got && !std::ferror(fp_);
}

int XFile::read(void* buf, size_t len) {
  if (fp_ == nullptr || buf == nullptr) return -1;
  const size_t n = std::fread(buf, 1, len, fp_);
  if (n == 0 && std::ferror(fp_)) return -1;
  return static_cast<int>(n);
}

bool XFile::write(const void* data, size_t len) {
  if (fp_ == nullptr || (data == nullptr && len > 0)) return false;
  return std::fwrite(data, 1, len, fp_) == len;
}

bool XFile::flush() { return fp_ != nullptr && std::fflush(fp_) == 0; }

bool XFile::close() {
  if (fp_ == nullptr) return false;
  const bool ok = std::fclose(fp_) == 0;
  fp_ = nullptr;
  return ok;
}

bool XFile::read_all(const std::string& path, std::string& data) {
  data.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n > 0) {
      data.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (!ok) data.clear();
  return ok;
}

namespace {

constexpr char kTempInfix[] = ".tmp.";
constexpr size_t kTempSuffixLen = 6;  // what mkostemp puts in place of "XXXXXX"

// Folder and file name of a path ("." for a bare name).
void SplitPath(const std::string& path, std::string* dir, std::string* name) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *name = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

// True when `rest` is exactly what mkostemp fills in.
bool IsTempSuffix(const char* rest) {
  size_t n = 0;
  for (; rest[n] != '\0'; ++n) {
    if (n >= kTempSuffixLen || !std::isalnum(static_cast<unsigned char>(rest[n]))) return false;
  }
  return n == kTempSuffixLen;
}

bool SyncDir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool XFile::write_all(const std::string& path, const void* data, size_t len) {
  if (path.empty() || (data == nullptr && len > 0)) return false;
  std::string tmpl = path + kTempInfix + "XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t left = len;
  bool ok = true;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Keep the permissions of the file being replaced; new files get 0644.
  struct stat st;
  fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  if (ok && fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(name.data(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(name.data());
    return false;
  }
  // The rename lives in the folder: without this a power cut may still bring the old file back.
  std::string dir, base;
  SplitPath(path, &dir, &base);
  return SyncDir(dir);
}

int XFile::remove_stale_temps(const std::string& path) {
  std::string dir, base;
  SplitPath(path, &dir, &base);
  if (base.empty()) return 0;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  const std::string current = base + kTempInfix, earlier = base + ".";
  while (struct dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    const bool is_current = std::strncmp(n, current.c_str(), current.size()) == 0 && IsTempSuffix(n + current.size());
    const bool is_earlier = !is_current && std::strncmp(n, earlier.c_str(), earlier.size()) == 0 &&
                            IsTempSuffix(n + earlier.size());
    if (!is_current && !is_earlier) continue;
    const std::string p = dir + "/" + n;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The earlier form is only recognisable by the mode mkostemp gave it.
    if (is_earlier && (st.st_mode & 07777) != 0600) continue;
    if (::unlink(p.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

bool XFileUtil::is_exist(const std::string& path) {
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool XFileUtil::is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Entries of one folder: (path, is_dir) without "." and "..". Links are not followed.
bool ListDir(const std::string& dir, std::vector<std::pair<std::string, bool>>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  const std::string prefix = (!dir.empty() && dir.back() == '/') ? dir : dir + "/";
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string p = prefix + e->d_name;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) continue;
    out.emplace_back(p, S_ISDIR(st.st_mode));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return true;
}

bool CollectFiles(const std::string& dir, std::vector<std::string>& files, bool recursive,
                  int depth) {
  std::vector<std::pair<std::string, bool>> entries;
  if (!ListDir(dir, entries)) return false;
  for (const auto& e : entries) {
    if (!e.second) {
      struct stat st;
      if (::stat(e.first.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(e.first);
    } else if (recursive && depth < 64) {
      CollectFiles(e.first, files, recursive, depth + 1);
    }
  }
  return true;
}

}  // namespace

bool XFileUtil::get_path_file(const std::string& dir, std::vector<std::string>& files,
                              int recursive) {
  files.clear();
  const bool ok = CollectFiles(dir, files, recursive != 0, 0);
  std::sort(files.begin(), files.end());
  return ok;
}

bool XFileUtil::get_path_dir(const std::string& dir, std::vector<std::string>& dirs) {
  dirs.clear();
  std::vector<std::pair<std::string, bool>> entries;
  if (!ListDir(dir, entries)) return false;
  for (const auto& e : entries) {
    if (e.second) dirs.push_back(e.first);
  }
  return true;
}

bool XFileUtil::remove_dir_r(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::pair<std::string, bool>> entries;
    ListDir(path, entries);
    for (const auto& e : entries) remove_dir_r(e.first);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
  return ::lstat(path.c_str(), &st) != 0;
}

bool XFileUtil::make_dir_r(const std::string& path) {
  if (path.empty()) return false;
  std::string cur;
  size_t i = 0;
  while (i <= path.size()) {
    const size_t slash = path.find('/', i);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    cur = path.substr(0, end);
    if (!cur.empty()) ::mkdir(cur.c_str(), 0755);
    if (slash == std::string::npos) break;
    i = slash + 1;
  }
  return is_dir(path);
}

}  // namespace qves
