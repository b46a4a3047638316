// Builds a layer graph from a description over fake network outputs and writes every prior box
// (stored, or asked value by value when on demand) and every Permute index map to a folder, for
// an independent recomputation (layer_reference.py).
//
//   runner_layer_dump DESC.json OUTDIR NAME:N,C,H,W[:ROW_FLOATS] ...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/common/layer_manager.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: runner_layer_dump DESC.json OUTDIR NAME:N,C,H,W[:ROW_FLOATS] ...\n");
    return 2;
  }
  std::ifstream f(argv[1]);
  const std::string text((std::istreambuf_iterator<char>(f)), {});
  Json::Value desc;
  if (!qvas::ParseDescription(text.data(), text.data() + text.size(), &desc)) return 1;
  std::vector<std::vector<float>> bufs;
  std::vector<qvas::qv_DST_BLOB_S> recs;
  bufs.reserve(size_t(argc));
  for (int i = 3; i < argc; ++i) {
    char name[64];
    int n, c, h, w, row = 0;
    if (std::sscanf(argv[i], "%63[^:]:%d,%d,%d,%d:%d", name, &n, &c, &h, &w, &row) < 5) return 2;
    if (row == 0) row = w;
    bufs.emplace_back(size_t(n) * c * h * row);
    qvas::qv_DST_BLOB_S r{};
    qvas::CopyBlobName(r.name, name);
    r.type = 1;
    r.num = uint32_t(n);
    r.channels = uint32_t(c);
    r.height = uint32_t(h);
    r.width = uint32_t(w);
    r.stride = uint32_t(row * 4);
    r.size = int32_t(bufs.back().size() * 4);
    r.u64VirAddr = uint64_t(uintptr_t(bufs.back().data()));
    recs.push_back(r);
  }
  qvas::LayerManager m;
  if (!m.Init(desc, recs.data(), int(recs.size()))) return 1;
  m.Forward();
  for (qvas::Layer* l : m.layers()) {
    const qvas::Blob* top = l->GetTopData(0);
    const std::string path = std::string(argv[2]) + "/" + top->name() + ".bin";
    std::vector<float> values;
    if (l->kind() == qvas::LAYER_PRIORBOX) {
      values.resize(size_t(top->count()));
      if (top->data()) {
        values.assign(top->data(), top->data() + top->count());
      } else {
        for (int p = 0; p < top->count(); p += 4)  // as a detection layer asks: one prior at a time
          if (!m.GetDataByPos(top->name(), p, 4, &values[size_t(p)])) return 1;
      }
    } else if (l->kind() == qvas::LAYER_PERMUTE) {
      const auto* map = reinterpret_cast<const float*>(top->int_data());
      values.assign(map, map + top->count());
    } else {
      continue;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * 4));
  }
  return 0;
}
