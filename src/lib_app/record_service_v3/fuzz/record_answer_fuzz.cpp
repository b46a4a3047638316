// The recording daemon's answer is text from another process: whatever it holds, reading it must
// not crash, a record file path it names must stay inside the image folder, and the sizes taken
// from it must lie within their caps.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../src/record_answer.h"
#include "qves/log.h"
#include "store/record_clientimpl.h"

namespace {

const char kRoot[] = "/srv/record/html";

void Check(bool ok) {
  if (!ok) std::abort();
}

// No ".." component, no NUL, and the name starts with "/" right after the root.
bool InsideRoot(const std::string& path) {
  const std::string root = kRoot;
  if (path.compare(0, root.size(), root) != 0) return false;
  const std::string rel = path.substr(root.size());
  if (rel.empty() || rel[0] != '/' || rel.find('\0') != std::string::npos) return false;
  return rel != "/.." && rel.find("/../") == std::string::npos &&
         (rel.size() < 3 || rel.compare(rel.size() - 3, 3, "/..") != 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Log_DbgAllSetLevel(0);
  qves::LogSetStderr(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace store;
  const Json::Value a = answer::Parse(reinterpret_cast<const char*>(data), size);
  Check(a.isNull() || a.isObject() || a.isArray());
  int state = 0;
  if (answer::State(a, &state) && state != kRecordOk) answer::LogErrMsg(a);

  for (const char* suffix : {"", "1"}) {
    answer::RecordFile file;
    bool path_ok = false, sizes_ok = false;
    answer::ParseRecordFile(a, kRoot, suffix, RecordClientImpl::kMaxImageSize,
                            RecordClientImpl::kMaxStructSize, &file, &path_ok, &sizes_ok);
    if (path_ok) Check(InsideRoot(file.path));
    if (sizes_ok) {
      Check(file.image_size >= 0 && file.image_size <= RecordClientImpl::kMaxImageSize);
      Check(file.struct_size >= 0 && file.struct_size <= RecordClientImpl::kMaxStructSize);
    }
  }
  answer::DbKey(a);
  answer::GroupId(a);
  return 0;
}
