#include "runner/common/NormalLayer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/timing/debug_log_printer.h"

namespace qvas {

namespace {
constexpr int kMinDataNo = -2;  // the range the description format has always accepted
constexpr int kMaxDataNo = 20;

std::string RecordName(const qv_DST_BLOB_S& r) { return std::string(r.name, strnlen(r.name, sizeof r.name)); }
}  // namespace

bool NormalLayer::CheckParam(const Json::Value& param) {
  if (!CheckSingleTopName(param, "normal layer only have one top")) return false;
  if (!CheckJsonValue(param, "shape", JSON_ARRAY)) return false;
  if (param["shape"].empty()) {
    printf("shape must > 0\n");
    return false;
  }
  std::vector<int> shape;
  if (!GetIntList(param["shape"], &shape)) return false;
  if (!CheckJsonValue(param, "data_NO", JSON_INT)) return false;
  const int no = param["data_NO"].asInt();
  if (no < kMinDataNo || no > kMaxDataNo) {
    printf("data_NO must in [-1, 15]\n");
    return false;
  }
  return true;
}

void NormalLayer::LayerSetUp() {
  ReadTopName(param_);
  GetIntList(param_["shape"], &shape_);
  data_NO_ = param_["data_NO"].asInt();
}

void NormalLayer::Reshape() {
  ClearTops();
  if (top_names_.empty()) return;
  auto* top = new Blob(top_names_[0]);
  if (!top->Reshape(shape_, false)) {
    delete top;
    return;
  }
  for (int i = 0; outputs_ && i < output_count_; ++i) {
    const qv_DST_BLOB_S& raw = outputs_[i];
    if (RecordName(raw) != top_names_[0]) continue;
    // The description comes with a model upgrade: its shape must lie inside the device buffer,
    // read densely or row by row at the device's stride.
    const int last = shape_.back();
    const int64_t dense = int64_t(top->count()) * 4;
    const int64_t strided = last > 0 ? int64_t(top->count() / last) * raw.stride : 0;
    if (std::max(dense, strided) > int64_t(raw.size)) {
      printf("normal layer %s shape needs %lld bytes, network output has %d\n", top_names_[0].c_str(),
             (long long)std::max(dense, strided), raw.size);
      delete top;
      return;
    }
    top->SetData(reinterpret_cast<float*>(uintptr_t(raw.u64VirAddr)));
    top->set_type(int(raw.type));
    top->set_stride(int(raw.stride));
    top->set_readable(raw.size / 4);
    ALG_DEBUG("find bolob:%s, hw nchw:%d,%d,%d,%d, stride:%d", top_names_[0].c_str(), raw.num,
              raw.channels, raw.height, raw.width, raw.stride);
    std::string json = "json nchw:";
    for (int d : shape_) json += std::to_string(d) + ",";
    ALG_DEBUG("%s", json.c_str());
    tops_.push_back(top);
    return;
  }
  ALG_INFO("get nnie data warning, top name : %s", top_names_[0].c_str());
  std::string names = "nnie has data : ";
  for (int i = 0; outputs_ && i < output_count_; ++i) names += RecordName(outputs_[i]) + " ";
  ALG_INFO("%s", names.c_str());
  tops_.push_back(top);  // shape only: readers of values refuse it when the graph is built
}

}  // namespace qvas
