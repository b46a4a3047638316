// The record-store client against a stand-in recording daemon on a private bus hub.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "baseplat_testing/log_capture.h"
#include "json_helpers.h"
#include "qves/dp_client.h"
#include "qves/dp_hub.h"
#include "qves/event_service.h"
#include "qves/log.h"
#include "store/record_clientimpl.h"

namespace {

namespace fs = std::filesystem;
using qves::MemBuffer;
typedef boost::shared_ptr<MemBuffer> Buf;

// The recording daemon as this client sees it: answers "STORE_BUSINESS_REQUEST" with whatever
// `answer` returns for the request text (no answer at all when it returns false).
class FakeRecordStore : public sigslot::has_slots {
 public:
  explicit FakeRecordStore(const qves::SocketAddress& hub) {
    service_ = qves::EventService::CreateEventService(nullptr, "fake_recstore");
    client_ = qves::DpClient::CreateDpClient(service_, hub, "recstore_app");
    client_->SignalDpMessage.connect(this, &FakeRecordStore::OnMessage);
    listening_ = client_->Listen("STORE_BUSINESS_REQUEST", 1) == 0;
  }
  ~FakeRecordStore() override {
    client_->DestoryDpClient();
    std::promise<void> done;
    service_->PostTask([&done] { done.set_value(); });
    done.get_future().wait_for(std::chrono::seconds(5));
  }
  bool listening() const { return listening_; }

  std::function<bool(const std::string& request, std::string* reply)> answer;

  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  std::vector<uint32_t> ids() {
    std::lock_guard<std::mutex> lock(mu_);
    return ids_;
  }

 private:
  void OnMessage(qves::DpClient::Ptr c, qves::DpMessage::Ptr m) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(m->body());
      ids_.push_back(m->id());
    }
    std::string reply;
    if (m->expects_response() && answer && answer(m->body(), &reply)) {
      m->SetReply(reply);
      c->Response(m);
    }
  }

  qves::EventService::Ptr service_;
  qves::DpClient::Ptr client_;
  bool listening_ = false;
  std::mutex mu_;
  std::vector<std::string> requests_;
  std::vector<uint32_t> ids_;
};

std::string Compact(const Json::Value& v) { return Json::toSimpleString(v); }

using baseplat_testing::LogHas;

class RecordClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("recclient_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "html" / "rec");
    fs::create_directories(dir_ / "log");
    fs::create_directories(dir_ / "outside");
    qves::LogSetStore((dir_ / "log").c_str(), 1 << 20);
    qves::LogSetStderr(false);

    hub_.reset(new qves::DpHub());
    ASSERT_TRUE(hub_->Start(qves::SocketAddress("127.0.0.1", 0)));
    store_.reset(new FakeRecordStore(hub_->address()));
    ASSERT_TRUE(store_->listening());

    service_ = qves::EventService::CreateEventService(nullptr, "rec_client_test");
    store::RecordClientImpl::Options opt;
    opt.hub = hub_->address();
    opt.image_root = (dir_ / "html").string();
    client_ = store::RecordClientImpl::Create(service_, opt);
    ASSERT_TRUE(client_);
  }
  void TearDown() override {
    client_.reset();
    store_.reset();
    hub_.reset();
    Log_Deinit();
    fs::remove_all(dir_);
  }

  // A record file under the image folder: `image` then `info`.
  void WriteRecord(const std::string& rel, const std::string& image, const std::string& info) {
    FILE* f = std::fopen((dir_ / "html" / rel).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string all = image + info;
    ASSERT_EQ(std::fwrite(all.data(), 1, all.size(), f), all.size());
    std::fclose(f);
  }

  // The stand-in answers every request with `answer`.
  void AnswerWith(const Json::Value& answer) {
    const std::string text = Compact(answer);
    store_->answer = [text](const std::string&, std::string* reply) {
      *reply = text;
      return true;
    };
  }

  static Json::Value Ok(const Json::Value& body) {
    Json::Value a(Json::objectValue);
    a["state"] = 200;
    a["body"] = body;
    return a;
  }
  static Json::Value File(const std::string& path, int image, int info, const char* suffix = "") {
    Json::Value b(Json::objectValue);
    b[std::string("image_path") + suffix] = path;
    b[std::string("image_size") + suffix] = image;
    b[std::string("struct_size") + suffix] = info;
    return b;
  }

  static Buf NewBuf() { return MemBuffer::CreateMemBuffer(); }

  fs::path dir_;
  qves::DpHub::Ptr hub_;
  std::unique_ptr<FakeRecordStore> store_;
  qves::EventService::Ptr service_;
  store::RecordClient::Ptr client_;
};

