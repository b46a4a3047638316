// The simulated sensor: its file, each kind of source, the ready queue and its counters, lent
// buffers and their handles, and the region handle table.
#include <gtest/gtest.h>
#include <sys/select.h>

#include <cstdlib>
#include <fstream>
#include <png.h>
#include <turbojpeg.h>
#include <string>

#include "../src/sensor_config.h"
#include "mi/mi_rgn.h"
#include "mi/mi_sensor.h"
#include "mi/mi_sys_chn.h"
#include "mi/mi_test.h"
#include "mi/mi_vpe.h"
#include "mi_testing/domain_environment.h"

namespace {

using mi_sensor::ParseSensorConfig;
using mi_sensor::PortConfig;
using mi_sensor::SourceKind;

const MI_SYS_ChnPort_t kPort{E_MI_MODULE_ID_VPE, 0, 0, 0};

class TempFolder {
 public:
  TempFolder() {
    char tmpl[] = "/tmp/mi_sensor_test-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << text;
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

class SensorTest : public ::testing::Test {
 protected:
  void TearDown() override { mi_test::SensorStop(); }
  // Starts the sensor with one VPE port 0/0/0 of w x h fed by `source`.
  void Start(const std::string& source, int w = 64, int h = 48, int fps = 0, int depth = 3) {
    std::string cfg = dir_.Write("s.json", "{\"ports\":[{\"module\":\"vpe\",\"size\":{\"width\":" + std::to_string(w) +
                                               ",\"height\":" + std::to_string(h) + "},\"fps\":" + std::to_string(fps) +
                                               ",\"depth\":" + std::to_string(depth) + ",\"source\":" + source + "}]}");
    setenv("MI_SENSOR_CONFIG", cfg.c_str(), 1);
    mi_test::SensorStop();
    std::string error;
    ASSERT_TRUE(mi_test::SensorStart(&error)) << error;
  }
  // Takes one ready frame; handle 0 when none.
  MI_SYS_BUF_HANDLE Take(MI_SYS_BufInfo_t* info) {
    MI_SYS_ChnPort_t p = kPort;
    MI_SYS_BUF_HANDLE h = 0;
    if (MI_SYS_ChnOutputPortGetBuf(&p, info, &h) != MI_SUCCESS) return 0;
    return h;
  }
  TempFolder dir_;
};

}  // namespace

TEST(SensorConfig, Table) {
  struct Case {
    const char* text;
    bool ok;
    size_t ports;
  } cases[] = {
      {R"({"ports":[]})", true, 0},
      {R"({"ports":[{"module":"vpe","size":{"width":64,"height":48}}]})", true, 1},
      {R"({"ports":[{"module":"ldc","device":1,"channel":1,"size":{"width":64,"height":48},"fps":0}]})", true, 1},
      {R"({"ports":[{"module":"vpe","size":{"width":64,"height":48},"source":{"type":"images","path":"/x"}}]})", true, 1},
      {R"({"ports":[{"module":"vif","size":{"width":64,"height":48}}]})", false, 0},
      {R"({"ports":[{"module":"vpe","size":{"width":63,"height":48}}]})", false, 0},
      {R"({"ports":[{"module":"vpe","size":{"width":8,"height":8}}]})", false, 0},
      {R"({"ports":[{"module":"vpe","size":{"width":64,"height":48},"fps":121}]})", false, 0},
      {R"({"ports":[{"module":"vpe","size":{"width":64,"height":48},"depth":0}]})", false, 0},
      {R"({"ports":[{"module":"vpe","size":{"width":64,"height":48},"source":{"type":"nv12"}}]})", false, 0},
      {R"({"ports":[{"module":"vpe","size":{"width":64,"height":48},"source":{"type":"ffmpeg","input":"-f"}}]})", false, 0},
      {R"({"ports":[{"module":"vpe","size":{"width":64,"height":48},"source":{"type":"camera"}}]})", false, 0},
      {R"({"ports":[{"module":"vpe","device":1,"size":{"width":64,"height":48}}]})", false, 0},
      {R"({"ports":[{"module":"ldc","port":2,"size":{"width":64,"height":48}}]})", false, 0},
      {R"({"ports":[{"module":"vpe","size":{"width":64,"height":48}},{"module":"vpe","size":{"width":64,"height":48}}]})", false, 0},
      {R"({"ports":[{"module":"vpe","size":{"width":"64","height":48}}]})", false, 0},
      {R"({"ports":{}})", false, 0},
      {R"([1])", false, 0},
      {R"({"ports":[)", false, 0},
  };
  for (const Case& c : cases) {
    std::vector<PortConfig> ports;
    std::string error;
    EXPECT_EQ(ParseSensorConfig(c.text, &ports, &error), c.ok) << c.text << " " << error;
    EXPECT_EQ(ports.size(), c.ports) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
  std::vector<PortConfig> ports;
  ASSERT_TRUE(ParseSensorConfig(R"({"ports":[{"module":"ldc","device":1,"channel":1,
      "size":{"width":64,"height":48},"fps":5,"depth":2,"source":{"type":"ffmpeg","input":"a.mp4"}}]})",
                                &ports, nullptr));
  EXPECT_EQ(ports[0].port.eModId, E_MI_MODULE_ID_LDC);
  EXPECT_EQ(ports[0].port.u32DevId, 1u);
  EXPECT_EQ(ports[0].fps, 5u);
  EXPECT_EQ(ports[0].depth, 2u);
  EXPECT_EQ(ports[0].source, SourceKind::kFfmpeg);
  EXPECT_EQ(ports[0].path, "a.mp4");
}

