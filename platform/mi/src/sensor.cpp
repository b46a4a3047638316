// Simulated sensor: output ports of the video-processing and lens-correction modules that
// produce NV12 frames from a test pattern, a folder of images, a raw NV12 file or an ffmpeg
// pipe, at the port's rate, into a small pool of media-memory blocks.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "image_file.h"
#include "mi/mi_sensor.h"
#include "mi_internal.h"
#include "sensor_config.h"
#include "video_internal.h"

namespace mi_video {
namespace {

using mi_sensor::PortConfig;
using mi_sensor::SourceKind;

constexpr const char* kDefaultConfig = "/mnt/app/exec/config/mi_sensor.json";
// Images of one folder that are decoded at most.
constexpr size_t kMaxImages = 256;
// Buffers one port may have at once (ready, lent and free together).
constexpr size_t kMaxPortBuffers = 32;
// Frames the user may hold when nobody set the port's depth.
constexpr uint32_t kDefaultUserDepth = 4;

uint64_t NowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000ULL + static_cast<uint64_t>(ts.tv_nsec) / 1000ULL;
}

// Fills one frame; false when the source has nothing (a closed pipe).
class Source {
 public:
  virtual ~Source() = default;
  virtual bool Fill(uint8_t* y, uint8_t* uv, uint32_t stride, uint64_t n) = 0;
};

class PatternSource : public Source {
 public:
  PatternSource(uint32_t w, uint32_t h) : w_(w), h_(h) {}
  bool Fill(uint8_t* y, uint8_t* uv, uint32_t stride, uint64_t n) override {
    // Diagonal ramp that moves one step per frame, and a square that slides across.
    const uint32_t box = std::min<uint32_t>(64, std::min(w_, h_) / 2) & ~1u;
    const uint32_t bx = static_cast<uint32_t>((n * 8) % (w_ - box + 1)) & ~1u;
    const uint32_t by = (h_ / 4) & ~1u;
    for (uint32_t r = 0; r < h_; ++r) {
      uint8_t* row = y + static_cast<size_t>(r) * stride;
      for (uint32_t c = 0; c < w_; ++c) row[c] = static_cast<uint8_t>(c + r + 4 * n);
      if (r >= by && r < by + box) memset(row + bx, 235, box);
    }
    for (uint32_t r = 0; r < h_ / 2; ++r) {
      uint8_t* row = uv + static_cast<size_t>(r) * stride;
      for (uint32_t c = 0; c < w_ / 2; ++c) {
        bool in = r * 2 >= by && r * 2 < by + box && c * 2 >= bx && c * 2 < bx + box;
        row[2 * c] = in ? 90 : 128;
        row[2 * c + 1] = in ? 240 : 128;
      }
    }
    return true;
  }

 private:
  uint32_t w_, h_;
};

// Frames held in process memory, tightly packed NV12, played in a loop.
class StillsSource : public Source {
 public:
  StillsSource(uint32_t w, uint32_t h, std::vector<std::vector<uint8_t>> frames)
      : w_(w), h_(h), frames_(std::move(frames)) {}
  bool Fill(uint8_t* y, uint8_t* uv, uint32_t stride, uint64_t n) override {
    const std::vector<uint8_t>& f = frames_[n % frames_.size()];
    for (uint32_t r = 0; r < h_; ++r) memcpy(y + static_cast<size_t>(r) * stride, &f[static_cast<size_t>(r) * w_], w_);
    const uint8_t* c = f.data() + static_cast<size_t>(w_) * h_;
    for (uint32_t r = 0; r < h_ / 2; ++r) memcpy(uv + static_cast<size_t>(r) * stride, c + static_cast<size_t>(r) * w_, w_);
    return true;
  }

