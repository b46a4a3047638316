// Model descriptions arrive with cloud upgrades: whatever the text, building the graph must not
// crash, and a graph that builds must run and answer every output query within its buffers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/common/layer_manager.h"

namespace {

// Two network outputs as the device lays them out: "conf" [1,4,3,5] with rows padded to 8
// floats, "loc" [1,8,3,5] dense.
struct Outputs {
  std::vector<float> conf = std::vector<float>(4 * 3 * 8, 0.25f);
  std::vector<float> loc = std::vector<float>(8 * 3 * 5, -1.5f);
  qvas::qv_DST_BLOB_S rec[2] = {};
  Outputs() {
    Fill(rec[0], "conf", conf, 4, 3, 5, 32);
    Fill(rec[1], "loc", loc, 8, 3, 5, 20);
  }
  static void Fill(qvas::qv_DST_BLOB_S& r, const char* name, std::vector<float>& buf, int c, int h,
                   int w, int stride) {
    qvas::CopyBlobName(r.name, name);
    r.type = 1;
    r.num = 1;
    r.channels = uint32_t(c);
    r.height = uint32_t(h);
    r.width = uint32_t(w);
    r.stride = uint32_t(stride);
    r.size = int32_t(buf.size() * 4);
    r.u64VirAddr = uint64_t(uintptr_t(buf.data()));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] { return freopen("/dev/null", "w", stdout) != nullptr; }();
  (void)quiet;
  Json::Value desc;
  const char* text = reinterpret_cast<const char*>(data);
  if (!qvas::ParseDescription(text, text + size, &desc)) return 0;
  Outputs outs;
  qvas::LayerManager m;
  if (!m.Init(desc, outs.rec, 2)) return 0;
  m.Forward();
  qvas::qv_DST_BLOB_S out[32] = {};
  m.GetOutputData(&out[0]);
  m.GetDetectionOutputData(out);
  std::vector<float> buf(64);
  for (qvas::Layer* l : m.layers())
    for (const std::string& t : l->GetTopName()) {
      m.GetDataByName(&out[0], t);
      m.GetDataByPos(t, 0, 4, buf.data());
      m.GetDataByPos(t, 60, 64, buf.data());
    }
  return 0;
}
