// dpctl against a hub and C++ clients.
#include <fstream>

#include "bus_fixture.h"

namespace bustest {
namespace {

std::string Dpctl() { return EnvOr("BASEPLAT_TOOLS", ProgramDir().c_str()) + "/dpctl"; }

class BusTools : public ::testing::Test {
 protected:
  void SetUp() override {
    hub_ = StartHub();
    ASSERT_TRUE(hub_);
    addr_ = hub_->address().ToString();
  }
  std::vector<std::string> Args(std::vector<std::string> rest) {
    std::vector<std::string> argv = {Dpctl(), "--addr", addr_};
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
  }

  DpHub::Ptr hub_;
  std::string addr_;
};

TEST_F(BusTools, BadArgumentsPrintUsage) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"nothing", {}},
      {"unknown command", {"frob"}},
      {"unknown option", {"--frob", "send", "M"}},
      {"bad address", {"--addr", "nonsense:port", "send", "M"}},
      {"address without port", {"--addr", "127.0.0.1", "send", "M"}},
      {"send without method", {"send"}},
      {"request with extra words", {"request", "M", "a", "b"}},
      {"answer without reply mode", {"answer", "M"}},
      {"answer with both modes", {"answer", "M", "--echo", "--body", "x"}},
      {"bad time-out", {"--timeout", "soon", "request", "M"}},
      {"unreadable data file", {"send", "M", "@/nonexistent/file"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {Dpctl()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child ctl(argv, {}, true);
    ASSERT_TRUE(ctl.started());
    std::string out;
    EXPECT_EQ(2, ctl.Wait(&out)) << c.what;
    EXPECT_NE(std::string::npos, out.find("usage: dpctl")) << c.what << ": " << out;
  }
}

TEST_F(BusTools, RequestAndSendReachCppClients) {
  Peer cpp(hub_->address(), "cpp");
  cpp.on_message = [](DpClient::Ptr c, DpMessage::Ptr m) {
    if (!m->expects_response()) return;
    m->SetReply("pong:" + m->body());
    c->Response(m);
  };
  ASSERT_EQ(0, cpp->Listen("CTL_REQ", 1));
  ASSERT_EQ(0, cpp->Listen("CTL_NOTE", 0));

  std::string out;
  Child req(Args({"request", "CTL_REQ", "{\"type\":\"ping\"}", "--timeout", "2000"}));
  EXPECT_EQ(0, req.Wait(&out));
  EXPECT_EQ("pong:{\"type\":\"ping\"}\n", out);

  // Binary data from a file passes unchanged.
  std::string bytes("\0\x01\xff\n binary", 11);
  std::string path = testing::TempDir() + "dpctl_data_" + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << bytes;
  Child send(Args({"send", "CTL_NOTE", "@" + path, "--id", "9"}));
  EXPECT_EQ(0, send.Wait());
  std::remove(path.c_str());
  ASSERT_TRUE(cpp.WaitCount(2));
  auto note = cpp.messages()[1];
  EXPECT_EQ("CTL_NOTE", note->method());
  EXPECT_EQ(9u, note->id());
  EXPECT_EQ(bytes, note->body());

  Child none(Args({"request", "CTL_NOBODY", "x"}), {}, true);
  EXPECT_EQ(1, none.Wait(&out));
  EXPECT_NE(std::string::npos, out.find("nobody answers")) << out;
}

TEST_F(BusTools, LargeNotificationLeavesBeforeDpctlExits) {
  // dpctl exits right after queueing; the body must still reach the hub in full.
  Peer cpp(hub_->address(), "cpp");
  ASSERT_EQ(0, cpp->Listen("CTL_BIG", 0));
  std::string bytes(4u << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 12));
  std::string path = testing::TempDir() + "dpctl_big_" + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << bytes;
  Child send(Args({"send", "CTL_BIG", "@" + path}));
  EXPECT_EQ(0, send.Wait());
  std::remove(path.c_str());
  ASSERT_TRUE(cpp.WaitCount(1));
  EXPECT_EQ(bytes.size(), cpp.messages()[0]->size());
  EXPECT_TRUE(bytes == cpp.messages()[0]->body());
}

TEST_F(BusTools, AnswerAndListenServeCppClients) {
  Child answer(Args({"answer", "CTL_ECHO", "--echo", "--count", "2"}));
  Child fixed(Args({"answer", "CTL_FIXED", "--body", "{\"state\":200}", "--count", "1"}));
  Child listen(Args({"listen", "CTL_WATCH", "CTL_ECHO", "--count", "2"}));
  std::string line;
  ASSERT_TRUE(answer.ReadLine(&line));
  EXPECT_EQ("# listening to CTL_ECHO (answering)", line);
  ASSERT_TRUE(fixed.ReadLine(&line));
  ASSERT_TRUE(listen.ReadLine(&line));
  EXPECT_EQ("# listening to CTL_WATCH", line);
  ASSERT_TRUE(listen.ReadLine(&line));

  Peer cpp(hub_->address(), "cpp");
  std::string reply;
  ASSERT_EQ(qves::DP_OK, cpp->SendDpMessage("CTL_ECHO", 4, "one", 3, &reply, 3000));
  EXPECT_EQ("one", reply);
  ASSERT_EQ(qves::DP_OK, cpp->SendDpMessage("CTL_FIXED", 0, "q", 1, &reply, 3000));
  EXPECT_EQ("{\"state\":200}", reply);
  ASSERT_GT(cpp->SendDpMessage("CTL_WATCH", 6, "watched", 7), 0);
  ASSERT_EQ(qves::DP_OK, cpp->SendDpMessage("CTL_ECHO", 5, "two", 3, &reply, 3000));
  EXPECT_EQ("two", reply);

  std::string out;
  EXPECT_EQ(0, answer.Wait(&out));
  EXPECT_NE(std::string::npos, out.find("answered CTL_ECHO id=4")) << out;
  EXPECT_EQ(0, fixed.Wait());
  EXPECT_EQ(0, listen.Wait(&out));
  // The request copy arrives first (type 1), then the notification (type 0).
  EXPECT_NE(std::string::npos, out.find("CTL_ECHO id=4 type=1")) << out;
  EXPECT_NE(std::string::npos, out.find("CTL_WATCH id=6 type=0")) << out;
  EXPECT_NE(std::string::npos, out.find("watched\n")) << out;
}

}  // namespace
}  // namespace bustest