 private:
  uint32_t w_, h_;
  std::vector<std::vector<uint8_t>> frames_;
};

// Reads tightly packed NV12 frames from a descriptor: a raw file (looped) or ffmpeg's pipe.
class StreamSource : public Source {
 public:
  StreamSource(uint32_t w, uint32_t h, int fd, bool loop, pid_t child)
      : w_(w), h_(h), fd_(fd), loop_(loop), child_(child), buf_(mi_video::Nv12Bytes(w, h)) {}
  ~StreamSource() override {
    if (child_ > 0) {
      kill(child_, SIGTERM);
      close(fd_);
      waitpid(child_, nullptr, 0);
    } else {
      close(fd_);
    }
  }
  bool Fill(uint8_t* y, uint8_t* uv, uint32_t stride, uint64_t) override {
    if (!ReadFrame()) {
      if (!loop_ || lseek(fd_, 0, SEEK_SET) != 0 || !ReadFrame()) return false;
    }
    for (uint32_t r = 0; r < h_; ++r) memcpy(y + static_cast<size_t>(r) * stride, &buf_[static_cast<size_t>(r) * w_], w_);
    const uint8_t* c = buf_.data() + static_cast<size_t>(w_) * h_;
    for (uint32_t r = 0; r < h_ / 2; ++r) memcpy(uv + static_cast<size_t>(r) * stride, c + static_cast<size_t>(r) * w_, w_);
    return true;
  }

