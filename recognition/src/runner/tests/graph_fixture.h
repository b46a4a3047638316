// Helpers for layer-graph tests: descriptions written as compact literals, fake network outputs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/common/layer_manager.h"

namespace runner_test {

// {"order": i, "value": v} list of the given JSON values.
inline std::string L(const std::vector<std::string>& values) {
  std::string s = "[";
  for (size_t i = 0; i < values.size(); ++i)
    s += (i ? "," : "") + std::string("{\"order\":") + std::to_string(i) + ",\"value\":" + values[i] + "}";
  return s + "]";
}
inline std::string Q(const std::string& s) { return "\"" + s + "\""; }
inline std::string Ints(const std::vector<int>& v) {
  std::vector<std::string> s;
  for (int x : v) s.push_back(std::to_string(x));
  return L(s);
}

// One layer entry; `param` is the inside of layer_param without top_name.
inline std::string Layer(const std::string& name, const std::string& type,
                         const std::vector<std::string>& bottoms, const std::string& param) {
  std::vector<std::string> b;
  for (const auto& x : bottoms) b.push_back(Q(x));
  return "{\"layer_name\":" + Q(name) + ",\"layer_type\":" + Q(type) + ",\"bottom_name\":" + L(b) +
         ",\"layer_param\":{\"top_name\":" + L({Q(name)}) + (param.empty() ? "" : "," + param) + "}}";
}
inline std::string Normal(const std::string& name, const std::vector<int>& shape, int no = 0) {
  return Layer(name, "normal", {}, "\"shape\":" + Ints(shape) + ",\"data_NO\":" + std::to_string(no));
}
inline std::string Desc(const std::vector<std::string>& layers) { return L(layers); }

// Network outputs with their own buffers.
struct FakeOutputs {
  std::vector<std::vector<float>> bufs;
  std::vector<qvas::qv_DST_BLOB_S> rec;
  // shape NCHW; stride_floats 0 = dense rows.
  void Add(const std::string& name, std::vector<int> shape, int stride_floats = 0) {
    const int w = shape[3];
    const int row = stride_floats ? stride_floats : w;
    bufs.emplace_back(size_t(shape[0]) * shape[1] * shape[2] * row);
    for (size_t i = 0; i < bufs.back().size(); ++i) bufs.back()[i] = float(i);
    qvas::qv_DST_BLOB_S r{};
    qvas::CopyBlobName(r.name, name.c_str());
    r.type = 1;
    r.num = uint32_t(shape[0]);
    r.channels = uint32_t(shape[1]);
    r.height = uint32_t(shape[2]);
    r.width = uint32_t(w);
    r.stride = uint32_t(row * 4);
    r.size = int32_t(bufs.back().size() * 4);
    rec.push_back(r);
    for (size_t i = 0; i < rec.size(); ++i) rec[i].u64VirAddr = uint64_t(uintptr_t(bufs[i].data()));
  }
};

inline Json::Value J(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(qvas::ParseDescription(text.data(), text.data() + text.size(), &v)) << text;
  return v;
}

// Builds the graph and returns what it printed.
inline bool Build(qvas::LayerManager& m, const std::string& desc, FakeOutputs& outs, std::string* printed) {
  testing::internal::CaptureStdout();
  const bool ok = m.Init(J(desc), outs.rec.data(), int(outs.rec.size()));
  *printed = testing::internal::GetCapturedStdout();
  return ok;
}

}  // namespace runner_test
