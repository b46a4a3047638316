// Reading of the recording daemon's answers. The answer bytes come from another process over the
// bus; these functions only look at them (and log), so the client, its tests and a fuzz target
// call the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <json/value.h>

namespace store {
namespace answer {

// The answer text as JSON: an object or array, else null.
Json::Value Parse(const char* data, std::size_t len);

// The integer "state" of an answer; false when there is none.
bool State(const Json::Value& answer, int* state);
// Logs the answer's "err_msg" text (an empty line when there is none).
void LogErrMsg(const Json::Value& answer);

// Where one record file of an answer lies, and how its bytes divide.
struct RecordFile {
  std::string path;
  int64_t image_size = 0;
  int64_t struct_size = 0;
};

// The full path of a record file that the recording daemon names relative to `root`. The name
// must start with "/", hold no NUL and no ".." component; empty when refused.
std::string RecordFilePath(const std::string& root, const std::string& rel);

// Reads "image_path<suffix>", "image_size<suffix>" and "struct_size<suffix>" of an answer's
// "body". `path_ok`: the path was a text inside `root`; `sizes_ok`: both sizes were integers in
// [0, max_image] and [0, max_struct].
void ParseRecordFile(const Json::Value& answer, const std::string& root, const char* suffix,
                     int64_t max_image, int64_t max_struct, RecordFile* file, bool* path_ok,
                     bool* sizes_ok);

// "body"."db_key" of an answer with state 200; -1 otherwise.
int64_t DbKey(const Json::Value& answer);
// "body"."group_id" of an answer with state 200; -1 otherwise.
int GroupId(const Json::Value& answer);

}  // namespace answer
}  // namespace store