TEST_F(SensorTest, MissingOrBadFileGivesNoPorts) {
  setenv("MI_SENSOR_CONFIG", (dir_.path() + "/none.json").c_str(), 1);
  mi_test::SensorStop();
  std::string error;
  EXPECT_FALSE(mi_test::SensorStart(&error));
  EXPECT_NE(error.find("cannot read sensor file"), std::string::npos);
  MI_VPE_PortMode_t mode;
  EXPECT_EQ(MI_VPE_GetPortMode(0, 0, &mode), MI_ERR_UNEXIST);
  setenv("MI_SENSOR_CONFIG", dir_.Write("bad.json", "{\"ports\":[{\"module\":\"vpe\"}]}").c_str(), 1);
  mi_test::SensorStop();
  EXPECT_FALSE(mi_test::SensorStart(&error));
  EXPECT_NE(error.find("\"size\" missing"), std::string::npos);
}

TEST_F(SensorTest, StepModeQueueDropsAndCounts) {
  Start(R"({"type":"pattern"})", 64, 48, 0, 3);
  MI_SYS_ChnPort_t p = kPort;
  MI_S32 fd = -1;
  ASSERT_EQ(MI_SYS_GetFd(&p, &fd), MI_SUCCESS);
  fd_set set;
  struct timeval zero = {0, 0};
  FD_ZERO(&set);
  FD_SET(fd, &set);
  EXPECT_EQ(select(fd + 1, &set, nullptr, nullptr, &zero), 0);  // nothing ready yet
  ASSERT_TRUE(mi_test::SensorStep(kPort, 5));
  FD_ZERO(&set);
  FD_SET(fd, &set);
  EXPECT_EQ(select(fd + 1, &set, nullptr, nullptr, &zero), 1);
  MI_SYS_BufInfo_t a{}, b{}, c{};
  MI_SYS_BUF_HANDLE ha = Take(&a), hb = Take(&b), hc = Take(&c);
  ASSERT_TRUE(ha && hb && hc);
  EXPECT_EQ(a.u32SequenceNumber, 2u);  // depth 3: the two oldest dropped
  EXPECT_LT(a.u64Pts, b.u64Pts);
  EXPECT_EQ(a.stFrameData.ePixelFormat, MI_SYS_PIXEL_NV12);
  EXPECT_EQ(a.stFrameData.u16Width, 64);
  EXPECT_EQ(a.bUsrBuf, 0);
  MI_SYS_BufInfo_t none{};
  EXPECT_EQ(Take(&none), 0u);
  FD_ZERO(&set);
  FD_SET(fd, &set);
  EXPECT_EQ(select(fd + 1, &set, nullptr, nullptr, &zero), 0);  // drained
  mi_test::SensorCounters k = mi_test::SensorCountersOf(kPort);
  EXPECT_EQ(k.made, 5u);
  EXPECT_EQ(k.dropped, 2u);
  EXPECT_EQ(k.handed_out, 3u);
  EXPECT_EQ(k.outstanding, 3u);
  EXPECT_EQ(k.open_fds, 1u);
  // A second handle keeps the buffer lent until both are put.
  MI_SYS_BUF_HANDLE dup = 0;
  ASSERT_EQ(MI_SYS_DupBuf(ha, &dup), MI_SUCCESS);
  EXPECT_EQ(MI_SYS_ChnOutputPortPutBuf(ha), MI_SUCCESS);
  EXPECT_EQ(mi_test::SensorCountersOf(kPort).outstanding, 3u);
  EXPECT_EQ(MI_SYS_ChnOutputPortPutBuf(dup), MI_SUCCESS);
  EXPECT_EQ(MI_SYS_ChnOutputPortPutBuf(hb), MI_SUCCESS);
  EXPECT_EQ(MI_SYS_ChnOutputPortPutBuf(hc), MI_SUCCESS);
  EXPECT_EQ(MI_SYS_ChnOutputPortPutBuf(hc), MI_ERR_NOT_FOUND);
  EXPECT_EQ(mi_test::SensorCountersOf(kPort).outstanding, 0u);
  EXPECT_EQ(MI_SYS_CloseFd(fd), MI_SUCCESS);
  EXPECT_EQ(MI_SYS_CloseFd(fd), MI_ERR_NOT_FOUND);
  EXPECT_EQ(mi_test::SensorCountersOf(kPort).open_fds, 0u);
}

