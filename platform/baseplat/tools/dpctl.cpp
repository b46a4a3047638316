// dpctl: speaks to the local message bus from a shell.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "qves/dp_client.h"
#include "qves/event_service.h"
#include "qves/socket_address.h"
#include "sigslot/sigslot.h"

namespace {

const char kUsage[] =
    "usage: dpctl [--addr HOST:PORT] [--name NAME] COMMAND ...\n"
    "  send METHOD [DATA] [--id N]                  send a notification\n"
    "  request METHOD [DATA] [--id N] [--timeout MS] send a request, print the answer\n"
    "  listen METHOD... [--count N]                 print messages of these methods\n"
    "  answer METHOD (--echo | --body DATA) [--count N]\n"
    "                                               answer requests on METHOD\n"
    "DATA is the text itself, @FILE for the bytes of a file, or - for standard input.\n"
    "The hub address defaults to 127.0.0.1:6101; exit status 0 done, 1 bus error, 2 usage.\n";

int Usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "dpctl: %s\n", why.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// 64-bit on every target: a message id spans all of uint32_t, which a 32-bit long cannot hold.
bool ParseNumber(const std::string& text, long long min, long long max, long long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno || !end || *end || v < min || v > max) return false;
  *out = v;
  return true;
}

bool LoadData(const std::string& arg, std::string* out, std::string* err) {
  if (arg == "-") {
    out->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  if (!arg.empty() && arg[0] == '@') {
    std::ifstream in(arg.substr(1), std::ios::binary);
    if (!in) {
      *err = "cannot read " + arg.substr(1);
      return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  }
  *out = arg;
  return true;
}

const char* ResultText(int r) {
  switch (r) {
    case qves::DP_ERR_ARGS: return "bad arguments";
    case qves::DP_ERR_NOT_CONNECTED: return "not connected to the hub";
    case qves::DP_ERR_TIMEOUT: return "no answer in time";
    case qves::DP_ERR_NO_ANSWERER: return "nobody answers this method";
    case qves::DP_ERR_PEER_LOST: return "the answering party or the hub went away";
    case qves::DP_ERR_BUSY: return "too much unsent data";
    case qves::DP_ERR_NOT_ANSWERER: return "not ours to answer";
    case qves::DP_ERR_NOT_LISTENING: return "not listening";
    default: return "failed";
  }
}

// Prints or answers what arrives, and stops the loop after `count` messages (0: never).
class Receiver : public sigslot::has_slots {
 public:
  Receiver(qves::EventService::Ptr service, bool answer, bool echo, std::string body, long long count)
      : service_(service), answer_(answer), echo_(echo), body_(std::move(body)), count_(count) {}

  void OnMessage(qves::DpClient::Ptr client, qves::DpMessage::Ptr msg) {
    if (answer_) {
      if (!msg->expects_response()) return;
      msg->SetReply(echo_ ? msg->body() : body_);
      int r = client->Response(msg);
      std::printf("answered %s id=%u session=%u size=%zu: %s\n", msg->method().c_str(), msg->id(),
                  msg->session_id(), msg->size(), r > 0 ? "ok" : ResultText(r));
    } else {
      std::printf("%s id=%u type=%d session=%u size=%zu\n", msg->method().c_str(), msg->id(),
                  msg->type(), msg->session_id(), msg->size());
      std::fwrite(msg->data(), 1, msg->size(), stdout);
      std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    if (count_ > 0 && ++seen_ >= count_) service_->Stop();
  }

  void OnError(qves::DpClient::Ptr, int err) {
    std::fprintf(stderr, "dpctl: connection to the hub lost (%s); reconnecting\n", std::strerror(err));
  }

 private:
  qves::EventService::Ptr service_;
  bool answer_;
  bool echo_;
  std::string body_;
  long long count_;
  long long seen_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string addr_text = "127.0.0.1:6101";
  std::string name = "dpctl";
  long long id = 0, timeout = 1000, count = 0;
  bool echo = false, have_body = false;
  std::string body_spec;
  std::vector<std::string> pos;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--addr") {
      if (!value(&addr_text)) return Usage("--addr needs HOST:PORT");
    } else if (a == "--name") {
      if (!value(&name) || name.empty()) return Usage("--name needs a name");
    } else if (a == "--id") {
      if (!value(&v) || !ParseNumber(v, 0, UINT32_MAX, &id)) return Usage("--id needs a number");
    } else if (a == "--timeout") {
      if (!value(&v) || !ParseNumber(v, 1, 3600000, &timeout))
        return Usage("--timeout needs milliseconds");
    } else if (a == "--count") {
      if (!value(&v) || !ParseNumber(v, 0, 1LL << 30, &count)) return Usage("--count needs a number");
    } else if (a == "--echo") {
      echo = true;
    } else if (a == "--body") {
      if (!value(&body_spec)) return Usage("--body needs DATA");
      have_body = true;
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return Usage("unknown option " + a);
    } else {
      pos.push_back(a);
    }
  }
  if (pos.empty()) return Usage("no command");
  qves::SocketAddress addr;
  if (!addr.FromString(addr_text) || addr.port() <= 0) return Usage("bad address " + addr_text);

  const std::string cmd = pos[0];
  const bool sending = cmd == "send" || cmd == "request";
  if (sending) {
    if (pos.size() < 2 || pos.size() > 3) return Usage(cmd + " takes METHOD [DATA]");
  } else if (cmd == "listen") {
    if (pos.size() < 2) return Usage("listen takes METHOD...");
  } else if (cmd == "answer") {
    if (pos.size() != 2) return Usage("answer takes one METHOD");
    if (echo == have_body) return Usage("answer takes --echo or --body DATA");
  } else {
    return Usage("unknown command " + cmd);
  }

  std::string data, err;
  if (sending && pos.size() == 3 && !LoadData(pos[2], &data, &err)) return Usage(err);
  std::string body;
  if (have_body && !LoadData(body_spec, &body, &err)) return Usage(err);

  qves::EventService::Ptr service = qves::EventService::CreateCurrentEventService(name);
  qves::DpClient::Ptr client = qves::DpClient::CreateDpClient(service, addr, name);
  if (!client) return Usage("bad address " + addr_text);

  if (sending) {
    if (!client->IsConnected()) {
      std::fprintf(stderr, "dpctl: cannot reach the hub at %s\n", addr.ToString().c_str());
      return 1;
    }
    std::string reply;
    bool request = cmd == "request";
    int r = client->SendDpMessage(pos[1], static_cast<uint32_t>(id), data.data(), data.size(),
                                  request ? &reply : nullptr, static_cast<int>(timeout));
    if (r <= 0) {
      std::fprintf(stderr, "dpctl: %s %s: %s (%d)\n", cmd.c_str(), pos[1].c_str(), ResultText(r), r);
      return 1;
    }
    if (request) {
      std::fwrite(reply.data(), 1, reply.size(), stdout);
      std::fputc('\n', stdout);
    }
    return 0;
  }

  bool answer = cmd == "answer";
  Receiver receiver(service, answer, echo, body, count);
  client->SignalDpMessage.connect(&receiver, &Receiver::OnMessage);
  client->SignalDpError.connect(&receiver, &Receiver::OnError);
  for (size_t i = 1; i < pos.size(); ++i) {
    int r = client->Listen(pos[i], answer ? 1 : 0);
    if (r != 0) {
      std::fprintf(stderr, "dpctl: listen %s: %s (%d)\n", pos[i].c_str(), ResultText(r), r);
      return 1;
    }
    std::printf("# listening to %s%s\n", pos[i].c_str(), answer ? " (answering)" : "");
  }
  std::fflush(stdout);
  service->Run();
  client->DestoryDpClient();
  return 0;
}
