// A bus client for system tests: answers requests on one method by asking another method from
// inside its handler, and keeps its subscription across hub restarts.
//   bus_probe OUTER INNER
#include <cstdio>
#include <string>

#include "qves/dp_client.h"
#include "qves/event_service.h"

namespace {

class Probe : public sigslot::has_slots {
 public:
  Probe(const std::string& inner) : inner_(inner) {}
  void OnMessage(qves::DpClient::Ptr client, qves::DpMessage::Ptr msg) {
    if (!msg->expects_response()) return;
    std::string reply;
    int rc = client->SendDpMessage(inner_, 0, msg->data(), msg->size(), &reply, 2000);
    msg->SetReply(rc > 0 ? "outer(" + reply + ")" : "outer failed " + std::to_string(rc));
    client->Response(msg);
  }

 private:
  std::string inner_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bus_probe OUTER INNER\n");
    return 2;
  }
  auto service = qves::EventService::CreateCurrentEventService("bus_probe");
  auto client = qves::DpClient::CreateDpClient(service, qves::SocketAddress("127.0.0.1", 6101), "bus_probe");
  if (!client) return 1;
  Probe probe(argv[2]);
  client->SignalDpMessage.connect(&probe, &Probe::OnMessage);
  int rc = client->Listen(argv[1], 1);
  printf("listen %s: %d\n", argv[1], rc);
  fflush(stdout);
  service->Run();
}
