// Routing of the message bus: who gets notifications and requests, answers, time-outs, order,
// large bodies and requests sent from inside handlers.
#include <algorithm>
#include <atomic>
#include <random>

#include "bus_fixture.h"

namespace bustest {
namespace {

class BusDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    hub_ = StartHub();
    ASSERT_TRUE(hub_);
    addr_ = hub_->address();
  }
  std::unique_ptr<Peer> MakePeer(const std::string& name) {
    auto p = std::make_unique<Peer>(addr_, name);
    EXPECT_TRUE(p->client() && p->client()->IsConnected()) << name;
    return p;
  }
  // An answering party that replies "<prefix><body>".
  std::unique_ptr<Peer> MakeAnswerer(const std::string& name, const std::string& method,
                                     const std::string& prefix) {
    auto p = MakePeer(name);
    p->on_message = [prefix](DpClient::Ptr c, DpMessage::Ptr m) {
      if (!m->expects_response()) return;
      m->SetReply(prefix + m->body());
      c->Response(m);
    };
    EXPECT_EQ(0, (*p)->Listen(method, 1));
    return p;
  }

  DpHub::Ptr hub_;
  SocketAddress addr_;
};

TEST_F(BusDelivery, NotificationReachesEverySubscriberAndNobodyElse) {
  auto a = MakePeer("listener_a");
  auto b = MakePeer("listener_b");
  auto c = MakePeer("answerer_c");
  auto other = MakePeer("other_method");
  auto sender = MakePeer("sender");
  ASSERT_EQ(0, (*a)->Listen("SYS_SRV_IP_CHANGED", 0));
  ASSERT_EQ(0, (*b)->Listen("SYS_SRV_IP_CHANGED", 2));  // any flag but 1 means listener
  ASSERT_EQ(0, (*c)->Listen("SYS_SRV_IP_CHANGED", 1));
  ASSERT_EQ(0, (*other)->Listen("SS_DEV_NAME_CHANGED", 0));

  const std::string body = R"({"type":"ip_changed","body":{"ip":"192.168.1.9"}})";
  ASSERT_GT((*sender)->SendDpMessage("SYS_SRV_IP_CHANGED", 77, body.data(), body.size(), nullptr, 100), 0);
  // Sent after the first one by the same sender, so it arrives after it.
  ASSERT_GT((*sender)->SendDpMessage("SS_DEV_NAME_CHANGED", 0, "x", 1), 0);

  for (Peer* p : {a.get(), b.get(), c.get()}) {
    ASSERT_TRUE(p->WaitCount(1));
    auto m = p->messages()[0];
    EXPECT_EQ("SYS_SRV_IP_CHANGED", m->method());
    EXPECT_EQ(77u, m->id());
    EXPECT_EQ(qves::DP_TYPE_NOTIFY, m->type());
    EXPECT_FALSE(m->expects_response());
    EXPECT_EQ(body, m->body());
  }
  ASSERT_TRUE(other->WaitCount(1));
  EXPECT_EQ("SS_DEV_NAME_CHANGED", other->messages()[0]->method());
  ASSERT_TRUE(a->Synced() && b->Synced() && c->Synced());
  EXPECT_EQ(1u, a->count());
  EXPECT_EQ(1u, b->count());
  EXPECT_EQ(1u, c->count());
  EXPECT_EQ(1u, other->count());
  EXPECT_EQ(0u, sender->count());
}

