// The Python client (python/dpbus.py) against C++ clients through one hub.
#include "bus_fixture.h"

namespace bustest {
namespace {

const char kAnswerScript[] = R"PY(
import sys, dpbus
port, count = int(sys.argv[1]), int(sys.argv[2])
with dpbus.DpBus("127.0.0.1", port, "py_answer") as bus:
    bus.listen("PY_ECHO", answer=True)
    print("ready", flush=True)
    answered = 0
    while answered < count:
        msg = bus.receive(timeout=20)
        if msg is None:
            sys.exit(3)
        if msg.expects_response:
            bus.respond(msg, b"py:" + msg.data)
            answered += 1
print("done", flush=True)
)PY";

const char kClientScript[] = R"PY(
import sys, time, dpbus
port = int(sys.argv[1])
with dpbus.DpBus("127.0.0.1", port, "py_client") as bus:
    body = bytes(range(256)) * 4096
    reply = bus.request("CPP_ECHO", body, timeout_ms=3000, msg_id=12)
    print("echo", reply == b"cpp:" + body, len(reply), flush=True)
    try:
        bus.request("NOBODY_ANSWERS_THIS", b"{}", timeout_ms=3000)
        print("noanswer none", flush=True)
    except dpbus.DpError as e:
        print("noanswer", e.code, flush=True)
    t0 = time.monotonic()
    try:
        bus.request("CPP_SILENT", b"", timeout_ms=300)
        print("silent answered", flush=True)
    except dpbus.DpError as e:
        print("silent", e.code, int((time.monotonic() - t0) * 1000), flush=True)
    bus.listen("CPP_NOTE")
    print("listening", flush=True)
    msg = bus.receive(timeout=10)
    print("note", msg.method, msg.msg_id, msg.type, msg.data.decode(), flush=True)
    bus.notify("PY_NOTE", "from python", msg_id=3)
    print("end", flush=True)
)PY";

std::vector<std::string> PythonArgs(const char* script, std::vector<std::string> args) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<std::string> PythonEnv() {
  return {"PYTHONPATH=" + EnvOr("BASEPLAT_PY", (SourceDir() + "/../python").c_str()), "PYTHONDONTWRITEBYTECODE=1"};
}

TEST(BusPython, PythonAnswersARequestSentFromInsideAHandler) {
  DpHub::Ptr hub = StartHub();
  ASSERT_TRUE(hub);
  const int rounds = 5;
  Child py(PythonArgs(kAnswerScript, {std::to_string(hub->address().port()), std::to_string(rounds)}),
           PythonEnv());
  ASSERT_TRUE(py.started());
  std::string line;
  ASSERT_TRUE(py.ReadLine(&line, 15000));
  ASSERT_EQ("ready", line);

  // The C++ handler of OUTER_REQ asks the Python client, on the handler's own thread.
  Peer outer(hub->address(), "outer");
  outer.on_message = [](DpClient::Ptr c, DpMessage::Ptr m) {
    std::string inner;
    int r = c->SendDpMessage("PY_ECHO", 0, m->data(), m->size(), &inner, 3000);
    m->SetReply(r > 0 ? "outer(" + inner + ")" : "failed " + std::to_string(r));
    c->Response(m);
  };
  ASSERT_EQ(0, outer->Listen("OUTER_REQ", 1));
  Peer sender(hub->address(), "sender");
  for (int i = 0; i < rounds; ++i) {
    std::string reply, body = "{\"n\":" + std::to_string(i) + "}";
    ASSERT_EQ(qves::DP_OK, sender->SendDpMessage("OUTER_REQ", 0, body.data(), body.size(), &reply, 5000));
    EXPECT_EQ("outer(py:" + body + ")", reply);
  }
  std::string rest;
  EXPECT_EQ(0, py.Wait(&rest));
  EXPECT_EQ("done\n", rest);
}

TEST(BusPython, PythonClientRequestsListensAndNotifies) {
  DpHub::Ptr hub = StartHub();
  ASSERT_TRUE(hub);
  Peer echo(hub->address(), "cpp_echo");
  echo.on_message = [](DpClient::Ptr c, DpMessage::Ptr m) {
    if (m->method() != "CPP_ECHO") return;
    m->SetReply("cpp:" + m->body());
    c->Response(m);
  };
  ASSERT_EQ(0, echo->Listen("CPP_ECHO", 1));
  ASSERT_EQ(0, echo->Listen("CPP_SILENT", 1));
  ASSERT_EQ(0, echo->Listen("PY_NOTE", 0));

  Child py(PythonArgs(kClientScript, {std::to_string(hub->address().port())}), PythonEnv());
  ASSERT_TRUE(py.started());
  std::string line;
  ASSERT_TRUE(py.ReadLine(&line, 15000));
  EXPECT_EQ("echo True " + std::to_string(4 + 256 * 4096), line);
  ASSERT_TRUE(py.ReadLine(&line));
  EXPECT_EQ("noanswer " + std::to_string(qves::DP_ERR_NO_ANSWERER), line);
  ASSERT_TRUE(py.ReadLine(&line));
  int code = 0, ms = 0;
  ASSERT_EQ(2, sscanf(line.c_str(), "silent %d %d", &code, &ms)) << line;
  EXPECT_EQ(qves::DP_ERR_TIMEOUT, code);
  EXPECT_GE(ms, 290);
  EXPECT_LE(ms, 400);
  ASSERT_TRUE(py.ReadLine(&line));
  ASSERT_EQ("listening", line);
  ASSERT_GT(echo->SendDpMessage("CPP_NOTE", 8, "to python", 9), 0);
  ASSERT_TRUE(py.ReadLine(&line));
  EXPECT_EQ("note CPP_NOTE 8 0 to python", line);
  ASSERT_TRUE(echo.WaitCount(3));  // CPP_ECHO, CPP_SILENT, then PY_NOTE
  auto last = echo.messages().back();
  EXPECT_EQ("PY_NOTE", last->method());
  EXPECT_EQ(3u, last->id());
  EXPECT_EQ("from python", last->body());
  EXPECT_EQ(0, py.Wait());
}

}  // namespace
}  // namespace bustest
