#include "app_monitor.h"

#include <cstdio>

#include <json/json.h>

#include "qves/log.h"
#include "json_helpers.h"
#include "qves/xfile.h"

namespace supervisor {

const char kSupervisorCtrl[] = "DP_MSG_SUPERVISOR_CTRL";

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
  auto fail = [&answer](const char* why) {
    answer["state"] = 400;
    answer["error_msg"] = why;
  };
  Json::Value req;
  const bool parsed = method == kSupervisorCtrl && Json::String2Json(body, req);
  const std::string type = req.isObject() && req["type"].isString() ? req["type"].asString() : std::string();
  if (method != kSupervisorCtrl) {
    // Only this method is listened to; anything else did nothing and must not say it did.
    fail("unknown method");
  } else if (!parsed) {
    fail("parse json failed");
  } else if (type == "set_app_launch_cfg") {
    if (!req["body"].isObject()) {
      // Writing anything but an object would leave a list the launcher cannot start from.
      fail("parse json failed");
    } else if (!qves::XFile::write_all(list_path_, req["body"].toStyledString())) {
      // Written beside the list and renamed over it: a crash never leaves an empty list.
      printf("open %s failed\n", list_path_.c_str());
      fail("write config file failed");
    }
  } else if (type == "get_app_launch_cfg") {
    std::string text;
    if (!qves::XFile::read_all(list_path_, text)) {
      printf("open %s failed\n", list_path_.c_str());
      fail("read config file failed");
    } else {
      Json::Value list;
      Json::String2Json(text, list);
      answer["body"] = list;
    }
  } else {
    // A missing, misspelt or non-text "type" changed nothing: say so.
    fail("unknown type");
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