TEST_F(BusDelivery, RequestIsAnsweredByTheAnsweringPartyAndSeenByListeners) {
  auto answerer = MakeAnswerer("analyzer", "ALG_BROADCAST_MESSAGE", "ans:");
  auto listener = MakePeer("passage");
  std::atomic<int> listener_response{0};
  listener->on_message = [&](DpClient::Ptr c, DpMessage::Ptr m) {
    m->SetReply("from the listener");
    listener_response = c->Response(m);
  };
  ASSERT_EQ(0, (*listener)->Listen("ALG_BROADCAST_MESSAGE", 0));
  auto sender = MakePeer("sender");

  std::string reply = "old contents";
  ASSERT_EQ(qves::DP_OK, (*sender)->SendDpMessage("ALG_BROADCAST_MESSAGE", 5, "abilities", 9, &reply, 1000));
  EXPECT_EQ("ans:abilities", reply);

  ASSERT_TRUE(listener->WaitCount(1));
  auto copy = listener->messages()[0];
  EXPECT_EQ(qves::DP_TYPE_REQUEST, copy->type());
  EXPECT_FALSE(copy->expects_response());
  EXPECT_EQ("abilities", copy->body());
  EXPECT_EQ(5u, copy->id());
  EXPECT_EQ(qves::DP_ERR_NOT_ANSWERER, listener_response.load());

  // The answer can reach the sender before the answerer's handler has recorded the message.
  ASSERT_TRUE(answerer->WaitCount(1));
  ASSERT_EQ(1u, answerer->count());
  auto orig = answerer->messages()[0];
  EXPECT_TRUE(orig->expects_response());
  EXPECT_EQ(copy->session_id(), orig->session_id());
  // A second Response to the same message is refused.
  EXPECT_EQ(qves::DP_ERR_NOT_ANSWERER, (*answerer)->Response(orig));
}

TEST_F(BusDelivery, RequestWithoutAnsweringPartyFailsAtOnceAfterReachingListeners) {
  auto listener = MakePeer("listener");
  ASSERT_EQ(0, (*listener)->Listen("NOBODY_ANSWERS", 0));
  auto sender = MakePeer("sender");
  for (const char* method : {"NOBODY_ANSWERS", "NOBODY_LISTENS"}) {
    std::string reply;
    Clock::time_point t0 = Clock::now();
    EXPECT_EQ(qves::DP_ERR_NO_ANSWERER,
              (*sender)->SendDpMessage(method, 0, "{}", 2, &reply, 5000)) << method;
    EXPECT_LT(ElapsedMs(t0), 500) << method;
  }
  ASSERT_TRUE(listener->WaitCount(1));
  EXPECT_EQ(qves::DP_TYPE_REQUEST, listener->messages()[0]->type());
}

TEST_F(BusDelivery, TimeOutIsHonouredAndLateAnswersGoNowhere) {
  auto silent = MakePeer("silent");  // keeps the requests, answers later from another thread
  ASSERT_EQ(0, (*silent)->Listen("SLOW_METHOD", 1));
  auto sender = MakePeer("sender");
  for (int ms : {200, 500}) {
    std::string reply;
    Clock::time_point t0 = Clock::now();
    EXPECT_EQ(qves::DP_ERR_TIMEOUT, (*sender)->SendDpMessage("SLOW_METHOD", 1, "a", 1, &reply, ms));
    long took = ElapsedMs(t0);
    EXPECT_GE(took, ms);
    EXPECT_LE(took, ms + ms / 10) << "asked for " << ms;
  }
  ASSERT_TRUE(silent->WaitCount(2));
  // The late answers must not be taken for the answer of the next request.
  for (auto& m : silent->messages()) {
    m->SetReply("late");
    EXPECT_EQ(qves::DP_OK, (*silent)->Response(m));
  }
  std::thread answer_later;
  silent->on_message = [&](DpClient::Ptr c, DpMessage::Ptr m) {
    answer_later = std::thread([c, m] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      m->SetReply("in time");
      c->Response(m);
    });
  };
  std::string reply;
  EXPECT_EQ(qves::DP_OK, (*sender)->SendDpMessage("SLOW_METHOD", 2, "b", 1, &reply, 2000));
  EXPECT_EQ("in time", reply);
  ASSERT_TRUE(silent->WaitCount(3));
  answer_later.join();
}