std::string Bytes(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
  return s;
}

TEST_F(RecordClientTest, ReadsImageAndInfoOfOneRecord) {
  const std::string image = Bytes(5000, 'J'), info = Bytes(700, 'r');
  WriteRecord("rec/1.rec", image, info);
  AnswerWith(Ok(File("/rec/1.rec", 5000, 700)));

  Buf img = NewBuf(), inf = NewBuf();
  img->WriteString("old");  // the client appends
  EXPECT_EQ(client_->GetRecordImageAndInfo("20240101/abc", img, inf), 200);
  EXPECT_EQ(img->ToString(), "old" + image);
  EXPECT_EQ(inf->ToString(), info);

  ASSERT_EQ(store_->requests().size(), 1u);
  Json::Value req;
  ASSERT_TRUE(Json::String2Json(store_->requests()[0], req));
  EXPECT_EQ(req["type"].asString(), "STORE_READ_IMG_REQUEST");
  EXPECT_EQ(req["module"].asString(), "STORE_BUSINESS_REQUEST");
  EXPECT_EQ(Compact(req["body"]), "{\"id\":\"20240101/abc\"}\n");
  EXPECT_EQ(store_->ids()[0], 0u);
}

TEST_F(RecordClientTest, ReadsTwoImagesAndBothInfoParts) {
  const std::string image1 = Bytes(2500, 'a'), info1 = Bytes(1030, 'b');
  const std::string image2 = Bytes(1024, 'c'), info2 = Bytes(3, 'd');
  WriteRecord("rec/a.rec", image1, info1);
  WriteRecord("rec/b.rec", image2, info2);
  Json::Value body = File("/rec/a.rec", 2500, 1030);
  Json::Value second = File("/rec/b.rec", 1024, 3, "1");
  for (const auto& name : second.getMemberNames()) body[name] = second[name];
  AnswerWith(Ok(body));

  Buf i1 = NewBuf(), i2 = NewBuf(), inf = NewBuf();
  EXPECT_EQ(client_->GetRecordImageAndInfo("r1", i1, "r2", i2, inf), 200);
  EXPECT_EQ(i1->ToString(), image1);
  EXPECT_EQ(i2->ToString(), image2);
  EXPECT_EQ(inf->ToString(), info1 + info2);

  Json::Value req;
  ASSERT_TRUE(Json::String2Json(store_->requests().at(0), req));
  EXPECT_EQ(Compact(req["body"]), "{\"id\":\"r1\",\"ids\":\"r2\"}\n");
}

TEST_F(RecordClientTest, AnswerStateOtherThan200IsReturnedAndItsMessageLogged) {
  Json::Value a(Json::objectValue);
  a["state"] = 404;
  a["err_msg"] = "record 9f31c7 not stored";
  AnswerWith(a);
  Buf b1 = NewBuf(), b2 = NewBuf(), b3 = NewBuf();
  EXPECT_EQ(client_->GetRecordImageAndInfo("x", b1, b2), 404);
  EXPECT_EQ(client_->GetRecordImageAndInfo("x", b1, "y", b2, b3), 404);
  EXPECT_TRUE(LogHas("record 9f31c7 not stored"));
  EXPECT_TRUE(b1->empty() && b2->empty() && b3->empty());
}

// Answers with state 200 whose first file cannot serve the request. `one` is the result of the
// three-argument form, `two` that of the five-argument form (whose second file is good).
struct BadFileCase {
  const char* name;
  Json::Value path;
  Json::Value image_size;
  Json::Value struct_size;
  int one;
  int two;
  const char* logged;  // by both forms
};

