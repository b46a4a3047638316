// The on-disk log store shared by every process: text records appended with O_APPEND to one
// file that is rotated by renaming when it reaches its size cap.
//
// File layout: a header line "#baseplat-log base=<20 digits>\n", then one record per line:
//   <sec>.<usec>\t<type>\t<level>\t<pid>\t<program>\t<module>\t<file>\t<line>\t<function>\t<text>\n
// with tabs, line ends and backslashes in <text> escaped as \t, \n, \r and \\ (the other
// fields never hold them). A record's id is the file's base plus the offset of its line, so
// ids grow over rotations; each new file's base leaves a gap of one cap after the previous
// file's end for lines that writers still append to a file that was just rotated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace qves {
namespace logstore {

struct Record {
  uint64_t id = 0;
  int64_t sec = 0;
  int32_t usec = 0;
  int type = 0;
  int level = 0;
  int pid = 0;
  std::string program;
  std::string module;
  std::string file;
  int line = 0;
  std::string function;
  std::string text;
};

// Builds the line of one record (without the id) into `out`; returns its length. `text` is cut
// so that the line fits in `cap` bytes.
size_t FormatRecord(char* out, size_t cap, int64_t sec, int32_t usec, int type, int level,
                    int pid, const char* program, const char* module, const char* file, int line,
                    const char* function, const char* text, size_t text_len);
// Parses one line (without its "\n"). False when it is not a record line.
bool ParseRecord(const char* line, size_t len, Record* rec);

class Store {
 public:
  Store();
  // Folder and cap; closes the open file so that the next append uses them.
  void Configure(const std::string& dir, size_t max_bytes);
  std::string dir() const;
  size_t max_bytes() const;
  std::string path() const;

  // Appends one complete line (ending in "\n") with a single write. False when the store
  // cannot be written (the line is then dropped; callers also print it).
  bool Append(const char* line, size_t len);
  // Opens (creating when missing) the file now rather than at the first append.
  bool Open();
  void Sync();
  void Close();

  // Calls `fn` for every record with an id of at least `from_id`, in id order, until it
  // returns false. Lines that do not parse (a torn line at the end, say) are skipped.
  void Scan(uint64_t from_id, const std::function<bool(const Record&)>& fn) const;

 private:
  bool OpenLocked();
  void CheckRotationLocked();
  bool CreateFileLocked(uint64_t base);  // under the folder lock
  void RotateLocked();                   // under the folder lock
  int LockFolder(int how) const;         // flock on the lock file; returns its fd or -1

  mutable std::mutex mu_;
  std::string dir_;
  size_t max_bytes_;
  int fd_ = -1;
  uint64_t retry_at_ms_ = 0;
  size_t since_check_ = 0;
  uint64_t last_check_ms_ = 0;
};

}  // namespace logstore
}  // namespace qves
