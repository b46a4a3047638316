#include "app_monitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <json/json.h>

#include "qves/log.h"
#include "json_helpers.h"
#include "qves/xfile.h"

namespace supervisor {

const char kSupervisorCtrl[] = "DP_MSG_SUPERVISOR_CTRL";

namespace {

// Writes the whole text to a temporary file beside `path`, syncs it and renames it over `path`,
// so a crash leaves the old list or the new one, never an empty file.
bool ReplaceFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = write(fd, text.data() + off, text.size() - off);
    if (n <= 0) {
      close(fd);
      unlink(tmp.c_str());
      return false;
    }
    off += static_cast<size_t>(n);
  }
  bool ok = fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

AppMonitor::AppMonitor(const std::string& list_path)
    : list_path_(list_path), service_(qves::EventService::CreateEventService(nullptr, "AppMonitor")) {}

AppMonitor::~AppMonitor() { client_.reset(); }

int AppMonitor::InitDpClient(const qves::SocketAddress& hub) {
  client_ = qves::DpClient::CreateDpClient(service_, hub, "Supervisor");
  if (!client_) {
    printf("create dp client failed\n");
    return -1;
  }
  client_->SignalDpMessage.connect(this, &AppMonitor::OnDPMsg);
  if (client_->Listen(kSupervisorCtrl, 1) < 0) {
    printf("Dp listen %s failed\n", kSupervisorCtrl);
    return -1;
  }
  return 0;
}

std::string AppMonitor::Handle(const std::string& method, const std::string& body) {
  Json::Value answer;
  answer["state"] = 200;
  answer["error_msg"] = "";
  if (method == kSupervisorCtrl) {
    Json::Value req;
    const std::string type = Json::String2Json(body, req) && req.isObject() && req["type"].isString()
                                 ? req["type"].asString()
                                 : std::string();
    if (!req.isObject()) {
      answer["state"] = 400;
      answer["error_msg"] = "parse json failed";
    } else if (type == "set_app_launch_cfg") {
      if (!req["body"].isObject()) {
        // Writing anything but an object would leave a list the launcher cannot start from.
        answer["state"] = 400;
        answer["error_msg"] = "parse json failed";
      } else if (!ReplaceFile(list_path_, req["body"].toStyledString())) {
        printf("open %s failed\n", list_path_.c_str());
        answer["state"] = 400;
        answer["error_msg"] = "write config file failed";
      }
    } else if (type == "get_app_launch_cfg") {
      std::string text;
      if (!qves::XFile::read_all(list_path_, text)) {
        printf("open %s failed\n", list_path_.c_str());
        answer["state"] = 400;
        answer["error_msg"] = "read config file failed";
      } else {
        Json::Value list;
        Json::String2Json(text, list);
        answer["body"] = list;
      }
    }
  }
  return answer.toStyledString();
}

void AppMonitor::OnDPMsg(boost::shared_ptr<qves::DpClient> client, boost::shared_ptr<qves::DpMessage> msg) {
  __sys_log("MOD_EB", 3, "app_monitor", "OnDPMsg", __LINE__, "dp_msg: %s", msg->method().c_str());
  std::string answer = Handle(msg->method(), msg->body());
  if (msg->expects_response()) {
    msg->SetReply(answer);
    client->Response(msg);
  }
}

}  // namespace supervisor