TEST_F(SensorTest, UserHoldingEveryBufferMakesTheSensorDrop) {
  Start(R"({"type":"pattern"})", 64, 48, 0, 2);
  MI_SYS_ChnPort_t p = kPort;
  ASSERT_EQ(MI_SYS_SetChnOutputPortDepth(&p, 1, 2), MI_SUCCESS);
  std::vector<MI_SYS_BUF_HANDLE> held;
  for (int i = 0; i < 10; ++i) {
    mi_test::SensorStep(kPort);
    MI_SYS_BufInfo_t info;
    if (MI_SYS_BUF_HANDLE h = Take(&info)) held.push_back(h);
  }
  // Pool: ready depth 2 + user depth 1 + 1 in hand.
  EXPECT_EQ(held.size(), 4u);
  EXPECT_GT(mi_test::SensorCountersOf(kPort).dropped, 0u);
  mi_test::SensorStop();  // lent buffers go with the sensor
  for (MI_SYS_BUF_HANDLE h : held) EXPECT_EQ(MI_SYS_ChnOutputPortPutBuf(h), MI_ERR_NOT_FOUND);
}

TEST_F(SensorTest, ImagesFolder) {
  std::vector<unsigned char> white(40 * 30 * 3, 255), black(40 * 30 * 3, 0);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = 40;
  png.height = 30;
  png.format = PNG_FORMAT_BGR;
  ASSERT_TRUE(png_image_write_to_file(&png, (dir_.path() + "/a.png").c_str(), 0, white.data(), 0, nullptr));
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long jpeg_size = 0;
  ASSERT_EQ(tjCompress2(tj, black.data(), 40, 0, 30, TJPF_BGR, &jpeg, &jpeg_size, TJSAMP_420, 90, 0), 0);
  dir_.Write("b.jpg", std::string(reinterpret_cast<char*>(jpeg), jpeg_size));
  tjFree(jpeg);
  tjDestroy(tj);
  dir_.Write("c.jpg", "not a picture");
  Start(R"({"type":"images","path":")" + dir_.path() + R"("})", 64, 48);
  mi_test::SensorStep(kPort, 3);
  uint8_t luma[3];
  for (int i = 0; i < 3; ++i) {
    MI_SYS_BufInfo_t info;
    MI_SYS_BUF_HANDLE h = Take(&info);
    ASSERT_NE(h, 0u);
    luma[i] = static_cast<uint8_t*>(info.stFrameData.pVirAddr[0])[10 * info.stFrameData.u32Stride[0] + 10];
    MI_SYS_ChnOutputPortPutBuf(h);
  }
  EXPECT_GT(luma[0], 230);  // a.png
  EXPECT_LT(luma[1], 25);   // b.jpg
  EXPECT_GT(luma[2], 230);  // c.jpg skipped: a.png again
}

TEST_F(SensorTest, RawNv12FileLoops) {
  std::string bytes(64 * 48 * 3 / 2 * 2, '\0');
  for (size_t i = 0; i < bytes.size() / 2; ++i) bytes[i] = 11;
  for (size_t i = bytes.size() / 2; i < bytes.size(); ++i) bytes[i] = 22;
  std::string path = dir_.Write("v.nv12", bytes);
  Start(R"({"type":"nv12","path":")" + path + R"("})", 64, 48);
  mi_test::SensorStep(kPort, 3);
  const uint8_t want[3] = {11, 22, 11};
  for (int i = 0; i < 3; ++i) {
    MI_SYS_BufInfo_t info;
    MI_SYS_BUF_HANDLE h = Take(&info);
    ASSERT_NE(h, 0u);
    const uint8_t* y = static_cast<uint8_t*>(info.stFrameData.pVirAddr[0]);
    EXPECT_EQ(y[0], want[i]);
    EXPECT_EQ(static_cast<uint8_t*>(info.stFrameData.pVirAddr[1])[0], want[i]);
    MI_SYS_ChnOutputPortPutBuf(h);
  }
  std::string short_path = dir_.Write("short.nv12", "abc");
  std::string cfg = dir_.Write("s2.json", R"({"ports":[{"module":"vpe","size":{"width":64,"height":48},
      "source":{"type":"nv12","path":")" + short_path + R"("}}]})");
  setenv("MI_SENSOR_CONFIG", cfg.c_str(), 1);
  mi_test::SensorStop();
  std::string error;
  EXPECT_FALSE(mi_test::SensorStart(&error));
  EXPECT_NE(error.find("less than one frame"), std::string::npos);
}

