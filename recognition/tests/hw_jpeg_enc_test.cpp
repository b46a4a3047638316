// Encode channels (configuration matching, channel numbers, task checks, encoder rectangle)
// and the snapshot encoders, whose JPEGs an independent decoder (ffprobe) reads.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "baseplat_testing/temp_dir.h"
#include "common/frame/frame.h"
#include "mi_testing/domain_environment.h"
#include "sys/hw/hw_jpeg_enc.h"

extern char** environ;

namespace {

using qvas::HwEncodeData;
using qvas::HwJpegEncChn;

HwEncodeData::HW_ENC_CFG Cfg(int w, int h, bool large = false, int limit = 0) {
  HwEncodeData::HW_ENC_CFG c;
  c.max_width = c.width = w;
  c.max_height = c.height = h;
  c.large = large;
  c.size_limit = limit;
  return c;
}

// "WxH" of the picture ffprobe reads in `path`; empty when it cannot decode it.
std::string Probe(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  const char* argv[] = {"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=s=x:p=0",
                        path.c_str(), nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, "ffprobe", &fa, nullptr, const_cast<char**>(argv), environ);
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while (rc == 0 && (n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "";
}

TEST(HwJpegEncChn, ChannelNumbersAndRefusals) {
  HwJpegEncChn::ResetChannelCounter();
  HwJpegEncChn zero;
  EXPECT_FALSE(zero.initEnc(Cfg(0, 100)));  // does not take a number
  std::vector<HwJpegEncChn> chans(18);
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(chans[i].initEnc(Cfg(642, 363))) << i;
  EXPECT_EQ(chans[16].getEncChn(), 16);
  EXPECT_EQ(chans[0].getChnCfg().width, 640);  // rounded down to 4
  EXPECT_EQ(chans[0].getChnCfg().height, 360);
  EXPECT_FALSE(chans[17].initEnc(Cfg(640, 360)));  // the eighteenth
  HwJpegEncChn large;
  HwJpegEncChn::ResetChannelCounter();
  ASSERT_TRUE(large.initEnc(Cfg(100, 100, true)));
  EXPECT_EQ(large.getChnCfg().max_width, 2560);
}

TEST(HwJpegEncChn, TasksAndEncoderRectangle) {
  HwJpegEncChn::ResetChannelCounter();
  HwJpegEncChn chn;
  ASSERT_TRUE(chn.initEnc(Cfg(640, 360)));
  auto frame = qvas::Frame::InitAutoHwFrame(64, 64, qvas::FRAME_TYPE_YUV420SP, 0, 16, 0);
  boost::shared_ptr<HwEncodeData> task(new HwEncodeData());
  HwEncodeData::HW_ENC_CFG c = Cfg(1001, 503);
  c.x1 = 0.1f, c.y1 = 0.25f, c.x2 = 0.9f, c.y2 = 0.75f;
  task->setEncCfg(c);
  EXPECT_FALSE(chn.sendTask(boost::shared_ptr<HwEncodeData>(), frame));
  EXPECT_FALSE(chn.sendTask(task, std::shared_ptr<qvas::Frame>()));
  ASSERT_TRUE(chn.sendTask(task, frame));
  EXPECT_FALSE(chn.isEndTask());
  EXPECT_FALSE(chn.sendTask(task, frame));  // busy
  const int* r = chn.encRect();
  // width 1000, height 500: x round(100) & ~15 = 96, y 125 & ~1 = 124, w 800, h 250 & ~3 = 248.
  EXPECT_EQ((std::vector<int>(r, r + 4)), (std::vector<int>{96, 124, 800, 248}));
  chn.endTask();
  EXPECT_TRUE(chn.isEndTask());
  EXPECT_TRUE(chn.sendTask(task, frame));
}

TEST(HwEncCfg, Matching) {
  struct Case {
    HwEncodeData::HW_ENC_CFG stored, key;
    bool serves;
  } cases[] = {
      {Cfg(1920, 1080), Cfg(1280, 720), true},
      {Cfg(1280, 720), Cfg(1920, 1080), false},
      {Cfg(1280, 720, true), Cfg(1920, 1080, true), true},
      {Cfg(1920, 1080), Cfg(1280, 720, true), false},
      {Cfg(1920, 1080, false, 100), Cfg(1280, 720, false, 200), false},
      {Cfg(1920, 1080, true, 100), Cfg(1280, 720, true, 200), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.stored.serves(c.key), c.serves);
}

TEST(HwJpegEnc, DispatchMakesOneChannelPerConfiguration) {
  HwJpegEncChn::ResetChannelCounter();
  qvas::HwJpegEnc enc;
  enc.startRun();
  for (int i = 0; i < 3; ++i) {
    boost::shared_ptr<HwEncodeData> job(new HwEncodeData());
    job->setEncCfg(Cfg(640, 360));
    enc.putHwData(job);
  }
  for (int i = 0; i < 200 && enc.channelCount(Cfg(640, 360)) == 0; ++i) usleep(5000);
  usleep(20000);
  EXPECT_EQ(enc.channelCount(Cfg(640, 360)), 1u);
  enc.releaseEncChn(Cfg(640, 360));
  EXPECT_EQ(enc.channelCount(Cfg(640, 360)), 0u);
}

TEST(VencCommon, SnapshotsDecodeIndependently) {
  baseplat_testing::TempDir tmp;
  auto frame = qvas::Frame::InitAutoHwFrame(640, 360, qvas::FRAME_TYPE_YUV420SP, 0, 16, 0);
  cv::Mat y = frame->YToCvMat();
  for (int r = 0; r < y.rows; ++r)
    for (int c = 0; c < y.cols; ++c) y.at<uint8_t>(r, c) = static_cast<uint8_t>((r * 3 + c) & 0xFF);
  frame->UVToMat().setTo(cv::Scalar(100, 160));
  auto write = [&](const qvas::VencImage& img, const std::string& name) {
    const std::string path = tmp.path() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(img.data.data(), 1, img.data.size(), f);
    fclose(f);
    return Probe(path);
  };
  auto venc = qvas::VencCommon::InitOrigrainVenc(0, 320, 180);
  ASSERT_TRUE(venc);
  EXPECT_EQ(write(venc->GetVencImage(frame), "whole.jpg"), "320x180");
  auto clip = qvas::VencCommon::InitClipVenc(1);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->quality(), 70);
  const float rect[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  EXPECT_EQ(write(clip->GetClipVencImage(frame, rect), "clip.jpg"), "320x180");
  auto scale = qvas::ScaleVenc::InitScaleVenc(2, 640, 360);
  ASSERT_TRUE(scale);
  qvas::VencImage small = scale->GetVencDownScaleImage(frame, 30000);
  ASSERT_FALSE(small.empty());
  EXPECT_LE(small.data.size(), 30000u);
  EXPECT_EQ(write(small, "scaled.jpg"), "640x360");
  qvas::VencImage none = scale->GetVencDownScaleImage(frame, 100);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.width, 640);
  int w = 0, h = 0;
  qvas::VencCommon::GetVencSizeFromResolution(12, w, h);
  EXPECT_EQ(w * 10000 + h, 1920 * 10000 + 1080);
  qvas::VencCommon::GetVencSizeFromResolution(9, w, h);
  EXPECT_EQ(w * 10000 + h, 1280 * 10000 + 720);
}

}  // namespace
