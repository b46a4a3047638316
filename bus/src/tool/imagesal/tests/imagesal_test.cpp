// The image tools over a private bus with a stand-in media daemon: bring-up, encoding, decoding
// without a decoder, and OSD marks drawn into a frame, encoded and read back by PIL.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <list>
#include <vector>

#include "baseplat_testing/log_capture.h"
#include "imagesal.h"
#include "qves/dp_client.h"
#include "qves/dp_hub.h"
#include "qves/event_service.h"
#include "qves/singleton.h"

using namespace SAL;

namespace {

const char* kDaemonAnswer = R"({"type":"req_media_base_info","state":200,
  "max_available_frame_source_count":1,
  "frame_source":[{"mod_type":"vpe","dev_id":0,"chn_id":0,"port_id":1,"size":{"width":1920,"height":1080}}],
  "max_available_venc_chn_count":1,
  "venc_chn":[{"id":4,"size":{"width":1920,"height":1080}}],
  "max_available_vdec_chn_count":0,"vdec_chn":[],
  "max_available_osd_count":12,
  "isp_cfg_vb":[]})";

class FakeMediaDaemon : public sigslot::has_slots {
 public:
  FakeMediaDaemon(const qves::SocketAddress& hub, std::string answer) : answer_(std::move(answer)) {
    service_ = qves::EventService::CreateEventService(nullptr, "fake_avcore");
    client_ = qves::DpClient::CreateDpClient(service_, hub, "avcore_app_v2");
    client_->SignalDpMessage.connect(this, &FakeMediaDaemon::OnMessage);
    client_->Listen("AVS_REQUEST_MESSAGE", 1);
  }
  ~FakeMediaDaemon() override {
    client_->DestoryDpClient();
    std::promise<void> done;
    service_->PostTask([&done] { done.set_value(); });
    done.get_future().wait_for(std::chrono::seconds(5));
  }

 private:
  void OnMessage(qves::DpClient::Ptr c, qves::DpMessage::Ptr m) {
    m->SetReply(answer_);
    c->Response(m);
  }
  qves::EventService::Ptr service_;
  qves::DpClient::Ptr client_;
  std::string answer_;
};

// An NV12 frame in media memory (the encoder reads it by its physical address).
struct TestFrame {
  int w, h;
  QVMediaMem mem{};
  uint8_t* data = nullptr;
  QVVideoFrameInfo info{};
  TestFrame(int w_, int h_) : w(w_), h(h_) {
    QVSys* sys = qves::Singleton<QVSys>::GetInstance();
    EXPECT_EQ(sys->AllocMediaMem(&mem, static_cast<uint64_t>(w) * h * 3 / 2, true, false), 0);
    data = static_cast<uint8_t*>(mem.virAddr);
    std::memset(data, 60, static_cast<size_t>(w) * h);
    std::memset(data + w * h, 128, static_cast<size_t>(w) * h / 2);
    info.platform = kPlatformSigmastar;
    info.modType = kModTypeMemory;
    info.poolId = -1;
    info.width = w;
    info.height = h;
    info.enPixelFormat = QV_PIXEL_FORMAT_NV12;
    info.enField = QV_VIDEO_FIELD_FRAME;
    info.stride[0] = info.stride[1] = w;
    info.virAddr[0] = data;
    info.virAddr[1] = data + w * h;
    info.phyAddr[0] = mem.phyAddr;
    info.phyAddr[1] = mem.phyAddr + static_cast<uint64_t>(w) * h;
    info.bufSize = static_cast<uint32_t>(mem.size);
  }
  ~TestFrame() { qves::Singleton<QVSys>::GetInstance()->FreeMediaMem(&mem); }
  uint8_t Y(int x, int y) const { return data[y * w + x]; }
};

ImageSalOsdInfo Entry(uint32_t id, uint32_t type, uint32_t color, uint32_t size,
                      std::vector<std::pair<int, int>> points, const char* text = "") {
  ImageSalOsdInfo e;
  std::memset(&e, 0, sizeof(e));
  e.enable = 1;
  e.id = id;
  e.type = type;
  e.color = color;
  e.size = size;
  std::strncpy(e.text, text, sizeof(e.text) - 1);
  e.pointCount = static_cast<int32_t>(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    e.points[i].x = points[i].first;
    e.points[i].y = points[i].second;
  }
  return e;
}