TEST_F(BusDelivery, AnsweringPartyThatLeavesFailsItsRequestsAtOnce) {
  auto answerer = MakePeer("leaver");
  ASSERT_EQ(0, (*answerer)->Listen("LEAVING", 1));
  auto sender = MakePeer("sender");
  std::thread killer([&] {
    answerer->WaitCount(1);
    (*answerer)->DestoryDpClient();
  });
  std::string reply;
  Clock::time_point t0 = Clock::now();
  EXPECT_EQ(qves::DP_ERR_PEER_LOST, (*sender)->SendDpMessage("LEAVING", 0, "x", 1, &reply, 5000));
  EXPECT_LT(ElapsedMs(t0), 2000);
  killer.join();
  EXPECT_EQ(qves::DP_ERR_NOT_CONNECTED, (*answerer)->SendDpMessage("LEAVING", 0, "x", 1));
}

TEST_F(BusDelivery, MessagesOfOneSenderArriveInOrder) {
  auto answerer = MakeAnswerer("answerer", "ORDER_REQ", "");
  auto listener = MakePeer("listener");
  ASSERT_EQ(0, (*listener)->Listen("ORDER_A", 0));
  ASSERT_EQ(0, (*listener)->Listen("ORDER_B", 0));
  ASSERT_EQ(0, (*listener)->Listen("ORDER_REQ", 0));
  auto sender = MakePeer("sender");
  const uint32_t n = 3000;
  for (uint32_t i = 0; i < n; ++i) {
    std::string text = std::to_string(i);
    if (i % 500 == 250) {
      std::string reply;
      ASSERT_EQ(qves::DP_OK, (*sender)->SendDpMessage("ORDER_REQ", i, text.data(), text.size(), &reply, 2000));
      ASSERT_EQ(text, reply);
    } else {
      ASSERT_GT((*sender)->SendDpMessage(i % 2 ? "ORDER_A" : "ORDER_B", i, text.data(), text.size()), 0);
    }
  }
  ASSERT_TRUE(listener->WaitCount(n, 10000));
  auto got = listener->messages();
  for (uint32_t i = 0; i < n; ++i) {
    ASSERT_EQ(i, got[i]->id());
    ASSERT_EQ(std::to_string(i), got[i]->body());
  }
}

TEST_F(BusDelivery, MultiMegabyteBodiesPassUnchanged) {
  std::mt19937 rng(7);
  auto random_bytes = [&rng](size_t n) {
    std::string s(n, '\0');
    for (auto& ch : s) ch = static_cast<char>(rng());
    return s;
  };
  const std::string request = random_bytes(6u << 20);
  const std::string answer = random_bytes((5u << 20) + 3);
  const std::string notice = random_bytes(3u << 20);

  auto answerer = MakePeer("jpeg_answerer");
  answerer->on_message = [&](DpClient::Ptr c, DpMessage::Ptr m) {
    if (!m->expects_response()) return;
    m->SetReply(m->body() == request ? answer : std::string("mismatch"));
    c->Response(m);
  };
  ASSERT_EQ(0, (*answerer)->Listen("BIG_REQ", 1));
  auto listener = MakePeer("listener");
  ASSERT_EQ(0, (*listener)->Listen("BIG_NOTE", 0));
  auto sender = MakePeer("sender");

  ASSERT_GT((*sender)->SendDpMessage("BIG_NOTE", 0, notice.data(), notice.size()), 0);
  std::string reply;
  ASSERT_EQ(qves::DP_OK, (*sender)->SendDpMessage("BIG_REQ", 0, request.data(), request.size(), &reply, 5000));
  EXPECT_TRUE(reply == answer) << "reply of " << reply.size() << " bytes differs";
  ASSERT_TRUE(listener->WaitCount(1));
  EXPECT_TRUE(listener->messages()[0]->body() == notice);

  std::string too_big(qves::DP_MAX_BODY_SIZE + 1, 'x');
  EXPECT_EQ(qves::DP_ERR_ARGS, (*sender)->SendDpMessage("BIG_NOTE", 0, too_big.data(), too_big.size()));
}

