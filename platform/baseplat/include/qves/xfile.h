// Files: a small line/byte file object, whole-file helpers and folder helpers.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace qves {

class XFile {
 public:
  XFile() = default;
  ~XFile();
  XFile(const XFile&) = delete;
  XFile& operator=(const XFile&) = delete;

  // Opens with an fopen mode ("r", "w", "a", "r+", "rb", ...). Closes a file already open.
  bool open(const std::string& path, const char* mode = "r");
  bool is_open() const { return fp_ != nullptr; }
  // Next line without its "\n" ("\r" is kept). False at the end of the file or on error.
  bool read_line(std::string& line);
  // Bytes read (0 at the end), -1 on error.
  int read(void* buf, size_t len);
  // True when every byte was written.
  bool write(const void* data, size_t len);
  bool write(const std::string& data) { return write(data.data(), data.size()); }
  bool flush();
  // False when no file was open or closing reported an error (for example a failed flush).
  bool close();

  // Whole file into `data` (replaced). False when the file cannot be opened or read.
  static bool read_all(const std::string& path, std::string& data);
  // Replaces the file with `data`: written to a temporary file in the same folder (path +
  // ".tmp." + 6 characters), synced and renamed over the old one, and the folder synced, so a
  // crash or a power cut leaves either the old or the new content.
  static bool write_all(const std::string& path, const void* data, size_t len);
  static bool write_all(const std::string& path, const std::string& data) {
    return write_all(path, data.data(), data.size());
  }
  // Removes the temporary files that write_all calls on `path` left behind when the process
  // died inside them (also those of the earlier name form path + "." + 6 characters, mode
  // 0600). Call it at start-up, while no write of the path can be under way. Returns how many
  // were removed.
  static int remove_stale_temps(const std::string& path);

 private:
  FILE* fp_ = nullptr;
};

class XFileUtil {
 public:
  // True when the path names anything (file, folder, device...).
  static bool is_exist(const std::string& path);
  static bool is_dir(const std::string& path);
  // Paths (folder + "/" + name) of the regular files in `dir`, and with `recursive` non-zero
  // also of those in its sub-folders, sorted. False when `dir` cannot be read.
  static bool get_path_file(const std::string& dir, std::vector<std::string>& files,
                            int recursive = 1);
  // Paths of the immediate sub-folders of `dir`, sorted. False when `dir` cannot be read.
  static bool get_path_dir(const std::string& dir, std::vector<std::string>& dirs);
  // Removes a folder with everything in it (or a single file). Symbolic links are removed, not
  // followed. True when the path is gone afterwards.
  static bool remove_dir_r(const std::string& path);
  // Creates a folder and its missing parents (mode 0755). True when it exists afterwards.
  static bool make_dir_r(const std::string& path);
};

}  // namespace qves
