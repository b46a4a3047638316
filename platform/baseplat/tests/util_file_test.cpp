// XFile and XFileUtil on real files in a private folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "qves/xfile.h"
#include "util_test_support.h"

// Every fsync of a folder made while this is set records the content its `watched` file has at
// that moment; the call still reaches the kernel.
namespace {
struct FolderSyncs {
  std::string watched;
  std::vector<std::string> contents;
};
FolderSyncs* g_folder_syncs = nullptr;
}  // namespace

extern "C" int fsync(int fd) {
  struct stat st;
  if (g_folder_syncs != nullptr && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string now;
    qves::XFile::read_all(g_folder_syncs->watched, now);
    g_folder_syncs->contents.push_back(now);
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

using qves::XFile;
using qves::XFileUtil;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(XFile, ReadAllAndWriteAllRoundTripBinaryData) {
  TempDir dir;
  std::string data;
  for (int i = 0; i < 200000; ++i) data.push_back(static_cast<char>(i * 7));
  ASSERT_TRUE(XFile::write_all(dir.file("a.bin"), data));
  std::string back;
  ASSERT_TRUE(XFile::read_all(dir.file("a.bin"), back));
  EXPECT_EQ(back, data);
  // Replacing keeps no trace of the longer old content and leaves no temporary file behind.
  ASSERT_TRUE(XFile::write_all(dir.file("a.bin"), std::string("short")));
  ASSERT_TRUE(XFile::read_all(dir.file("a.bin"), back));
  EXPECT_EQ(back, "short");
  std::vector<std::string> files;
  ASSERT_TRUE(XFileUtil::get_path_file(dir.path(), files, 0));
  EXPECT_EQ(files, std::vector<std::string>{dir.file("a.bin")});
  // An empty file reads as success with no bytes.
  ASSERT_TRUE(XFile::write_all(dir.file("empty"), std::string()));
  back = "x";
  EXPECT_TRUE(XFile::read_all(dir.file("empty"), back));
  EXPECT_EQ(back, "");
}

TEST(XFile, WriteAllKeepsThePermissionsOfTheFileItReplaces) {
  TempDir dir;
  WriteFile(dir.file("cfg"), "old");
  ASSERT_EQ(chmod(dir.file("cfg").c_str(), 0600), 0);
  ASSERT_TRUE(XFile::write_all(dir.file("cfg"), std::string("new")));
  struct stat st;
  ASSERT_EQ(stat(dir.file("cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The rename that puts the new content in place is itself made durable: the folder is synced
// after it, so a power cut cannot bring the old file back.
TEST(XFile, WriteAllSyncsTheFolderAfterTheRename) {
  TempDir dir;
  WriteFile(dir.file("cfg"), "old");
  FolderSyncs syncs{dir.file("cfg"), {}};
  g_folder_syncs = &syncs;
  const bool ok = XFile::write_all(dir.file("cfg"), std::string("new"));
  g_folder_syncs = nullptr;
  ASSERT_TRUE(ok);
  EXPECT_EQ(syncs.contents, std::vector<std::string>{"new"});
}

// A process killed inside write_all leaves its temporary file; the next start removes those of
// its own file and nothing else.
TEST(XFile, RemoveStaleTempsTakesOnlyTheLeftoversOfTheAtomicWrite) {
  TempDir dir;
  struct Entry {
    const char* name;
    mode_t mode;
    bool removed;
  };
  const Entry entries[] = {
      {"app.json", 0644, false},
      {"app.json.tmp.Ab12Cd", 0600, true},   // write_all's temporary file
      {"app.json.tmp.Ab12Cd", 0644, true},   // ... after its mode was set
      {"app.json.Xy34Zw", 0600, true},       // earlier name form
      {"app.json.backup", 0644, false},      // same shape, but a file of somebody else's
      {"app.json.tmp.Ab12Cde", 0600, false},
      {"app.json.tmp.Ab-2Cd", 0600, false},
      {"other.json.tmp.Ab12Cd", 0600, false},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(std::string(e.name) + " " + std::to_string(e.mode));
    WriteFile(dir.file(e.name), "x");
    ASSERT_EQ(chmod(dir.file(e.name).c_str(), e.mode), 0);
    ASSERT_EQ(mkdir(dir.file("app.json.tmp.Dir123").c_str(), 0755), 0);  // not a file: kept
    EXPECT_EQ(XFile::remove_stale_temps(dir.file("app.json")), e.removed ? 1 : 0);
    EXPECT_EQ(XFileUtil::is_exist(dir.file(e.name)), !e.removed);
    EXPECT_TRUE(XFileUtil::is_dir(dir.file("app.json.tmp.Dir123")));
    unlink(dir.file(e.name).c_str());
    rmdir(dir.file("app.json.tmp.Dir123").c_str());
  }
  EXPECT_EQ(XFile::remove_stale_temps(dir.file("no/such/folder/f")), 0);
}

TEST(XFile, FailuresAreReportedAsFalse) {
  TempDir dir;
  std::string out = "stale";
  EXPECT_FALSE(XFile::read_all(dir.file("missing"), out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(XFile::read_all(dir.path(), out));  // a folder is not a file
  EXPECT_FALSE(XFile::write_all(dir.file("no/such/folder/f"), std::string("x")));
  EXPECT_FALSE(XFile::write_all("", std::string("x")));
  XFile f;
  EXPECT_FALSE(f.open(dir.file("missing"), "r"));
  std::string line;
  EXPECT_FALSE(f.read_line(line));
  EXPECT_FALSE(f.write("x", 1));
  EXPECT_FALSE(f.close());
}

TEST(XFile, ReadLineSplitsLinesOfAnyLength) {
  TempDir dir;
  const std::string longline(5000, 'x');
  WriteFile(dir.file("t.txt"), "first\r\n\n" + longline + "\nlast without end");
  XFile f;
  ASSERT_TRUE(f.open(dir.file("t.txt"), "r"));
  std::vector<std::string> lines;
  std::string line;
  while (f.read_line(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"first\r", "", longline, "last without end"}));
  EXPECT_TRUE(f.close());
}

TEST(XFile, WriteThroughAnOpenFileAndAppend) {
  TempDir dir;
  XFile f;
  ASSERT_TRUE(f.open(dir.file("log.txt"), "w"));
  EXPECT_TRUE(f.write(std::string("one\n")));
  EXPECT_TRUE(f.close());
  ASSERT_TRUE(f.open(dir.file("log.txt"), "a"));
  EXPECT_TRUE(f.write("two\n", 4));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(testsupport::ReadFile(dir.file("log.txt")), "one\ntwo\n");
  char buf[16];
  ASSERT_TRUE(f.open(dir.file("log.txt"), "r"));
  EXPECT_EQ(f.read(buf, sizeof(buf)), 8);
  EXPECT_EQ(f.read(buf, sizeof(buf)), 0);
}

TEST(XFileUtil, ListsFilesAndFoldersRecursivelyOrNot) {
  TempDir dir;
  ASSERT_TRUE(XFileUtil::make_dir_r(dir.file("a/b/c")));
  ASSERT_TRUE(XFileUtil::make_dir_r(dir.file("d")));
  WriteFile(dir.file("top.wav"), "1");
  WriteFile(dir.file("a/x.wav"), "2");
  WriteFile(dir.file("a/b/c/y.wav"), "3");
  ASSERT_EQ(symlink(dir.file("a").c_str(), dir.file("link").c_str()), 0);

  std::vector<std::string> files;
  ASSERT_TRUE(XFileUtil::get_path_file(dir.path(), files));
  EXPECT_EQ(files, (std::vector<std::string>{dir.file("a/b/c/y.wav"), dir.file("a/x.wav"),
                                             dir.file("top.wav")}));
  ASSERT_TRUE(XFileUtil::get_path_file(dir.path(), files, 0));
  EXPECT_EQ(files, std::vector<std::string>{dir.file("top.wav")});

  std::vector<std::string> dirs;
  ASSERT_TRUE(XFileUtil::get_path_dir(dir.path(), dirs));
  EXPECT_EQ(dirs, (std::vector<std::string>{dir.file("a"), dir.file("d")}));
  EXPECT_FALSE(XFileUtil::get_path_dir(dir.file("missing"), dirs));
  EXPECT_TRUE(dirs.empty());

  EXPECT_TRUE(XFileUtil::is_exist(dir.file("top.wav")));
  EXPECT_TRUE(XFileUtil::is_exist(dir.file("a")));
  EXPECT_FALSE(XFileUtil::is_exist(dir.file("nothing")));
  EXPECT_FALSE(XFileUtil::is_exist(""));
}

TEST(XFileUtil, RemoveDirRemovesTreeButNotWhatLinksPointTo) {
  TempDir dir;
  TempDir outside;
  WriteFile(outside.file("keep.txt"), "keep");
  ASSERT_TRUE(XFileUtil::make_dir_r(dir.file("msc/sub/deeper")));
  WriteFile(dir.file("msc/sub/deeper/f"), "x");
  WriteFile(dir.file("msc/g"), "y");
  ASSERT_EQ(symlink(outside.path().c_str(), dir.file("msc/sub/out").c_str()), 0);
  EXPECT_TRUE(XFileUtil::remove_dir_r(dir.file("msc")));
  EXPECT_FALSE(XFileUtil::is_exist(dir.file("msc")));
  EXPECT_EQ(testsupport::ReadFile(outside.file("keep.txt")), "keep");
  EXPECT_TRUE(XFileUtil::remove_dir_r(dir.file("msc")));  // already gone
  WriteFile(dir.file("single"), "z");
  EXPECT_TRUE(XFileUtil::remove_dir_r(dir.file("single")));
  EXPECT_FALSE(XFileUtil::remove_dir_r(""));
}