TEST_F(BusDelivery, HandlerSendsRequestsFromInsideAHandler) {
  auto inner = MakeAnswerer("inner", "INNER_REQ", "inner:");
  // The outer answerer asks INNER_REQ through its own client while handling OUTER_REQ, on its
  // event service thread; the reply must still come.
  auto outer = MakePeer("outer");
  outer->on_message = [](DpClient::Ptr c, DpMessage::Ptr m) {
    std::string inner_reply;
    int r = c->SendDpMessage("INNER_REQ", 0, m->data(), m->size(), &inner_reply, 2000);
    m->SetReply(r > 0 ? "outer(" + inner_reply + ")" : "failed " + std::to_string(r));
    c->Response(m);
  };
  ASSERT_EQ(0, (*outer)->Listen("OUTER_REQ", 1));
  auto sender = MakePeer("sender");
  for (int i = 0; i < 20; ++i) {
    std::string reply, body = "q" + std::to_string(i);
    ASSERT_EQ(qves::DP_OK, (*sender)->SendDpMessage("OUTER_REQ", 0, body.data(), body.size(), &reply, 3000));
    EXPECT_EQ("outer(inner:" + body + ")", reply);
  }
}

TEST_F(BusDelivery, UnlistenEndsASubscription) {
  auto answerer = MakeAnswerer("answerer", "SOMETIMES", "a:");
  auto sender = MakePeer("sender");
  std::string reply;
  ASSERT_EQ(qves::DP_OK, (*sender)->SendDpMessage("SOMETIMES", 0, "1", 1, &reply, 1000));
  EXPECT_EQ(0, (*answerer)->Unlisten("SOMETIMES"));
  EXPECT_EQ(qves::DP_ERR_NO_ANSWERER, (*sender)->SendDpMessage("SOMETIMES", 0, "2", 1, &reply, 1000));
  EXPECT_EQ(qves::DP_ERR_NOT_LISTENING, (*answerer)->Unlisten("SOMETIMES"));
  // Listening again as a mere listener: still nobody answers, but the copy arrives.
  ASSERT_EQ(0, (*answerer)->Listen("SOMETIMES", 0));
  EXPECT_EQ(qves::DP_ERR_NO_ANSWERER, (*sender)->SendDpMessage("SOMETIMES", 0, "3", 1, &reply, 1000));
  ASSERT_TRUE(answerer->WaitCount(2));
  EXPECT_EQ("3", answerer->messages()[1]->body());
}

TEST_F(BusDelivery, BadArgumentsAreRefused) {
  auto peer = MakePeer("peer");
  std::string reply;
  const std::string long_name(qves::DP_MAX_METHOD_LEN + 1, 'M');
  struct Case {
    const char* what;
    std::string method;
    const void* data;
    size_t size;
  } cases[] = {
      {"empty method", "", "x", 1},
      {"blank in method", "A B", "x", 1},
      {"control byte in method", "A\nB", "x", 1},
      {"method too long", long_name, "x", 1},
      {"size without data", "OK_METHOD", nullptr, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qves::DP_ERR_ARGS, (*peer)->SendDpMessage(c.method, 0, c.data, c.size)) << c.what;
    EXPECT_EQ(qves::DP_ERR_ARGS, (*peer)->SendDpMessage(c.method, 0, c.data, c.size, &reply, 100)) << c.what;
    if (c.data) {
      EXPECT_EQ(qves::DP_ERR_ARGS, (*peer)->Listen(c.method, 1)) << c.what;
    }
  }
  EXPECT_EQ(qves::DP_ERR_ARGS, (*peer)->Response(DpMessage::Ptr()));
  DpMessage::Ptr made(new DpMessage("X", 0, qves::DP_TYPE_REQUEST, "a", 1));
  EXPECT_EQ(qves::DP_ERR_NOT_ANSWERER, (*peer)->Response(made));
  // An empty body is fine.
  EXPECT_GT((*peer)->SendDpMessage("OK_METHOD", 0, nullptr, 0), 0);
}

}  // namespace
}  // namespace bustest
