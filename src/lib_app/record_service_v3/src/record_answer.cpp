#include "record_answer.h"

#include <cinttypes>

#include "json_helpers.h"
#include "qves/log.h"
#include "store/record_client.h"

#define ANS_LOG(level, ...) __sys_log("MOD_REC", (level), __FILE__, __func__, __LINE__, __VA_ARGS__)

namespace store {
namespace answer {
namespace {

const int kError = 3;

// A member of an object, or null when `obj` is not an object or lacks it.
const Json::Value* Member(const Json::Value& obj, const char* name) {
  if (!obj.isObject() || !obj.isMember(name)) return nullptr;
  return &obj[name];
}

bool SizeMember(const Json::Value& body, const char* name, int64_t cap, int64_t* out) {
  const Json::Value* v = Member(body, name);
  if (v == nullptr || !v->isInt64()) {
    ANS_LOG(kError, "answer member %s is missing or not an integer", name);
    return false;
  }
  int64_t n = v->asInt64();
  if (n < 0 || n > cap) {
    ANS_LOG(kError, "answer member %s=%" PRId64 " is out of range [0, %" PRId64 "]", name, n, cap);
    return false;
  }
  *out = n;
  return true;
}

// True when the answer's state is 200; else its error text is logged.
bool StateOk(const Json::Value& answer) {
  int state = 0;
  if (State(answer, &state) && state == kRecordOk) return true;
  LogErrMsg(answer);
  return false;
}

}  // namespace

Json::Value Parse(const char* data, std::size_t len) {
  Json::Value v;
  if (!Json::String2Json(data, len, v)) return Json::Value();
  return v;
}

bool State(const Json::Value& answer, int* state) {
  const Json::Value* s = Member(answer, "state");
  if (s == nullptr || !s->isInt()) return false;
  *state = s->asInt();
  return true;
}

void LogErrMsg(const Json::Value& answer) {
  const Json::Value* m = Member(answer, "err_msg");
  ANS_LOG(kError, "%s", m != nullptr && m->isString() ? m->asCString() : "");
}

std::string RecordFilePath(const std::string& root, const std::string& rel) {
  if (rel.empty() || rel[0] != '/' || rel.find('\0') != std::string::npos) return std::string();
  size_t i = 1;
  while (i <= rel.size()) {
    size_t j = rel.find('/', i);
    if (j == std::string::npos) j = rel.size();
    if (rel.compare(i, j - i, "..") == 0 && j - i == 2) return std::string();
    i = j + 1;
  }
  return root + rel;
}

void ParseRecordFile(const Json::Value& answer, const std::string& root, const char* suffix,
                     int64_t max_image, int64_t max_struct, RecordFile* file, bool* path_ok,
                     bool* sizes_ok) {
  static const Json::Value kNull;
  const Json::Value* b = Member(answer, "body");
  const Json::Value& body = b != nullptr ? *b : kNull;
  const std::string path_name = std::string("image_path") + suffix;
  const std::string image_name = std::string("image_size") + suffix;
  const std::string struct_name = std::string("struct_size") + suffix;

  const Json::Value* p = Member(body, path_name.c_str());
  *path_ok = false;
  if (p == nullptr || !p->isString()) {
    ANS_LOG(kError, "answer member %s is missing or not a text", path_name.c_str());
  } else {
    file->path = RecordFilePath(root, p->asString());
    if (file->path.empty()) {
      ANS_LOG(kError, "refused record file path [%s]: not inside %s", p->asString().c_str(),
              root.c_str());
    } else {
      *path_ok = true;
    }
  }
  *sizes_ok = SizeMember(body, image_name.c_str(), max_image, &file->image_size) &&
              SizeMember(body, struct_name.c_str(), max_struct, &file->struct_size);
}

int64_t DbKey(const Json::Value& answer) {
  if (!StateOk(answer)) return -1;
  const Json::Value* b = Member(answer, "body");
  const Json::Value* key = b != nullptr ? Member(*b, "db_key") : nullptr;
  if (key == nullptr || !key->isInt64()) return -1;
  return key->asInt64();
}

int GroupId(const Json::Value& answer) {
  if (!StateOk(answer)) return -1;
  const Json::Value* b = Member(answer, "body");
  const Json::Value* id = b != nullptr ? Member(*b, "group_id") : nullptr;
  if (id == nullptr || !id->isInt()) {
    ANS_LOG(kError, "STORE_READ_IMG_GROUP_ID answer without an integer group_id");
    return -1;
  }
  return id->asInt();
}

}  // namespace answer
}  // namespace store
