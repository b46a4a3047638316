#include "kvdb_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "cache/kvdb.h"
#include "kvdb_log.h"
#include "kvdb_protocol.h"

namespace cache {

namespace {

const char kBakSuffix[] = "_bak";
const char kTmpFolder[] = ".tmp";

std::string ErrnoText(const std::string& what, int e) { return what + ": " + std::strerror(e); }

bool EndsWithBak(const std::string& name) {
  const size_t n = sizeof(kBakSuffix) - 1;
  return name.size() > n && name.compare(name.size() - n, n, kBakSuffix) == 0;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool SyncDir(const std::string& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  return ::fsync(fd.get()) == 0;
}

// mkdir -p; a folder made here is made durable in its parent.
bool MakeDirs(const std::string& path, std::string* err) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *err = path + " is not a folder";
    return false;
  }
  size_t slash = path.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (parent != path && !MakeDirs(parent, err)) return false;
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    *err = ErrnoText("mkdir " + path, errno);
    return false;
  }
  SyncDir(parent);
  return true;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Writes `value` to a new temporary file in `tmpdir` (fsync'ed when `sync`); its path goes to
// `path`. 0, or an errno value (the file is then gone).
int CreateTemp(const std::string& tmpdir, const std::string& value, bool sync, std::string* path) {
  std::string pattern = tmpdir + "/kv.XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  Fd fd(::mkostemp(buf.data(), O_CLOEXEC));
  if (fd.get() < 0) return errno;
  int e = 0;
  if (::fchmod(fd.get(), 0644) != 0 || !WriteAll(fd.get(), value.data(), value.size()) ||
      (sync && ::fsync(fd.get()) != 0)) {
    e = errno;
  }
  if (::close(fd.release()) != 0 && e == 0) e = errno;
  if (e != 0) {
    ::unlink(buf.data());
    return e;
  }
  *path = buf.data();
  return 0;
}

// Reads a regular file (symbolic links are not followed). 0 or an errno value.
int ReadFile(const std::string& path, std::string* out) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    ssize_t r = ::read(fd.get(), buf, sizeof(buf));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) break;
    data.append(buf, static_cast<size_t>(r));
  }
  out->swap(data);
  return 0;
}

}  // namespace

KvdbFiles::KvdbFiles(const std::string& root, const std::string& backup_root,
                     const std::vector<std::string>& stores, size_t max_value_size)
    : root_(root), backup_root_(backup_root), stores_(stores), max_value_size_(max_value_size) {}

std::string KvdbFiles::StoreDir(const std::string& store) const {
  return root_ + "/kvdb/" + store;
}

std::string KvdbFiles::BackupDir(const std::string& store) const {
  return backup_root_ + "/kvdb/" + store;
}

bool KvdbFiles::HasStore(const std::string& store) const {
  return std::find(stores_.begin(), stores_.end(), store) != stores_.end();
}

void KvdbFiles::Prepare() {
  std::string err;
  for (const std::string& store : stores_) {
    if (!MakeDirs(StoreDir(store), &err)) KVDB_LOG(3, "store %s: %s", store.c_str(), err.c_str());
  }
  // Temporaries of writes that a crash interrupted; the values they were for are either fully
  // in place or not at all.
  for (const std::string& base : {root_, backup_root_}) {
    std::string tmp = base + "/kvdb/" + kTmpFolder;
    DIR* d = ::opendir(tmp.c_str());
    if (!d) continue;
    int removed = 0;
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (::unlinkat(dirfd(d), e->d_name, 0) == 0) ++removed;
    }
    ::closedir(d);
    if (removed > 0) KVDB_LOG(4, "removed %d unfinished temporary files in %s", removed, tmp.c_str());
  }
}

uint8_t KvdbFiles::ReadIn(const std::string& dir, const std::string& key, std::string* value,
                          std::string* err) const {
  int e = ReadFile(dir + "/" + key, value);
  if (e == 0) return kvproto::kOk;
  // The second copy stands in when the first is missing or unreadable.
  int e2 = ReadFile(dir + "/" + key + kBakSuffix, value);
  if (e2 == 0) {
    if (e != ENOENT) KVDB_LOG(4, "%s/%s unreadable (%s), second copy used", dir.c_str(), key.c_str(),
                              std::strerror(e));
    return kvproto::kOk;
  }
  if (e == ENOENT && e2 == ENOENT) {
    *err = "no such key";
    return kvproto::kNotFound;
  }
  *err = ErrnoText("read " + key, e != ENOENT ? e : e2);
  KVDB_LOG(3, "%s/%s: %s", dir.c_str(), key.c_str(), err->c_str());
  return kvproto::kIoError;
}

uint8_t KvdbFiles::Get(const std::string& store, const std::string& key, std::string* value,
                       std::string* err) const {
  return ReadIn(StoreDir(store), key, value, err);
}

uint8_t KvdbFiles::WriteIn(const std::string& base, const std::string& dir, const std::string& key,
                           const std::string& value, std::string* err) {
  const std::string tmpdir = TmpDir(base);
  if (!MakeDirs(dir, err) || !MakeDirs(tmpdir, err)) {
    KVDB_LOG(3, "%s", err->c_str());
    return kvproto::kIoError;
  }
  const std::string names[2] = {key, key + kBakSuffix};
  std::string tmps[2];
  auto fail = [&](const std::string& what, int e) {
    for (const std::string& t : tmps) {
      if (!t.empty()) ::unlink(t.c_str());
    }
    *err = ErrnoText(what, e);
    KVDB_LOG(3, "write %s/%s: %s", dir.c_str(), key.c_str(), err->c_str());
    return kvproto::kIoError;
  };
  // Both copies are complete and on disk before either replaces its file.
  for (int i = 0; i < 2; ++i) {
    int e = CreateTemp(tmpdir, value, true, &tmps[i]);
    if (e != 0) return fail("write temporary", e);
  }
  for (int i = 0; i < 2; ++i) {
    std::string target = dir + "/" + names[i];
    if (::rename(tmps[i].c_str(), target.c_str()) != 0) return fail("rename to " + target, errno);
    tmps[i].clear();
  }
  if (!SyncDir(dir)) return fail("fsync " + dir, errno);
  return kvproto::kOk;
}