 private:
  bool ReadFrame() {
    size_t got = 0;
    while (got < buf_.size()) {
      ssize_t n = read(fd_, buf_.data() + got, buf_.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  uint32_t w_, h_;
  int fd_;
  bool loop_;
  pid_t child_;
  std::vector<uint8_t> buf_;
};

std::vector<uint8_t> BgrToNv12(const cv::Mat& bgr, uint32_t w, uint32_t h) {
  cv::Mat sized, i420;
  cv::resize(bgr, sized, cv::Size(static_cast<int>(w), static_cast<int>(h)), 0, 0, cv::INTER_AREA);
  cv::cvtColor(sized, i420, cv::COLOR_BGR2YUV_I420);
  std::vector<uint8_t> out(mi_video::Nv12Bytes(w, h));
  const size_t luma = static_cast<size_t>(w) * h;
  memcpy(out.data(), i420.data, luma);
  const uint8_t* u = i420.data + luma;
  const uint8_t* v = u + luma / 4;
  for (size_t i = 0; i < luma / 4; ++i) {
    out[luma + 2 * i] = u[i];
    out[luma + 2 * i + 1] = v[i];
  }
  return out;
}

bool HasImageSuffix(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  for (const char* s : {".jpg", ".jpeg", ".png"}) {
    size_t n = strlen(s);
    if (name.size() > n && name.compare(name.size() - n, n, s) == 0) return true;
  }
  return false;
}

std::unique_ptr<Source> MakeSource(const PortConfig& pc, std::string* error) {
  switch (pc.source) {
    case SourceKind::kPattern:
      return std::make_unique<PatternSource>(pc.width, pc.height);
    case SourceKind::kImages: {
      DIR* dir = opendir(pc.path.c_str());
      if (!dir) {
        *error = "cannot open image folder " + pc.path;
        return nullptr;
      }
      std::vector<std::string> names;
      while (struct dirent* e = readdir(dir)) {
        if (HasImageSuffix(e->d_name)) names.push_back(e->d_name);
      }
      closedir(dir);
      std::sort(names.begin(), names.end());
      if (names.size() > kMaxImages) names.resize(kMaxImages);
      std::vector<std::vector<uint8_t>> frames;
      for (const std::string& n : names) {
        cv::Mat img = ReadImageFile(pc.path + "/" + n);
        if (img.empty()) continue;  // a file that does not decode is skipped
        frames.push_back(BgrToNv12(img, pc.width, pc.height));
      }
      if (frames.empty()) {
        *error = "no decodable image in " + pc.path;
        return nullptr;
      }
      return std::make_unique<StillsSource>(pc.width, pc.height, std::move(frames));
    }
    case SourceKind::kNv12File: {
      int fd = open(pc.path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        *error = "cannot open " + pc.path;
        return nullptr;
      }
      off_t len = lseek(fd, 0, SEEK_END);
      lseek(fd, 0, SEEK_SET);
      if (len < static_cast<off_t>(mi_video::Nv12Bytes(pc.width, pc.height))) {
        close(fd);
        *error = "raw file holds less than one frame: " + pc.path;
        return nullptr;
      }
      return std::make_unique<StreamSource>(pc.width, pc.height, fd, true, 0);
    }
    case SourceKind::kFfmpeg: {
      int p[2];
      if (pipe2(p, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return nullptr;
      }
      std::string scale = "scale=" + std::to_string(pc.width) + ":" + std::to_string(pc.height);
      // Arguments go straight to exec: the input is never seen by a shell.
      std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-stream_loop", "-1",
                                       "-i", pc.path, "-vf", scale, "-f", "rawvideo", "-pix_fmt", "nv12", "-"};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      pid_t pid = fork();
      if (pid < 0) {
        close(p[0]);
        close(p[1]);
        *error = "fork failed";
        return nullptr;
      }
      if (pid == 0) {
        dup2(p[1], 1);
        execvp("ffmpeg", argv.data());
        _exit(127);
      }
      close(p[1]);
      return std::make_unique<StreamSource>(pc.width, pc.height, p[0], false, pid);
    }
  }
  return nullptr;
}

struct Slot {
  MI_PHY phy = 0;
  void* vir = nullptr;
  uint64_t bytes = 0;
  MI_U64 pts = 0;
  MI_U32 seq = 0;
};

struct Port : std::enable_shared_from_this<Port> {
  PortConfig cfg;
  uint32_t stride = 0;
  std::unique_ptr<Source> source;

  std::mutex mu;  // guards everything below
  std::vector<std::unique_ptr<Slot>> all;
  std::vector<Slot*> free_slots;
  std::deque<Slot*> ready;
  uint32_t depth = 3;
  uint32_t user_depth = kDefaultUserDepth;
  uint64_t frame_no = 0;
  mi_test::SensorCounters counters;
  int efd = -1;
  bool stopping = false;
  std::condition_variable cv;
  std::thread producer;

  ~Port() {
    for (auto& s : all) {
      mi_internal::MmaUnmap(s->vir, s->bytes);
      mi_internal::MmaFree(s->phy);
    }
    if (efd >= 0) close(efd);
  }

  Slot* TakeFreeLocked() {
    if (!free_slots.empty()) {
      Slot* s = free_slots.back();
      free_slots.pop_back();
      return s;
    }
    if (all.size() >= std::min<size_t>(kMaxPortBuffers, depth + user_depth + 1)) return nullptr;
    auto s = std::make_unique<Slot>();
    s->bytes = Nv12Bytes(stride, cfg.height);
    if (mi_internal::MmaAlloc(s->bytes, &s->phy) != MI_SUCCESS) return nullptr;
    if (mi_internal::MmaMap(s->phy, s->bytes, false, &s->vir) != MI_SUCCESS) {
      mi_internal::MmaFree(s->phy);
      return nullptr;
    }
    all.push_back(std::move(s));
    return all.back().get();
  }

  void SignalLocked(bool readable) {
    uint64_t v = 1;
    if (readable) {
      (void)!write(efd, &v, sizeof(v));
    } else {
      (void)!read(efd, &v, sizeof(v));
    }
  }

  // Makes one frame. The source fills the block outside the lock: the block is nobody else's yet.
  void Produce() {
    Slot* s;
    uint64_t n;
    {
      std::lock_guard<std::mutex> lock(mu);
      s = TakeFreeLocked();
      if (!s) {
        ++counters.dropped;
        return;
      }
      n = frame_no++;
    }
    uint8_t* y = static_cast<uint8_t*>(s->vir);
    bool ok = source->Fill(y, y + static_cast<size_t>(stride) * cfg.height, stride, n);
    std::lock_guard<std::mutex> lock(mu);
    if (!ok) {
      free_slots.push_back(s);
      return;
    }
    s->pts = NowUs();
    s->seq = static_cast<MI_U32>(n);
    if (ready.size() >= depth) {
      free_slots.push_back(ready.front());
      ready.pop_front();
      ++counters.dropped;
    }
    bool was_empty = ready.empty();
    ready.push_back(s);
    ++counters.made;
    if (was_empty) SignalLocked(true);
  }

  void Run() {
    const auto period = std::chrono::microseconds(1000000 / cfg.fps);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mu);
        if (cv.wait_until(lock, next, [this] { return stopping; })) return;
      }
      Produce();
      next += period;
      auto now = std::chrono::steady_clock::now();
      if (next < now) next = now;  // a slow source does not make a burst afterwards
    }
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mu);
      stopping = true;
    }
    cv.notify_all();
    if (producer.joinable()) producer.join();
  }
};

