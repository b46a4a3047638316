#include "store/record_clientimpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <json/value.h>

#include "json_helpers.h"
#include "record_answer.h"
#include "qves/log.h"
#include "qves/xtime.h"

#define REC_LOG(module, level, ...) __sys_log((module), (level), __FILE__, __func__, __LINE__, __VA_ARGS__)

namespace store {
namespace {

const char kMethod[] = "STORE_BUSINESS_REQUEST";
const char kDbKeyRequest[] = "{\"type\":\"STORE_READ_IMG_DB_KEY\",\"module\" : \"STORE_BUSINESS_REQUEST\"}";
const char kGroupIdRequest[] =
    "{\"type\":\"STORE_READ_IMG_GROUP_ID\",\"module\" : \"STORE_BUSINESS_REQUEST\"}";
const int kImageTimeoutMs = 5000;
const int kDbKeyTimeoutMs = 500;
const int kGroupIdTimeoutMs = 5000;
const int kDefaultHubPort = 6101;
const char kDefaultImageRoot[] = "/tmp/app/html";

const int kError = 3;
const int kInfo = 6;

using answer::RecordFile;

// Pass of the two-image request: checks the file's size, then reads it in chunks of 1024 bytes,
// the image part into `image` and the rest into `info`.
int ReadRecordFile(const RecordFile& file, qves::MemBuffer& image, qves::MemBuffer& info) {
  // Non-blocking open: a FIFO in the folder must not hang the caller; it is refused below.
  int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    REC_LOG("MOD_REC", kError, "open file %s failed.", file.path.c_str());
    return kRecordFileFailed;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    REC_LOG("MOD_REC", kError, "open file %s failed.", file.path.c_str());
    ::close(fd);
    return kRecordFileFailed;
  }
  // Both sizes are capped and non-negative, so the sum cannot overflow.
  const int64_t want = file.image_size + file.struct_size;
  if (static_cast<int64_t>(st.st_size) != want) {
    REC_LOG("MOD_REC", kError, "file %s size [%lld], not match [%lld + %lld].", file.path.c_str(),
            static_cast<long long>(st.st_size), static_cast<long long>(file.image_size),
            static_cast<long long>(file.struct_size));
    ::close(fd);
    return kRecordReqFailed;
  }
  int64_t image_left = file.image_size;
  int64_t left = want;
  char chunk[1024];
  while (left > 0) {
    size_t n = left < static_cast<int64_t>(sizeof(chunk)) ? static_cast<size_t>(left) : sizeof(chunk);
    ssize_t got = ::read(fd, chunk, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      REC_LOG("MOD_REC", kError, "read file %s failed: %s", file.path.c_str(),
              got < 0 ? std::strerror(errno) : "file shrank");
      ::close(fd);
      return kRecordFileFailed;
    }
    size_t to_image = image_left < got ? static_cast<size_t>(image_left) : static_cast<size_t>(got);
    if (to_image > 0) image.WriteBytes(chunk, to_image);
    if (static_cast<size_t>(got) > to_image) info.WriteBytes(chunk + to_image, static_cast<size_t>(got) - to_image);
    image_left -= static_cast<int64_t>(to_image);
    left -= got;
  }
  ::close(fd);
  return kRecordOk;
}

}  // namespace

int RecordClient::GetRecordImageAndInfo(const std::string&, boost::shared_ptr<qves::MemBuffer>,
                                        const std::string&, boost::shared_ptr<qves::MemBuffer>,
                                        boost::shared_ptr<qves::MemBuffer>) {
  return kRecordOk;
}

RecordClient::Ptr RecordClient::CreateRecordClient(qves::EventService::Ptr service) {
  return RecordClientImpl::Create(service, RecordClientImpl::Options());
}

RecordClientImpl::Options::Options()
    : hub("127.0.0.1", kDefaultHubPort), image_root(kDefaultImageRoot) {}

RecordClient::Ptr RecordClientImpl::Create(qves::EventService::Ptr service, const Options& options) {
  boost::shared_ptr<RecordClientImpl> client(new RecordClientImpl(service, options));
  if (!client->Init()) {
    REC_LOG("MOD_REC", kInfo, "RecordClientImpl Init failed");
  }
  return client;
}

RecordClientImpl::RecordClientImpl(qves::EventService::Ptr service, const Options& options)
    : event_service_(service), options_(options) {}

RecordClientImpl::~RecordClientImpl() {
  if (dp_client_) {
    dp_client_->SignalDpError.disconnect(this);
    qves::DpClient::DestoryDpClient(dp_client_);
  }
}

bool RecordClientImpl::Init() {
  dp_client_ = qves::DpClient::CreateDpClient(event_service_, options_.hub, "qv_RecordClient");
  if (!dp_client_) {
    REC_LOG("MOD_REC", kError, "create dp_client failed");
    return false;
  }
  dp_client_->SignalDpError.connect(this, &RecordClientImpl::OnDpError);
  return true;
}

void RecordClientImpl::OnDpError(qves::DpClient::Ptr, int err) {
  REC_LOG("MOD_REC", kError, "RecordClient dp_client_ Error:%d", err);
}

