// The launcher's service after start-up: hands out and replaces the launch list over the bus.
#pragma once

#include <string>

#include "qves/dp_client.h"
#include "qves/event_service.h"
#include "sigslot/sigslot.h"

namespace supervisor {

extern const char kSupervisorCtrl[];  // "DP_MSG_SUPERVISOR_CTRL"

class AppMonitor : public qves::MessageHandler, public sigslot::has_slots {
 public:
  // `list_path` is the launch list that requests read and write.
  explicit AppMonitor(const std::string& list_path);
  ~AppMonitor() override;

  int InitDpClient(const qves::SocketAddress& hub);
  void OnDPMsg(boost::shared_ptr<qves::DpClient> client, boost::shared_ptr<qves::DpMessage> msg);
  void OnMessage(qves::Message*) override {}

  // Answers one request body; the styled answer text. "state" 200 when the request was done,
  // 400 with "error_msg" "parse json failed", "write config file failed", "read config file
  // failed", "unknown type" (no "type" this service knows) or "unknown method".
  std::string Handle(const std::string& method, const std::string& body);

 private:
  std::string list_path_;
  qves::EventService::Ptr service_;
  boost::shared_ptr<qves::DpClient> client_;
};

}  // namespace supervisor