using PortKey = std::tuple<int, MI_U32, MI_U32, MI_U32>;
PortKey KeyOf(const MI_SYS_ChnPort_t& p) { return {p.eModId, p.u32DevId, p.u32ChnId, p.u32PortId}; }

struct Sensor {
  std::mutex mu;  // guards everything below
  bool loaded = false;
  std::string error;
  std::map<PortKey, std::shared_ptr<Port>> ports;
  std::map<int, std::weak_ptr<Port>> fds;  // descriptors handed out by GetFd
};

Sensor& S() {
  static Sensor* s = new Sensor;
  return *s;
}

bool LoadLocked(Sensor& s) {
  if (s.loaded) return s.error.empty();
  s.loaded = true;
  s.error.clear();
  const char* env = getenv("MI_SENSOR_CONFIG");
  std::string path = env && *env ? env : kDefaultConfig;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    s.error = "cannot read sensor file " + path;
    fprintf(stderr, "mi sensor: %s\n", s.error.c_str());
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<PortConfig> cfgs;
  if (!mi_sensor::ParseSensorConfig(text, &cfgs, &s.error)) {
    s.error = path + ": " + s.error;
    fprintf(stderr, "mi sensor: %s\n", s.error.c_str());
    return false;
  }
  std::map<PortKey, std::shared_ptr<Port>> ports;
  for (const PortConfig& pc : cfgs) {
    auto port = std::make_shared<Port>();
    port->cfg = pc;
    port->stride = (pc.width + 15) & ~15u;
    port->depth = pc.depth;
    port->source = MakeSource(pc, &s.error);
    port->efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!port->source || port->efd < 0) {
      if (s.error.empty()) s.error = "eventfd failed";
      fprintf(stderr, "mi sensor: %s\n", s.error.c_str());
      for (auto& p : ports) p.second->Stop();
      return false;
    }
    ports[KeyOf(pc.port)] = port;
  }
  for (auto& p : ports) {
    Port* raw = p.second.get();
    if (raw->cfg.fps > 0) raw->producer = std::thread([raw] { raw->Run(); });
  }
  s.ports = std::move(ports);
  return true;
}

std::shared_ptr<Port> FindPort(const MI_SYS_ChnPort_t& p) {
  Sensor& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  LoadLocked(s);
  auto it = s.ports.find(KeyOf(p));
  return it == s.ports.end() ? nullptr : it->second;
}

}  // namespace

bool SensorHasPort(const MI_SYS_ChnPort_t& p, uint32_t* width, uint32_t* height) {
  auto port = FindPort(p);
  if (!port) return false;
  *width = port->cfg.width;
  *height = port->cfg.height;
  return true;
}

MI_S32 SensorGetFd(const MI_SYS_ChnPort_t& p, MI_S32* fd) {
  auto port = FindPort(p);
  if (!port) return MI_ERR_UNEXIST;
  int d = fcntl(port->efd, F_DUPFD_CLOEXEC, 0);
  if (d < 0) return MI_ERR_SYS;
  {
    std::lock_guard<std::mutex> lock(port->mu);
    ++port->counters.open_fds;
  }
  Sensor& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  s.fds[d] = port;
  *fd = d;
  return MI_SUCCESS;
}

MI_S32 SensorCloseFd(MI_S32 fd) {
  std::shared_ptr<Port> port;
  {
    Sensor& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.fds.find(fd);
    if (it == s.fds.end()) return MI_ERR_NOT_FOUND;
    port = it->second.lock();
    s.fds.erase(it);
  }
  close(fd);
  if (port) {
    std::lock_guard<std::mutex> lock(port->mu);
    --port->counters.open_fds;
  }
  return MI_SUCCESS;
}

