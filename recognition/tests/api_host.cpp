// A host program that drives libplatesense (built with its test algorithms) through the
// exported C interface only, as analyzer_app does: init, channel, callbacks, parameters,
// trigger request, frames (asynchronous and synchronous), picture requests, release, re-init
// and global release. Scene JPEGs are encoded by this host with TurboJPEG and checked by
// ffprobe; the trailer behind each JPEG is parsed here.
//
// Usage: platesense_api_host <output folder>. Exit status 0 when every check passed.
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mi/mi_sys.h"
#include "mi/mi_test.h"
#include "sys/interface/qv_alg_api.h"

extern char** environ;

namespace {

constexpr int kW = 640;
constexpr int kH = 360;
constexpr int kAsyncFrames = 3;
constexpr int kWaitGrabsMs = 10000;

int g_failures = 0;
#define CHECK(cond)                                                    \
  do {                                                                 \
    if (!(cond)) {                                                     \
      fprintf(stderr, "CHECK failed at line %d: %s\n", __LINE__, #cond); \
      ++g_failures;                                                    \
    }                                                                  \
  } while (0)

std::string ThreadName() {
  char name[32] = {0};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

struct HostState {
  std::mutex mtx;  // guards everything below
  std::set<std::string> rt_threads, grab_threads, osd_threads, encode_threads;
  std::vector<std::string> grab_jpegs;  // JPEG bytes with trailer
  std::vector<unsigned long long> grab_times;
  std::atomic<int> rt{0};
  std::atomic<int> grabs{0};
  std::atomic<int> osd{0};
} g_state;

int OnRt(const QV_ALG_RtCbInfo* info, unsigned, void*) {
  std::lock_guard<std::mutex> lock(g_state.mtx);
  g_state.rt_threads.insert(ThreadName());
  if (info && info->extJson && strstr(info->extJson, "real_time_result")) ++g_state.rt;
  return 0;
}

int OnOsd(const QV_ALG_OsdCbInfo* info, unsigned, void*) {
  std::lock_guard<std::mutex> lock(g_state.mtx);
  g_state.osd_threads.insert(ThreadName());
  // Draw a bar into the scene, as a host's overlay would.
  if (info && info->virAddr[0]) memset(QvAlgU64ToPtr(info->virAddr[0]), 235, info->stride[0] * 8);
  ++g_state.osd;
  return 0;
}

thread_local std::vector<unsigned char> t_jpeg;  // valid until this thread's next encode

int OnEncode(const QV_ALG_Frame& frame, QV_ALG_VENC_CropCfg&, QV_ALG_WindowSize&, unsigned quality,
             QV_ALG_JpegData& out, unsigned, void*) {
  {
    std::lock_guard<std::mutex> lock(g_state.mtx);
    g_state.encode_threads.insert(ThreadName());
  }
  const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
  const int stride = static_cast<int>(frame.stride[0]);
  const unsigned char* y = static_cast<const unsigned char*>(QvAlgU64ToPtr(frame.virAddr[0]));
  const unsigned char* uv = static_cast<const unsigned char*>(QvAlgU64ToPtr(frame.virAddr[1]));
  if (!y || !uv) return -1;
  std::vector<unsigned char> u(static_cast<size_t>(w / 2 * h / 2)), v(u.size());
  for (int r = 0; r < h / 2; ++r)
    for (int c = 0; c < w / 2; ++c) {
      u[r * (w / 2) + c] = uv[r * stride + 2 * c];
      v[r * (w / 2) + c] = uv[r * stride + 2 * c + 1];
    }
  const unsigned char* planes[3] = {y, u.data(), v.data()};
  int strides[3] = {stride, w / 2, w / 2};
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  int rc = tjCompressFromYUVPlanes(tj, planes, w, strides, h, TJSAMP_420, &jpeg, &size,
                                   quality ? static_cast<int>(quality) : 80, 0);
  if (rc == 0) t_jpeg.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  if (rc != 0) return -1;
  out.data = reinterpret_cast<char*>(t_jpeg.data());
  out.size = static_cast<uint32_t>(t_jpeg.size());
  return 0;
}

int OnGrab(const QV_ALG_GrabResult* r, unsigned, void*) {
  std::lock_guard<std::mutex> lock(g_state.mtx);
  g_state.grab_threads.insert(ThreadName());
  const QV_ALG_BigImgInfo& big = r->bigImg[0];
  const char* data = static_cast<const char*>(QvAlgU64ToPtr(big.img.virAddr[0]));
  g_state.grab_jpegs.push_back(data ? std::string(data, big.img.size) : std::string());
  g_state.grab_times.push_back(big.time);
  ++g_state.grabs;
  return 0;
}

void OnLog(const _QV_LOG_LogInfo*) {}

bool WaitFor(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Splits "JPEG + FE FF 16 00 + len16 + 00 00 + text\0"; false when the trailer is malformed.
bool SplitTrailer(const std::string& all, std::string& jpeg, std::string& text) {
  size_t eoi = all.rfind("\xFF\xD9");
  if (eoi == std::string::npos) return false;
  jpeg = all.substr(0, eoi + 2);
  std::string t = all.substr(eoi + 2);
  if (t.size() < 8 || static_cast<unsigned char>(t[0]) != 0xFE || static_cast<unsigned char>(t[1]) != 0xFF ||
      t[2] != 0x16 || t[3] != 0)
    return false;
  size_t len = static_cast<unsigned char>(t[4]) | (static_cast<unsigned char>(t[5]) << 8);
  if (t.size() != 8 + len || t.back() != '\0') return false;
  text = t.substr(8, len - 1);
  return true;
}

int Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct HostFrame {
  MI_PHY phy = 0;
  void* vir = nullptr;
  MI_U32 size = kW * kH * 3 / 2;
  HostFrame() {
    MI_SYS_MMA_Alloc(nullptr, size, &phy);
    MI_SYS_Mmap(phy, size, &vir, 0);
    unsigned char* p = static_cast<unsigned char*>(vir);
    for (int r = 0; r < kH; ++r)
      for (int c = 0; c < kW; ++c) p[r * kW + c] = static_cast<unsigned char>((r + c) & 0xFF);
    memset(p + kW * kH, 128, kW * kH / 2);
  }
  ~HostFrame() {
    MI_SYS_Munmap(vir, size);
    MI_SYS_MMA_Free(phy);
  }
  QV_ALG_Frame Record(unsigned long long ts, const char* ext) {
    QV_ALG_Frame f;
    memset(&f, 0, sizeof(f));
    f.algChn = 0;
    f.width = kW;
    f.height = kH;
    f.framePhy[0] = phy;
    f.framePhy[1] = phy + kW * kH;
    f.virAddr[0] = QvAlgPtrToU64(vir);
    f.virAddr[1] = QvAlgPtrToU64(static_cast<char*>(vir) + kW * kH);
    f.stride[0] = f.stride[1] = kW;
    f.timestamp = ts;
    f.imgType = 1;
    f.extJson = const_cast<char*>(ext);
    return f;
  }
};

const char kInit[] =
    "{\"type\":\"set_alg_init_prm\",\"body\":{\"alg_chn\":0,\"alg_type\":\"plate_rec\",\"model_path\":\"/tmp\","
    "\"use_alg_frame_query\":true,\"resolution\":\"640*360\"}}";
const char kRules[] =
    "{\"type\":\"set_alg_rules\",\"body\":{\"alg_rules\":[{\"alg_chn\":0,\"rules\":[{\"rule_chn\":0}]}]}}";

void RegisterCallbacks() {
  static int user = 1;
  CHECK(QV_ALG_STREAM_SetGrabCB(0, OnGrab, nullptr) == 0);
  CHECK(QV_ALG_STREAM_SetRtCB(0, OnRt, &user) == 0);
  CHECK(QV_ALG_STREAM_SetOsdCB(0, OnOsd, &user) == 0);
  CHECK(QV_ALG_STREAM_SetEncodeCB(0, OnEncode, &user) == 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out_dir = argc > 1 ? argv[1] : "api_host_out";
  mkdir(out_dir.c_str(), 0755);
  setenv("MI_SHM_DOMAIN", ("apihost" + std::to_string(getpid())).c_str(), 1);
  {
    HostFrame hf;
    bool must_free = true;

    // Before the global init every channel call fails.
    CHECK(QV_ALG_STREAM_Init(kInit) == -1);
    CHECK(QV_ALG_GlobleInit("{\"type\":\"global_init\",\"dl_path\":\"/tmp\"}") == 0);
    CHECK(QV_ALG_Globle_SetWriteLogCB(OnLog) == 0);
    CHECK(QV_ALG_STREAM_SetRtCB(0, OnRt, &must_free) == -1);  // no channel yet
    CHECK(QV_ALG_STREAM_Init(kInit) == 0);
    // A second init of a taken channel is refused.
    CHECK(QV_ALG_STREAM_Init(kInit) == -1);
    RegisterCallbacks();
    const char* ans = QV_ALG_STREAM_SetPrm(kRules, &must_free);
    CHECK(ans && strstr(ans, "\"state\" : 200") && !must_free);
    ans = QV_ALG_STREAM_GetPrm("{\"type\":\"get_alg_rules\"}", &must_free);
    CHECK(ans && strstr(ans, "alg_rules"));
    ans = QV_ALG_STREAM_GetPrm("{\"type\":\"get_alg_prm\",\"body\":{\"alg_chn\":0,\"rule_chn\":0}}", &must_free);
    CHECK(ans != nullptr);
    CHECK(QV_ALG_STREAM_GetPrm("{\"type\":\"get_nothing\"}", &must_free) == nullptr);
    char* req = QV_ALG_STREAM_Request(
        "{\"type\":\"request_alg\",\"body\":{\"req_type\":\"trigger\",\"alg_chn\":0,\"rule_chn\":0,"
        "\"trigger_type\":0}}",
        &must_free, 1);
    CHECK(req && strstr(req, "\"state\":200") && must_free);
    free(req);

    for (int i = 0; i < kAsyncFrames; ++i) {
      QV_ALG_Frame f = hf.Record(1000 + i, "{\"grab_type\":3}");
      CHECK(QV_ALG_STREAM_PutAlgFrame(&f, 1, false) == 0);
      // The host reuses its buffer at once: the library copied the frame.
      WaitFor([&] { return g_state.grabs.load() > i; }, kWaitGrabsMs);
    }
    QV_ALG_Frame sf = hf.Record(2000, nullptr);
    CHECK(QV_ALG_STREAM_PutAlgFrame(&sf, 1, true) == 0);
    // Synchronous: the grab for 2000 came before PutAlgFrame returned.
    CHECK(g_state.grabs.load() == kAsyncFrames + 1);

    // Picture request: the answer fits the agreed buffer; a longer one is refused whole.
    std::vector<char> buf(QV_ALG_PIC_JSON_BUF_SIZE, 'z');
    QV_ALG_PicResult res;
    memset(&res, 0, sizeof(res));
    res.jsonBuf = buf.data();
    int rets[1] = {0};
    QV_ALG_Frame pf = hf.Record(3000, "{\"type\":\"car_attr\",\"body\":{\"param\":{}}}");
    CHECK(QV_ALG_PIC_Process(&pf, 1, &res, rets, true) == 0);
    CHECK(strstr(buf.data(), "\"type\":\"car_attr\"") && strstr(buf.data(), "\"width\":640"));
    std::string big = "{\"type\":\"car_attr\",\"body\":{\"answer_len\":" + std::to_string(QV_ALG_PIC_JSON_BUF_SIZE) + "}}";
    pf.extJson = const_cast<char*>(big.c_str());
    std::fill(buf.begin(), buf.end(), 'z');
    CHECK(QV_ALG_PIC_Process(&pf, 1, &res, rets, true) == 0);
    CHECK(buf[0] == '\0' && buf[1] == 'z');

    // Release, re-init on the same channel, one more synchronous frame.
    CHECK(QV_ALG_STREAM_Release("{\"body\":{\"alg_chn\":0}}") == 0);
    CHECK(QV_ALG_STREAM_Release("{\"body\":{\"alg_chn\":0}}") == -1);
    CHECK(QV_ALG_STREAM_PutAlgFrame(&sf, 1, true) == -1);
    CHECK(QV_ALG_STREAM_Init(kInit) == 0);
    RegisterCallbacks();
    sf.timestamp = 4000;
    CHECK(QV_ALG_STREAM_PutAlgFrame(&sf, 1, true) == 0);
    CHECK(g_state.grabs.load() == kAsyncFrames + 2);
    CHECK(QV_ALG_STREAM_Release("{\"body\":{\"alg_chn\":0,\"deinit\":false}}") == 0);
    CHECK(QV_ALG_GlobleRelease(nullptr) == 0);

    // A released library initialises again.
    CHECK(QV_ALG_GlobleInit("{}") == 0);
    CHECK(QV_ALG_STREAM_Init(kInit) == 0);
    CHECK(QV_ALG_GlobleRelease(nullptr) == 0);
  }

  {
    std::lock_guard<std::mutex> lock(g_state.mtx);
    CHECK(g_state.rt_threads == std::set<std::string>{"exec_1"});
    CHECK(g_state.grab_threads == std::set<std::string>{"resl_1"});
    CHECK(g_state.osd_threads == std::set<std::string>{"OsdRun_1"});
    CHECK(g_state.encode_threads == std::set<std::string>{"EncodeRun_1"});
    CHECK(g_state.osd.load() == kAsyncFrames + 2);
    std::vector<unsigned long long> want = {1000, 1001, 1002, 2000, 4000};
    CHECK(g_state.grab_times == want);
    for (size_t i = 0; i < g_state.grab_jpegs.size(); ++i) {
      std::string jpeg, text;
      CHECK(SplitTrailer(g_state.grab_jpegs[i], jpeg, text));
      CHECK(text.find("\"frame\" : " + std::to_string(g_state.grab_times[i])) != std::string::npos);
      const std::string path = out_dir + "/grab_" + std::to_string(i) + ".jpg";
      FILE* f = fopen(path.c_str(), "wb");
      if (f) {
        fwrite(jpeg.data(), 1, jpeg.size(), f);
        fclose(f);
      }
      CHECK(Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                 "-of", "csv=p=0", path}) == 0);
    }
  }
  mi_test::DestroyDomain();
  printf("%s: %d failures\n", argv[0], g_failures);
  return g_failures == 0 ? 0 : 1;
}