// One process-wide bring-up: the tools have no tear-down.
class ImageSalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    hub_ = new qves::DpHub();
    ASSERT_TRUE(hub_->Start(qves::SocketAddress("127.0.0.1", 0)));
    daemon_ = new FakeMediaDaemon(hub_->address(), kDaemonAnswer);
    service_ = qves::EventService::CreateEventService(nullptr, "analyzer");
    client_ = qves::DpClient::CreateDpClient(service_, hub_->address(), "analyzer_app");
  }
  static qves::DpHub* hub_;
  static FakeMediaDaemon* daemon_;
  static qves::EventService::Ptr service_;
  static qves::DpClient::Ptr client_;
};
qves::DpHub* ImageSalTest::hub_ = nullptr;
FakeMediaDaemon* ImageSalTest::daemon_ = nullptr;
qves::EventService::Ptr ImageSalTest::service_;
qves::DpClient::Ptr ImageSalTest::client_;

TEST_F(ImageSalTest, BringUpEncodeDecodeAndMarks) {
  baseplat_testing::LogCapture log;
  QVVideoFrameInfo none{};
  QVJpeg::QVJpegData jpeg;
  EXPECT_EQ(ImageSal_Osd(&none, {}), -1);
  EXPECT_EQ(ImageSal_Encode(&none, &jpeg, 90u), -1);
  EXPECT_NE(log.Text().find("ASSERT (!g_qv_en_jpeg) is true, then return -1"), std::string::npos);

  qves::Singleton<OsdManager>::GetInstance()->SetFontPath(IMAGESAL_FONT_DIR, "DroidSans.ttf");
  ASSERT_EQ(ImageSal_Init(client_, 1, 0, 0, nullptr), 0);
  ASSERT_EQ(ImageSal_Init(client_, 1, 0, 0, nullptr), 0);
  EXPECT_NE(log.Text().find("more once call ImageSal_Init."), std::string::npos);
  TestFrame frame(448, 160);

  // A box and a three-segment line, then the text alone (which removes the area OSDs).
  std::list<ImageSalOsdInfo> marks = {
      Entry(2, AREA_OSD_BOX, 0x00FF00, 2, {{20, 90}, {200, 90}, {200, 150}, {20, 150}}),
      Entry(3, AREA_OSD_LINE, 0x0000FF, 2, {{240, 150}, {300, 96}, {360, 150}, {420, 96}}),
      Entry(4, AREA_OSD_LINE, 0x0000FF, 2, {{5, 5}})};
  ASSERT_EQ(ImageSal_Osd(&frame.info, marks), 0);
  EXPECT_EQ(frame.Y(100, 90), 144);   // box top, green
  EXPECT_EQ(frame.Y(20, 120), 144);   // box left
  EXPECT_EQ(frame.Y(100, 120), 60);   // inside
  EXPECT_EQ(frame.Y(240, 150), 41);   // first segment starts (blue luma)
  EXPECT_EQ(frame.Y(360, 150), 41);   // second segment ends, third starts
  EXPECT_EQ(frame.Y(420, 96), 41);    // third segment ends
  EXPECT_EQ(qves::Singleton<OsdManager>::GetInstance()->AreaOsdIds(), (std::vector<int>{2, 3}));

  ImageSalOsdInfo text = Entry(15, 0, OSD_FONT_RED, 48, {{32, 16}}, "京A12345");
  ASSERT_EQ(ImageSal_Osd(&frame.info, {text}), 0);
  EXPECT_TRUE(qves::Singleton<OsdManager>::GetInstance()->AreaOsdIds().empty());
  OsdInfo got;
  ASSERT_EQ(ImageSal_GetOsdInfo(15, got), 0);
  ASSERT_NE(got.region, nullptr);
  const QVRect r = got.region->GetRect();

  ASSERT_EQ(ImageSal_Encode(&frame.info, &jpeg, 90u), 0);
  ASSERT_GT(jpeg.size, 0u);
  const std::string path = ::testing::TempDir() + "imagesal_osd.jpg";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data.data()), jpeg.size);
  const std::string cmd = std::string("/usr/bin/python3 ") + IMAGESAL_CHECK_SCRIPT + " " + path +
                          " " + IMAGESAL_TEST_DIR + "/data/imagesal_osd.png " +
                          std::to_string(r.x) + " " + std::to_string(r.y) + " " +
                          std::to_string(r.width) + " " + std::to_string(r.height);
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;

  // No decoder channel is announced: the hardware decoder object cannot decode.
  QVVideoFrameInfo decoded{};
  EXPECT_EQ(ImageSal_Decode(&jpeg, &decoded), -1);
  EXPECT_NE(log.Text().find("ASSERT (g_qv_de_jpeg->Decode(&jpeg_data) < 0) is true, then return -1"),
            std::string::npos);
  EXPECT_EQ(ImageSal_Merge({}, &frame.info, Json::Value()), -1);
}

}  // namespace