MI_S32 SensorGetBuf(const MI_SYS_ChnPort_t& p, MI_SYS_BufInfo_t* info, MI_SYS_BUF_HANDLE* handle) {
  auto port = FindPort(p);
  if (!port) return MI_ERR_UNEXIST;
  Slot* s;
  {
    std::lock_guard<std::mutex> lock(port->mu);
    if (port->ready.empty()) return MI_ERR_NOT_FOUND;
    s = port->ready.front();
    port->ready.pop_front();
    if (port->ready.empty()) port->SignalLocked(false);
    ++port->counters.handed_out;
    ++port->counters.outstanding;
  }
  auto buf = std::make_shared<LentBuffer>();
  buf->owner = port->cfg.port;
  MI_SYS_BufInfo_t& bi = buf->info;
  bi.u64Pts = s->pts;
  bi.eBufType = E_MI_SYS_BUFDATA_FRAME;
  bi.u32SequenceNumber = s->seq;
  MI_SYS_FrameBuf_t& f = bi.stFrameData;
  f.ePixelFormat = MI_SYS_PIXEL_NV12;
  f.eFieldType = E_MI_SYS_FIELDTYPE_NONE;
  f.u16Width = static_cast<MI_U16>(port->cfg.width);
  f.u16Height = static_cast<MI_U16>(port->cfg.height);
  f.phyAddr[0] = s->phy;
  f.phyAddr[1] = s->phy + static_cast<uint64_t>(port->stride) * port->cfg.height;
  f.pVirAddr[0] = s->vir;
  f.pVirAddr[1] = static_cast<uint8_t*>(s->vir) + static_cast<size_t>(port->stride) * port->cfg.height;
  f.u32Stride[0] = f.u32Stride[1] = port->stride;
  f.u32BufSize = static_cast<MI_U32>(s->bytes);
  std::weak_ptr<Port> weak = port;
  buf->on_release = [weak, s] {
    if (auto pp = weak.lock()) {
      std::lock_guard<std::mutex> lock(pp->mu);
      pp->free_slots.push_back(s);
      --pp->counters.outstanding;
    }
  };
  *info = bi;
  *handle = AddHandle(std::move(buf));
  return MI_SUCCESS;
}

MI_S32 SensorSetDepth(const MI_SYS_ChnPort_t& p, MI_U32 user_depth, MI_U32 buf_depth) {
  auto port = FindPort(p);
  if (!port) return MI_ERR_UNEXIST;
  if (buf_depth > mi_sensor::kMaxDepth || user_depth > kMaxPortBuffers) return MI_ERR_ILLEGAL_PARAM;
  std::lock_guard<std::mutex> lock(port->mu);
  port->user_depth = user_depth;
  if (buf_depth > 0) port->depth = buf_depth;
  return MI_SUCCESS;
}

}  // namespace mi_video

namespace mi_test {

bool SensorStart(std::string* error) {
  auto& s = mi_video::S();
  std::lock_guard<std::mutex> lock(s.mu);
  bool ok = mi_video::LoadLocked(s);
  if (error) *error = s.error;
  return ok;
}

void SensorStop() {
  auto& s = mi_video::S();
  std::map<mi_video::PortKey, std::shared_ptr<mi_video::Port>> ports;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    ports.swap(s.ports);
    s.loaded = false;
    s.error.clear();
  }
  for (auto& p : ports) p.second->Stop();
  mi_video::DropHandlesOf(E_MI_MODULE_ID_VPE);
  mi_video::DropHandlesOf(E_MI_MODULE_ID_LDC);
}

bool SensorStep(const MI_SYS_ChnPort_t& port, int frames) {
  auto p = mi_video::FindPort(port);
  if (!p) return false;
  for (int i = 0; i < frames; ++i) p->Produce();
  return true;
}

SensorCounters SensorCountersOf(const MI_SYS_ChnPort_t& port) {
  auto p = mi_video::FindPort(port);
  if (!p) return {};
  std::lock_guard<std::mutex> lock(p->mu);
  return p->counters;
}

}  // namespace mi_test
