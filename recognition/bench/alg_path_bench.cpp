// What the library adds to a frame's road: a synchronous frame through the manager, "exec_1",
// "resl_1" and both JPEG workers to the grab callback (the host's encode callback returns a
// fixed tiny JPEG), against the floor of two worker hand-overs (a message to a 2 ms-polling
// worker thread and back).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common/frame/frame.h"
#include "common/timing/debug_log_printer.h"
#include "mi/mi_test.h"
#include "sys/base/alg_interface.h"
#include "sys/base/alg_kvdb.h"
#include "sys/base/alg_msg_thr.h"
#include "sys/interface/qv_alg_api.h"

namespace {

int OnGrab(const QV_ALG_GrabResult*, unsigned, void*) { return 0; }

const char kJpeg[] = {'\xFF', '\xD8', '\xFF', '\xD9'};
int OnEncode(const QV_ALG_Frame&, QV_ALG_VENC_CropCfg&, QV_ALG_WindowSize&, unsigned, QV_ALG_JpegData& out, unsigned,
             void*) {
  out.data = const_cast<char*>(kJpeg);
  out.size = sizeof(kJpeg);
  return 0;
}

void BM_SyncFrameToGrab(benchmark::State& state) {
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_NONE);
  qvas::SetAlgKvdbClient(cache::KvdbClient::Ptr());
  qvas::SetAlgVersionPath("/dev/null");
  QV_ALG_GlobleInit("{}");
  QV_ALG_STREAM_Init(
      "{\"type\":\"set_alg_init_prm\",\"body\":{\"alg_chn\":0,\"alg_type\":\"plate_rec\",\"model_path\":\"/m\","
      "\"resolution\":\"640*360\"}}");
  bool f;
  QV_ALG_STREAM_SetPrm(
      "{\"type\":\"set_alg_rules\",\"body\":{\"alg_rules\":[{\"alg_chn\":0,\"rules\":[{\"rule_chn\":0}]}]}}", &f);
  static int user = 0;
  QV_ALG_STREAM_SetGrabCB(0, OnGrab, nullptr);
  QV_ALG_STREAM_SetEncodeCB(0, OnEncode, &user);
  auto frame = qvas::Frame::InitAutoHwFrame(640, 360, qvas::FRAME_TYPE_YUV420SP, 0, 16, 0);
  QV_ALG_Frame r;
  memset(&r, 0, sizeof(r));
  r.width = 640;
  r.height = 360;
  for (int i = 0; i < 2; ++i) {
    r.framePhy[i] = frame->phy_addr_[i];
    r.virAddr[i] = QvAlgPtrToU64(frame->vir_addr_[i]);
    r.stride[i] = frame->stride_[i];
  }
  for (auto _ : state) {
    ++r.timestamp;
    benchmark::DoNotOptimize(QV_ALG_STREAM_PutAlgFrame(&r, 1, true));
  }
  frame.reset();
  QV_ALG_GlobleRelease(nullptr);
}
BENCHMARK(BM_SyncFrameToGrab)->UseRealTime()->Unit(benchmark::kMillisecond);

// A worker that answers each message by signalling it: the cost of two hand-overs.
class EchoThr : public qvas::MsgThrInterface {
 public:
  EchoThr() : MsgThrInterface(1) {}
  ~EchoThr() override { waitExited(); }

 protected:
  void exec() override {
    while (running_) {
      auto m = boost::dynamic_pointer_cast<qvas::AlgExecMsgData>(popMsg());
      if (!m) {
        std::this_thread::sleep_for(std::chrono::milliseconds(qvas::kExecIdleMs));
        continue;
      }
      m->sem.Signal();
    }
  }
};

void BM_TwoWorkerHandOvers(benchmark::State& state) {
  EchoThr a, b;
  a.start();
  b.start();
  for (auto _ : state) {
    for (EchoThr* t : {&a, &b}) {
      boost::shared_ptr<qvas::AlgExecMsgData> m(new qvas::AlgExecMsgData(0, true));
      t->pushMsg(m);
      m->sem.Wait();
    }
  }
}
BENCHMARK(BM_TwoWorkerHandOvers)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("MI_SHM_DOMAIN", ("algbench" + std::to_string(getpid())).c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  mi_test::DestroyDomain();
  return 0;
}
