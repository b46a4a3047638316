// The JPEG workers: trailer layout behind the host's JPEG, OSD before encode, per-channel
// callback slots, a failed encode, an OSD job while the encode worker is stopped, and the
// deferred poster.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "common/frame/frame.h"
#include "mi_testing/domain_environment.h"
#include "sys/base/alg_interface.h"
#include "sys/base/alg_kvdb.h"
#include "sys/base/alg_msg_thr.h"
#include "sys/base/alg_sys_mng.h"
#include "sys/hw/hw_venc.h"

namespace {

using qvas::HwVencData;
using qvas::JpegBuffer;

// A stream algorithm whose callbacks the workers call.
class CbAlg : public qvas::StreamAlgInterface {
 public:
  std::string type() override { return "cb_alg"; }
  void execAlgProc(const std::shared_ptr<qvas::Frame>&, bool) override {}
  bool dealAlgResult(const boost::shared_ptr<qvas::MsgDataInterface>&) override { return true; }
  bool initAlgImpl() override { return true; }
  void initDynaAlgPrm() override {}
  std::string getAlgProductVersion() override { return "cb"; }
};

struct Calls {
  int osd = 0;
  int encode = 0;
  std::string osd_json;
  bool fail = false;
  char tag = 'a';
};

int OnOsd(const QV_ALG_OsdCbInfo* info, unsigned, void* user) {
  Calls* c = static_cast<Calls*>(user);
  ++c->osd;
  c->osd_json = info->extJson ? info->extJson : "";
  return 0;
}

thread_local std::vector<char> t_jpeg;
int OnEncode(const QV_ALG_Frame&, QV_ALG_VENC_CropCfg& crop, QV_ALG_WindowSize&, unsigned, QV_ALG_JpegData& out,
             unsigned reserved, void* user) {
  Calls* c = static_cast<Calls*>(user);
  ++c->encode;
  EXPECT_EQ(reserved, 100u);
  EXPECT_EQ(crop.enable, 0);
  t_jpeg.assign({'\xFF', '\xD8', c->tag, '\xFF', '\xD9'});
  out.data = t_jpeg.data();
  out.size = 5;
  return c->fail ? -1 : 0;
}

std::vector<unsigned char> Bytes(const JpegBuffer& b) {
  return std::vector<unsigned char>(b.data, b.data + b.len);
}

TEST(JpegTrailer, Layout) {
  const char jpeg[] = {'\xFF', '\xD8', '\xFF', '\xD9'};
  struct Case {
    std::string text;
    std::string history;  // expected text in the trailer
    bool trailer;
  } cases[] = {
      {"", "", false},
      {"{}", "", true},
      {"{\"plate_prop\":[{\"history\":{\"a\":1}},{\"x\":2}]}", "{\n\t\"a\" : 1\n}\n", true},
      {"{\"plate_prop\":[{\"history\":[1]},{\"history\":\"h\"}]}", "[\n\t1\n]\n\"h\"\n", true},
      {"not json", "", true},
  };
  for (const Case& c : cases) {
    JpegBuffer buf;
    ASSERT_TRUE(qvas::FillJpegBuffer(buf, jpeg, 4, c.text)) << c.text;
    std::vector<unsigned char> b = Bytes(buf);
    ASSERT_EQ(std::string(b.begin(), b.begin() + 4), std::string(jpeg, 4));
    if (!c.trailer) {
      EXPECT_EQ(b.size(), 4u);
      continue;
    }
    const size_t l = c.history.size() + 1;
    ASSERT_EQ(b.size(), 4 + 8 + l) << c.text;
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 4, b.begin() + 12),
              (std::vector<unsigned char>{0xFE, 0xFF, 0x16, 0x00, static_cast<unsigned char>(l),
                                          static_cast<unsigned char>(l >> 8), 0, 0}));
    EXPECT_EQ(std::string(b.begin() + 12, b.end() - 1), c.history);
    EXPECT_EQ(b.back(), 0);
  }
}

class HwVencTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvas::SetAlgKvdbClient(cache::KvdbClient::Ptr());
    venc_.start();
    for (int i = 0; i < 2; ++i) {
      algs_[i].reset(new CbAlg());
      calls_[i].tag = static_cast<char>('a' + i);
      algs_[i]->setOsdCB(OnOsd, &calls_[i]);
      algs_[i]->setEncodeCB(OnEncode, &calls_[i]);
    }
    frame_ = qvas::Frame::InitAutoHwFrame(64, 32, qvas::FRAME_TYPE_YUV420SP, 77, 16, 0);
  }
  void TearDown() override { venc_.stop(); }

  HwVencData Job(int chn, bool osd, const std::string& text) {
    HwVencData j;
    j.osd_first = osd;
    j.frame = frame_;
    j.jpeg = std::make_shared<JpegBuffer>();
    j.text = text;
    j.alg_chn = chn;
    return j;
  }

  qvas::HwVenc venc_;
  boost::shared_ptr<CbAlg> algs_[2];
  Calls calls_[2];
  std::shared_ptr<qvas::Frame> frame_;
};

TEST_F(HwVencTest, OsdThenEncodeThroughTheJobsChannel) {
  venc_.setStreamAlg(0, algs_[0]);
  venc_.setStreamAlg(1, algs_[1]);
  HwVencData j0 = Job(0, true, "{\"plate_prop\":[]}");
  HwVencData j1 = Job(1, false, "");
  venc_.sendVenc(j0);
  venc_.sendVenc(j1);
  ASSERT_TRUE(j0.jpeg->waitData(2000));
  ASSERT_TRUE(j1.jpeg->waitData(2000));
  EXPECT_EQ(calls_[0].osd, 1);
  EXPECT_EQ(calls_[0].osd_json, "{\"plate_prop\":[]}");  // the job's text for the OSD call
  EXPECT_EQ(calls_[1].osd, 0);
  EXPECT_EQ(j0.jpeg->data[2], 'a');
  EXPECT_EQ(j0.jpeg->len, 5 + 8 + 1);
  EXPECT_EQ(j1.jpeg->data[2], 'b');
  EXPECT_EQ(j1.jpeg->len, 5);
}

TEST_F(HwVencTest, FailedEncodeGivesAnEmptySignalledBuffer) {
  venc_.setStreamAlg(0, algs_[0]);
  calls_[0].fail = true;
  HwVencData j = Job(0, false, "");
  venc_.sendVenc(j);
  ASSERT_TRUE(j.jpeg->waitData(2000));
  EXPECT_EQ(j.jpeg->len, 0);
}

TEST_F(HwVencTest, ForgottenChannelDropsItsJobs) {
  venc_.setStreamAlg(0, algs_[0]);
  venc_.setStreamAlg(0, boost::shared_ptr<qvas::StreamAlgInterface>());
  HwVencData j = Job(0, false, "");
  venc_.sendVenc(j);
  EXPECT_FALSE(j.jpeg->waitData(100));
  EXPECT_EQ(calls_[0].encode, 0);
}

TEST_F(HwVencTest, PosterPostsOnceAndHandsOutTheSameBuffer) {
  qvas::AlgSysMng* mng = qvas::AlgSysMng::instance();
  mng->getHwVenc().start();
  mng->getHwVenc().setStreamAlg(0, algs_[0]);
  HwVencData j = Job(0, true, "");
  qvas::HwVencPoster poster(j);
  std::shared_ptr<JpegBuffer> a, b;
  ASSERT_TRUE(poster.getJpegPtr(a));
  ASSERT_TRUE(poster.getJpegPtr(b));
  EXPECT_EQ(a, b);
  ASSERT_TRUE(a->waitData(2000));
  EXPECT_FALSE(a->waitData(100));  // one job, one signal
  EXPECT_EQ(calls_[0].encode, 1);
  qvas::AlgSysMng::DeleteInstance();
}

TEST(HwVencStopped, OsdJobWithoutEncodeWorkerIsNeverEncoded) {
  qvas::HwVenc venc;
  HwVencData j;
  j.osd_first = true;
  j.jpeg = std::make_shared<JpegBuffer>();
  venc.sendVenc(j);
  EXPECT_EQ(venc.osdQueueSize(), 1u);
  EXPECT_FALSE(j.jpeg->waitData(20));
}

}  // namespace