TEST_F(SensorTest, FfmpegPipeAtItsRate) {
  std::string video = dir_.path() + "/clip.avi";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 -t 1 "
                         "-c:v mjpeg -y '" + video + "'").c_str()),
            0);
  Start(R"({"type":"ffmpeg","input":")" + video + R"("})", 96, 64, 50, 3);
  MI_SYS_ChnPort_t p = kPort;
  MI_S32 fd = -1;
  ASSERT_EQ(MI_SYS_GetFd(&p, &fd), MI_SUCCESS);
  int got = 0;
  uint64_t last = 0;
  while (got < 10) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval tv = {5, 0};
    ASSERT_EQ(select(fd + 1, &set, nullptr, nullptr, &tv), 1);
    MI_SYS_BufInfo_t info;
    MI_SYS_BUF_HANDLE h = Take(&info);
    if (!h) continue;
    EXPECT_EQ(info.stFrameData.u16Width, 96);
    EXPECT_GT(info.u64Pts, last);
    last = info.u64Pts;
    MI_SYS_ChnOutputPortPutBuf(h);
    ++got;
  }
  MI_SYS_CloseFd(fd);
}

TEST_F(SensorTest, InputPortBuffers) {
  MI_SYS_ChnPort_t venc{E_MI_MODULE_ID_VENC, 0, 3, 0};
  MI_SYS_BufConf_t conf{};
  conf.eBufType = E_MI_SYS_BUFDATA_FRAME;
  conf.ePixelFormat = MI_SYS_PIXEL_NV12;
  conf.u16Width = 100;
  conf.u16Height = 50;
  MI_SYS_BufInfo_t info{};
  MI_SYS_BUF_HANDLE h = 0;
  const int before = mi_test::LiveBlocks();
  ASSERT_EQ(MI_SYS_ChnInputPortGetBuf(&venc, &conf, &info, &h, 10), MI_SUCCESS);
  EXPECT_EQ(info.stFrameData.u32Stride[0], 112u);
  EXPECT_GE(info.stFrameData.u32BufSize, 112u * 75);
  EXPECT_EQ(mi_test::LiveBlocks(), before + 1);
  // No such encoder channel: the put fails, and the buffer is gone all the same.
  EXPECT_NE(MI_SYS_ChnInputPortPutBuf(h, &info, 0), MI_SUCCESS);
  EXPECT_EQ(mi_test::LiveBlocks(), before);
  conf.u16Width = 101;
  EXPECT_EQ(MI_SYS_ChnInputPortGetBuf(&venc, &conf, &info, &h, 10), MI_ERR_ILLEGAL_PARAM);
  MI_SYS_ChnPort_t vpe{E_MI_MODULE_ID_VPE, 0, 0, 0};
  conf.u16Width = 100;
  EXPECT_EQ(MI_SYS_ChnInputPortGetBuf(&vpe, &conf, &info, &h, 10), MI_ERR_NOT_SUPPORT);
}

TEST(Regions, HandleTable) {
  MI_RGN_Attr_t attr{E_MI_RGN_TYPE_OSD, 0, 64, 32};
  EXPECT_EQ(MI_RGN_Create(7, &attr), MI_SUCCESS);
  EXPECT_EQ(MI_RGN_Create(7, &attr), MI_ERR_BUSY);
  MI_RGN_Attr_t got{};
  EXPECT_EQ(MI_RGN_GetAttr(7, &got), MI_SUCCESS);
  EXPECT_EQ(got.u32Width, 64u);
  EXPECT_EQ(MI_RGN_Destroy(7), MI_SUCCESS);
  EXPECT_EQ(MI_RGN_Destroy(7), MI_ERR_UNEXIST);
  EXPECT_EQ(MI_RGN_Create(MI_RGN_MAX_HANDLE, &attr), MI_ERR_ILLEGAL_PARAM);
}