std::string KvdbFiles::TmpDir(const std::string& base) { return base + "/kvdb/" + kTmpFolder; }

uint8_t KvdbFiles::WriteTemps(const std::string& base, const std::string& value,
                              std::string tmps[2], std::string* err) {
  const std::string tmpdir = TmpDir(base);
  if (!MakeDirs(tmpdir, err)) return kvproto::kIoError;
  for (int i = 0; i < 2; ++i) {
    int e = CreateTemp(tmpdir, value, false, &tmps[i]);
    if (e != 0) {
      *err = ErrnoText("write temporary in " + tmpdir, e);
      if (i == 1) ::unlink(tmps[0].c_str());
      tmps[0].clear();
      return kvproto::kIoError;
    }
  }
  return kvproto::kOk;
}

uint8_t KvdbFiles::InstallTemps(const std::string& dir, const std::string& key,
                                std::string tmps[2], std::string* err) {
  if (!MakeDirs(dir, err)) {
    for (int i = 0; i < 2; ++i) ::unlink(tmps[i].c_str());
    return kvproto::kIoError;
  }
  const std::string names[2] = {key, key + kBakSuffix};
  for (int i = 0; i < 2; ++i) {
    const std::string target = dir + "/" + names[i];
    if (::rename(tmps[i].c_str(), target.c_str()) != 0) {
      *err = ErrnoText("rename to " + target, errno);
      for (int j = i; j < 2; ++j) ::unlink(tmps[j].c_str());
      return kvproto::kIoError;
    }
  }
  return kvproto::kOk;
}

bool KvdbFiles::SyncFiles(const std::vector<std::string>& paths, std::string* err) {
  // Start the writeback of every file first, so that their blocks are allocated together and
  // the fsyncs after it find one journal commit to wait for instead of one each.
  std::vector<Fd> fds(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    fds[i].reset(::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC));
    if (fds[i].get() < 0) {
      *err = ErrnoText("open " + paths[i], errno);
      return false;
    }
    ::sync_file_range(fds[i].get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    if (::fsync(fds[i].get()) != 0) {
      *err = ErrnoText("fsync " + paths[i], errno);
      return false;
    }
  }
  return true;
}

bool KvdbFiles::SyncFolder(const std::string& dir, std::string* err) {
  if (SyncDir(dir)) return true;
  *err = ErrnoText("fsync " + dir, errno);
  KVDB_LOG(3, "%s", err->c_str());
  return false;
}

uint8_t KvdbFiles::Set(const std::string& store, const std::string& key, const std::string& value,
                       std::string* err) {
  if (value.size() > max_value_size_) {
    *err = "value of " + std::to_string(value.size()) + " bytes, the limit is " +
           std::to_string(max_value_size_);
    return kvproto::kTooLarge;
  }
  return WriteIn(root_, StoreDir(store), key, value, err);
}

uint8_t KvdbFiles::RemoveIn(const std::string& dir, const std::string& key, std::string* err,
                            bool sync) {
  uint8_t st = RemoveFiles(dir, key, err);
  if (st != kvproto::kOk) return st;
  if (sync && !SyncFolder(dir, err)) return kvproto::kIoError;
  return kvproto::kOk;
}

uint8_t KvdbFiles::RemoveFiles(const std::string& dir, const std::string& key, std::string* err) {
  // The second copy goes first: a crash in between leaves the key with its old value rather
  // than a value that comes back from the copy after it was deleted.
  bool found = false;
  for (const std::string& name : {key + kBakSuffix, key}) {
    std::string path = dir + "/" + name;
    if (::unlink(path.c_str()) == 0) {
      found = true;
    } else if (errno != ENOENT) {
      *err = ErrnoText("unlink " + path, errno);
      KVDB_LOG(3, "%s", err->c_str());
      return kvproto::kIoError;
    }
  }
  if (!found) {
    *err = "no such key";
    return kvproto::kNotFound;
  }
  return kvproto::kOk;
}

uint8_t KvdbFiles::Delete(const std::string& store, const std::string& key, std::string* err) {
  return RemoveIn(StoreDir(store), key, err);
}

uint8_t KvdbFiles::ListIn(const std::string& dir, std::vector<std::string>* keys,
                          std::string* err) {
  keys->clear();
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    if (errno == ENOENT) return kvproto::kOk;
    *err = ErrnoText("open " + dir, errno);
    KVDB_LOG(3, "%s", err->c_str());
    return kvproto::kIoError;
  }
  std::set<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    // The entry's type saves a stat per file where the file system reports it.
    if (e->d_type != DT_REG) {
      struct stat st;
      if (e->d_type != DT_UNKNOWN ||
          ::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        continue;
    }
    std::string name = e->d_name;
    // A lone second copy still holds a readable value.
    if (EndsWithBak(name)) name.resize(name.size() - (sizeof(kBakSuffix) - 1));
    if (KvdbIsValidKey(name)) names.insert(name);
  }
  ::closedir(d);
  keys->assign(names.begin(), names.end());
  return kvproto::kOk;
}

uint8_t KvdbFiles::List(const std::string& store, std::vector<std::string>* keys,
                        std::string* err) const {
  return ListIn(StoreDir(store), keys, err);
}

}  // namespace cache