TEST_F(RecordClientTest, BadRecordFilesAndRefusedPathsFailWithoutReading) {
  WriteRecord("rec/short.rec", Bytes(100, 's'), "");  // shorter than announced below
  WriteRecord("rec/good.rec", Bytes(64, 'g'), Bytes(8, 'i'));
  WriteRecord("rec/second.rec", Bytes(10, 'k'), Bytes(2, 'l'));
  {
    std::FILE* f = std::fopen((dir_ / "outside" / "secret").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("secret", f);
    std::fclose(f);
  }
  ASSERT_EQ(mkfifo((dir_ / "html" / "rec" / "fifo").c_str(), 0600), 0);

  const std::vector<BadFileCase> cases = {
      {"file shorter than announced", "/rec/short.rec", 80, 40, -600, -400, ""},
      {"missing file", "/rec/none.rec", 1, 1, -600, -600, ""},
      {"climbs out with ..", "/../outside/secret", 6, 0, -600, -600, "refused record file path"},
      {"climbs out of a sub-folder", "/rec/../../outside/secret", 6, 0, -600, -600,
       "refused record file path"},
      {"no leading slash", "rec/good.rec", 64, 8, -600, -600, "refused record file path"},
      {"path not a text", 5, 64, 8, -600, -600, "image_path is missing or not a text"},
      {"negative image size", "/rec/good.rec", -1, 8, -600, -400, "image_size=-1 is out of range"},
      {"image size over the cap", "/rec/good.rec", Json::Int64(1) << 40, 8, -600, -400,
       "image_size=1099511627776 is out of range"},
      {"record size that wraps a 32-bit sum", "/rec/good.rec", 64, Json::UInt(0xFFFFFFC8u), -600, -400,
       "struct_size=4294967240 is out of range"},
      {"size given as a text", "/rec/good.rec", "64", 8, -600, -400,
       "image_size is missing or not an integer"},
      {"a FIFO, not a file", "/rec/fifo", 0, 0, -600, -600, ""},
  };
  for (const BadFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value body(Json::objectValue);
    body["image_path"] = c.path;
    body["image_size"] = c.image_size;
    body["struct_size"] = c.struct_size;
    body["image_path1"] = "/rec/second.rec";
    body["image_size1"] = 10;
    body["struct_size1"] = 2;
    AnswerWith(Ok(body));

    Buf img = NewBuf(), inf = NewBuf();
    EXPECT_EQ(client_->GetRecordImageAndInfo("id", img, inf), c.one);
    Buf i1 = NewBuf(), i2 = NewBuf(), inf2 = NewBuf();
    EXPECT_EQ(client_->GetRecordImageAndInfo("id", i1, "ids", i2, inf2), c.two);
    // Nothing from outside the image folder ever reaches a buffer.
    for (const Buf& b : {img, inf, i1, i2, inf2}) {
      EXPECT_EQ(b->ToString().find("secret"), std::string::npos);
    }
    EXPECT_TRUE(i2->empty());  // the first pass failed, the second never ran
    if (*c.logged) {
      EXPECT_TRUE(LogHas(c.logged)) << c.logged;
    }
  }
  EXPECT_TRUE(LogHas("file " + (dir_ / "html").string() + "/rec/short.rec size [100], not match [80 + 40]."));
  EXPECT_TRUE(LogHas("open file " + (dir_ / "html").string() + "/rec/none.rec failed."));
}

TEST_F(RecordClientTest, SecondFileOfTheTwoImageRequestIsCheckedToo) {
  WriteRecord("rec/a.rec", Bytes(20, 'a'), Bytes(4, 'b'));
  WriteRecord("rec/b.rec", Bytes(20, 'c'), "");
  Json::Value body = File("/rec/a.rec", 20, 4);
  body["image_path1"] = "/rec/b.rec";
  body["image_size1"] = 20;
  body["struct_size1"] = 4;  // the file lacks its record part
  AnswerWith(Ok(body));
  Buf i1 = NewBuf(), i2 = NewBuf(), inf = NewBuf();
  EXPECT_EQ(client_->GetRecordImageAndInfo("id", i1, "ids", i2, inf), -400);

  body["image_path1"] = "/../b.rec";
  AnswerWith(Ok(body));
  EXPECT_EQ(client_->GetRecordImageAndInfo("id", i1, "ids", i2, inf), -600);
}

TEST_F(RecordClientTest, UnusableAnswersAreFailedRequests) {
  const std::vector<std::string> answers = {"", "not json", "[200]", "{\"state\":\"200\"}",
                                            "{\"body\":{}}"};
  for (const std::string& text : answers) {
    SCOPED_TRACE(text);
    store_->answer = [text](const std::string&, std::string* reply) {
      *reply = text;
      return true;
    };
    Buf a = NewBuf(), b = NewBuf(), c = NewBuf();
    EXPECT_EQ(client_->GetRecordImageAndInfo("id", a, b), -400);
    EXPECT_EQ(client_->GetRecordImageAndInfo("id", a, "ids", b, c), -400);
    EXPECT_EQ(client_->GetDbKey(), -1);
    EXPECT_EQ(client_->GetMaxGroupID(), -1);
  }
}

TEST_F(RecordClientTest, NoRecordingDaemonFailsAtOnce) {
  store_.reset();  // nobody answers the method now
  Buf a = NewBuf(), b = NewBuf(), c = NewBuf();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client_->GetRecordImageAndInfo("id", a, b), -400);
  EXPECT_EQ(client_->GetRecordImageAndInfo("id", a, "ids", b, c), -400);
  EXPECT_EQ(client_->GetDbKey(), -1);
  EXPECT_EQ(client_->GetMaxGroupID(), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_TRUE(LogHas("STORE_BUSINESS_REQUEST faile"));
}

TEST_F(RecordClientTest, DatabaseKeyAndGroupId) {
  struct Case {
    const char* answer;
    int64_t key;
    int group;
  } cases[] = {
      {"{\"state\":200,\"body\":{\"db_key\":1099511627781,\"group_id\":17}}", 1099511627781LL, 17},
      {"{\"state\":200,\"body\":{\"db_key\":0,\"group_id\":0}}", 0, 0},
      {"{\"state\":200,\"body\":{}}", -1, -1},
      {"{\"state\":200,\"body\":{\"db_key\":\"5\",\"group_id\":\"5\"}}", -1, -1},
      {"{\"state\":200,\"body\":{\"db_key\":1.5,\"group_id\":2.5}}", -1, -1},
      {"{\"state\":200}", -1, -1},
      {"{\"state\":500,\"err_msg\":\"store c0ffee busy\",\"body\":{\"db_key\":5,\"group_id\":5}}", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string text = c.answer;
    store_->answer = [text](const std::string&, std::string* reply) {
      *reply = text;
      return true;
    };
    EXPECT_EQ(client_->GetDbKey(), c.key);
    EXPECT_EQ(client_->GetMaxGroupID(), c.group);
  }
  EXPECT_TRUE(LogHas("store c0ffee busy"));
  // The two requests are fixed texts.
  const std::vector<std::string> reqs = store_->requests();
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_EQ(reqs[0], "{\"type\":\"STORE_READ_IMG_DB_KEY\",\"module\" : \"STORE_BUSINESS_REQUEST\"}");
  EXPECT_EQ(reqs[1], "{\"type\":\"STORE_READ_IMG_GROUP_ID\",\"module\" : \"STORE_BUSINESS_REQUEST\"}");
}

TEST_F(RecordClientTest, DatabaseKeyWaitsHalfASecondAtMost) {
  store_->answer = [](const std::string&, std::string*) { return false; };  // never answers
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client_->GetDbKey(), -1);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(400));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
}

TEST(RecordClientDefaults, DefaultHubAndImageFolder) {
  store::RecordClientImpl::Options opt;
  EXPECT_EQ(opt.hub.port(), 6101);
  EXPECT_EQ(opt.image_root, "/tmp/app/html");
}

TEST(RecordClientDefaults, InterfaceBodyOfTheTwoImageFormAnswers200) {
  struct Minimal : store::RecordClient {
    int GetRecordImageAndInfo(const std::string&, Buf, Buf) override { return 0; }
    using store::RecordClient::GetRecordImageAndInfo;
    int64_t GetDbKey() override { return 0; }
    int GetMaxGroupID() override { return 0; }
  } m;
  Buf b = MemBuffer::CreateMemBuffer();
  EXPECT_EQ(m.GetRecordImageAndInfo("a", b, "b", b, b), 200);
}

}  // namespace