namespace {

// Sends one request and parses its answer. The send result (negative on failure).
int SendRequest(const qves::DpClient::Ptr& client, const std::string& text, int ms,
                Json::Value* answer, std::string* raw = nullptr) {
  if (!client) {
    REC_LOG("MOD_REC", kError, "STORE_BUSINESS_REQUEST faile %d.", qves::DP_ERR_NOT_CONNECTED);
    return qves::DP_ERR_NOT_CONNECTED;
  }
  std::string reply;
  int rc = client->SendDpMessage(kMethod, 0, text.data(), text.size(), &reply, ms);
  if (rc < 0) {
    REC_LOG("MOD_REC", kError, "STORE_BUSINESS_REQUEST faile %d.", rc);
    return rc;
  }
  *answer = answer::Parse(reply.data(), reply.size());
  if (raw != nullptr) raw->swap(reply);
  return rc;
}

// Sends an image request with its log lines; the answer's state, or -400.
int ImageRequest(const qves::DpClient::Ptr& client, const Json::Value& body, Json::Value* answer) {
  Json::Value req(Json::objectValue);
  req["type"] = "STORE_READ_IMG_REQUEST";
  req["module"] = kMethod;
  req["body"] = body;
  std::string text;
  Json::Json2String(req, text);
  REC_LOG("MOD_TCP", kInfo, "begin dp_req:%s, SendDpMessage time:%lld", text.c_str(),
          static_cast<long long>(qves::TimeMicros() / 1000));
  std::string reply;
  if (SendRequest(client, text, kImageTimeoutMs, answer, &reply) < 0) return kRecordReqFailed;
  REC_LOG("MOD_TCP", kInfo, "end SendDpMessage time:%lld",
          static_cast<long long>(qves::TimeMicros() / 1000));
  std::printf("FlowCtrl Json %s\n", reply.c_str());
  std::fflush(stdout);
  int state = 0;
  if (!answer::State(*answer, &state)) {
    REC_LOG("MOD_REC", kError, "STORE_BUSINESS_REQUEST answer without a state");
    return kRecordReqFailed;
  }
  if (state != kRecordOk) answer::LogErrMsg(*answer);
  return state;
}

bool BuffersOk(std::initializer_list<const boost::shared_ptr<qves::MemBuffer>*> buffers) {
  for (const auto* b : buffers) {
    if (!*b) {
      REC_LOG("MOD_REC", kError, "record request without an output buffer");
      return false;
    }
  }
  return true;
}

}  // namespace

int RecordClientImpl::GetRecordImageAndInfo(const std::string& id,
                                            boost::shared_ptr<qves::MemBuffer> image,
                                            boost::shared_ptr<qves::MemBuffer> info) {
  if (!BuffersOk({&image, &info})) return kRecordReqFailed;
  Json::Value body(Json::objectValue);
  body["id"] = id;
  Json::Value answer;
  int state = ImageRequest(dp_client_, body, &answer);
  if (state != kRecordOk) return state;

  RecordFile file;
  bool path_ok = false, sizes_ok = false;
  answer::ParseRecordFile(answer, options_.image_root, "", kMaxImageSize, kMaxStructSize, &file,
                          &path_ok, &sizes_ok);
  if (!path_ok || !sizes_ok) return kRecordFileFailed;
  struct stat st;
  if (::stat(file.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    REC_LOG("MOD_REC", kError, "record file %s is missing or not a regular file", file.path.c_str());
    return kRecordFileFailed;
  }
  if (!image->ReadFile(file.path, 0, static_cast<size_t>(file.image_size)) ||
      !info->ReadFile(file.path, static_cast<uint64_t>(file.image_size),
                      static_cast<size_t>(file.struct_size))) {
    REC_LOG("MOD_REC", kError, "read file %s [%lld + %lld] failed.", file.path.c_str(),
            static_cast<long long>(file.image_size), static_cast<long long>(file.struct_size));
    return kRecordFileFailed;
  }
  return kRecordOk;
}

int RecordClientImpl::GetRecordImageAndInfo(const std::string& id,
                                            boost::shared_ptr<qves::MemBuffer> image1,
                                            const std::string& ids,
                                            boost::shared_ptr<qves::MemBuffer> image2,
                                            boost::shared_ptr<qves::MemBuffer> info) {
  if (!BuffersOk({&image1, &image2, &info})) return kRecordReqFailed;
  Json::Value body(Json::objectValue);
  body["id"] = id;
  body["ids"] = ids;
  Json::Value answer;
  int state = ImageRequest(dp_client_, body, &answer);
  if (state != kRecordOk) return state;

  const char* const suffixes[2] = {"", "1"};
  qves::MemBuffer* images[2] = {image1.get(), image2.get()};
  for (int pass = 0; pass < 2; ++pass) {
    RecordFile file;
    bool path_ok = false, sizes_ok = false;
    answer::ParseRecordFile(answer, options_.image_root, suffixes[pass], kMaxImageSize,
                            kMaxStructSize, &file, &path_ok, &sizes_ok);
    if (!path_ok) return kRecordFileFailed;
    if (!sizes_ok) return kRecordReqFailed;
    int rc = ReadRecordFile(file, *images[pass], *info);
    if (rc != kRecordOk) return rc;
  }
  return kRecordOk;
}

int64_t RecordClientImpl::GetDbKey() {
  Json::Value answer;
  if (SendRequest(dp_client_, kDbKeyRequest, kDbKeyTimeoutMs, &answer) < 0) return -1;
  return answer::DbKey(answer);
}

int RecordClientImpl::GetMaxGroupID() {
  Json::Value answer;
  if (SendRequest(dp_client_, kGroupIdRequest, kGroupIdTimeoutMs, &answer) < 0) return -1;
  return answer::GroupId(answer);
}

}  // namespace store
