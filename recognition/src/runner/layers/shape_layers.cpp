#include "runner/layers/shape_layers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qvas {

namespace {
constexpr int kMinAxisParam = -1;  // range of "axis" the description format accepts
constexpr int kMaxAxisParam = 4;

bool CheckAxisParam(const Json::Value& param, const char* key) {
  if (!CheckJsonValue(param, key, JSON_INT)) return false;
  const int a = param[key].asInt();
  if (a < kMinAxisParam || a > kMaxAxisParam) {
    printf("axis must in [0,3]\n");
    return false;
  }
  return true;
}

bool CheckOrderZeroTop(const Json::Value& param) {
  if (!CheckJsonValue(param, "top_name", JSON_ARRAY)) return false;
  if (!GetValueInOrder(param["top_name"], 0).isString()) {
    printf("top_name order error\n");
    return false;
  }
  return true;
}
}  // namespace

// ---- Permute

bool PermuteLayer::CheckParam(const Json::Value& param) {
  if (!CheckOrderZeroTop(param)) return false;
  if (!param.isMember("permute_param") || !param["permute_param"].isArray()) {
    printf("permute_param must be array.\n");
    return false;
  }
  std::vector<int> order;
  return GetIntList(param["permute_param"], &order);
}

void PermuteLayer::LayerSetUp() {
  ReadTopName(param_);
  GetIntList(param_["permute_param"], &order_);
}

void PermuteLayer::Reshape() {
  ClearTops();
  if (bottoms_.empty() || top_names_.empty()) return;
  const Blob& in = *bottoms_[0];
  const int n = in.num_axes();
  // The order comes from a model file: it must name every input axis exactly once.
  std::vector<bool> seen(size_t(n), false);
  bool ok = int(order_.size()) == n && n > 0;
  for (int p : order_) {
    if (!ok || p < 0 || p >= n || seen[size_t(p)]) {
      ok = false;
      break;
    }
    seen[size_t(p)] = true;
  }
  if (!ok) {
    printf("permute order does not match the %d axes of %s\n", n, in.name().c_str());
    return;
  }
  if (in.type() == BLOB_INDEX_MAP) {
    printf("permute input %s is already an index map\n", in.name().c_str());
    return;
  }
  std::vector<int> shape(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) shape[size_t(i)] = in.shape()[size_t(order_[size_t(i)])];
  auto* top = new Blob(top_names_[0]);
  if (!top->Reshape(shape, true)) {
    delete top;
    return;
  }
  std::vector<int64_t> new_step(size_t(n), 1), old_step(size_t(n), 1);
  for (int i = n - 2; i >= 0; --i) {
    new_step[size_t(i)] = new_step[size_t(i) + 1] * shape[size_t(i) + 1];
    old_step[size_t(i)] = old_step[size_t(i) + 1] * in.shape()[size_t(i) + 1];
  }
  const int64_t c = in.shape().back();
  const int64_t d = in.stride() / 4;
  const int64_t pad = (d == 0 || c == 0 || c % d == 0) ? 0 : d - c % d;
  int32_t* map = top->mutable_int_data();
  int64_t max_index = -1;
  for (int64_t k = 0; k < top->count(); ++k) {
    int64_t rest = k, index = 0;
    for (int i = 0; i < n; ++i) {
      const int64_t q = rest / new_step[size_t(i)];
      index += old_step[size_t(order_[size_t(i)])] * q;
      rest -= q * new_step[size_t(i)];
    }
    index += pad * (index / c);
    max_index = std::max(max_index, index);
    map[k] = int32_t(index);
  }
  if (in.readable() > 0 && max_index >= in.readable()) {
    printf("permute of %s reaches element %lld beyond its %lld\n", in.name().c_str(),
           (long long)max_index, (long long)in.readable());
    delete top;
    return;
  }
  top->set_type(BLOB_INDEX_MAP);
  top->set_source(in.data());
  tops_.push_back(top);
}

void PermuteLayer::Forward() {
  if (!tops_.empty() && !bottoms_.empty()) tops_[0]->set_source(bottoms_[0]->data());
}

// ---- Reshape

bool ReshapeLayer::CheckParam(const Json::Value& param) {
  if (!CheckSingleTopName(param, "reshape layer only have one top")) return false;
  if (!CheckJsonValue(param, "shape", JSON_ARRAY)) return false;
  std::vector<int> shape;
  if (param["shape"].empty() || !GetIntList(param["shape"], &shape)) {
    printf("shape param error\n");
    return false;
  }
  return CheckJsonValue(param, "axis", JSON_INT) && CheckJsonValue(param, "num_axes", JSON_INT);
}

void ReshapeLayer::LayerSetUp() {
  ReadTopName(param_);
  axis_ = param_["axis"].asInt();
  num_axes_ = param_["num_axes"].asInt();
  GetIntList(param_["shape"], &new_shape_);
  copy_axes_.clear();
  inferred_axis_ = -1;
  constant_count_ = 1;
  setup_ok_ = true;
  for (int i = 0; i < int(new_shape_.size()); ++i) {
    const int d = new_shape_[size_t(i)];
    if (d == 0) {
      copy_axes_.push_back(i);
    } else if (d == -1) {
      if (inferred_axis_ != -1) {
        printf("new shape contains multiple -1 dims; at most a single (1) value of -1 may be specified\n");
        setup_ok_ = false;
        break;
      }
      inferred_axis_ = i;
    } else if (d < -1) {
      printf("shape param error\n");
      setup_ok_ = false;
      break;
    } else {
      constant_count_ *= d;
      if (constant_count_ > kBlobMaxCount) {
        printf("shape param error\n");
        setup_ok_ = false;
        break;
      }
    }
  }
}

void ReshapeLayer::Reshape() {
  ClearTops();
  if (bottoms_.empty() || top_names_.empty() || !setup_ok_) return;
  const Blob& in = *bottoms_[0];
  const int n = in.num_axes();
  const int start = axis_ >= 0 ? axis_ : axis_ + n + 1;
  if (start < 0) {
    printf("axis %d out of range\n", axis_);
    return;
  }
  if (start > n) {
    printf("axis %d out of range for %d -D input blob\n", axis_, n);
    return;
  }
  if (num_axes_ < -1) {
    printf("num_axes must be >= 0, or -1 for all\n");
    return;
  }
  const int end = num_axes_ == -1 ? n : start + num_axes_;
  if (end > n) {
    printf("end_axis = axis + num_axes is out of range\n");
    return;
  }
  std::vector<int> shape(in.shape().begin(), in.shape().begin() + start);
  shape.insert(shape.end(), new_shape_.begin(), new_shape_.end());
  shape.insert(shape.end(), in.shape().begin() + end, in.shape().end());
  int64_t copied = 1;
  for (int a : copy_axes_) {
    if (start + a >= n) {
      printf("new shape contains a 0, but there was no corresponding bottom axis to copy\n");
      return;
    }
    shape[size_t(start + a)] = in.shape()[size_t(start + a)];
    copied *= in.shape()[size_t(start + a)];
  }
  if (inferred_axis_ >= 0) {
    const int64_t explicit_count =
        int64_t(constant_count_) * in.count(0, start) * in.count(end, n) * copied;
    if (explicit_count == 0 || in.count() % explicit_count != 0) {
      printf("bottom count (%d) must be divisible by the product of the specified dimensions (%lld)\n",
             in.count(), (long long)explicit_count);
      return;
    }
    shape[size_t(start + inferred_axis_)] = int(in.count() / explicit_count);
  }
  auto* top = new Blob(top_names_[0]);
  if (!top->Reshape(shape, false) || top->count() != in.count()) {
    printf("output count must match input count\n");
    delete top;
    return;
  }
  top->ShareData(in);
  tops_.push_back(top);
}

// ---- Flatten

bool FlattenLayer::CheckParam(const Json::Value& param) {
  return CheckSingleTopName(param, "flatten layer only have one top") &&
         CheckAxisParam(param, "axis") && CheckJsonValue(param, "end_axis", JSON_INT);
}

void FlattenLayer::LayerSetUp() {
  ReadTopName(param_);
  axis_ = param_["axis"].asInt();
  end_axis_ = param_["end_axis"].asInt();
}

void FlattenLayer::Reshape() {
  ClearTops();
  if (bottoms_.empty() || top_names_.empty()) return;
  const Blob& in = *bottoms_[0];
  const int n = in.num_axes();
  const int start = in.CanonicalAxisIndex(axis_);
  const int end = in.CanonicalAxisIndex(end_axis_);
  std::vector<int> shape(in.shape().begin(), in.shape().begin() + std::min(start, n));
  shape.push_back(in.count(start, end + 1));
  if (end + 1 <= n) shape.insert(shape.end(), in.shape().begin() + end + 1, in.shape().end());
  auto* top = new Blob(top_names_[0]);
  if (!top->Reshape(shape, false) || top->count() != in.count()) {
    printf("output count must match input count\n");
    delete top;
    return;
  }
  top->ShareData(in);
  tops_.push_back(top);
}

// ---- Concat

bool ConcatLayer::CheckParam(const Json::Value& param) {
  if (!CheckSingleTopName(param, "concat layer only have one top")) return false;
  if (!CheckAxisParam(param, "axis")) return false;
  if (param.isMember("static_data") && !param["static_data"].isInt()) {
    printf("static_data must be int\n");
    return false;
  }
  return true;
}

void ConcatLayer::LayerSetUp() {
  ReadTopName(param_);
  axis_ = param_["axis"].asInt();
  static_ = !(param_.isMember("static_data") && param_["static_data"].isInt() &&
              param_["static_data"].asInt() == 0);
}

void ConcatLayer::Reshape() {
  ClearTops();
  if (bottoms_.empty() || top_names_.empty()) return;
  const Blob& first = *bottoms_[0];
  if (axis_ < 0 || axis_ >= first.num_axes()) {
    printf("concat axis %d out of range for %d -D input blob\n", axis_, first.num_axes());
    return;
  }
  std::vector<int> shape = first.shape();
  outer_ = first.count(0, axis_);
  inner_ = first.count(axis_ + 1);
  int64_t sum = 0;
  for (const Blob* b : bottoms_) {
    if (b->num_axes() != first.num_axes()) {
      printf("All inputs must have the same #axes.\n");
      return;
    }
    for (int i = 0; i < first.num_axes(); ++i) {
      if (i != axis_ && b->shape()[size_t(i)] != first.shape()[size_t(i)]) {
        printf("All inputs must have the same shape, except at concat_axis.\n");
        return;
      }
    }
    sum += b->shape()[size_t(axis_)];
  }
  if (sum > kBlobMaxCount) return;
  shape[size_t(axis_)] = int(sum);
  auto* top = new Blob(top_names_[0]);
  if (!top->Reshape(shape, static_)) {
    delete top;
    return;
  }
  top->set_type(first.type() == BLOB_INDEX_MAP ? BLOB_FLOAT : first.type());
  tops_.push_back(top);
}

void ConcatLayer::Forward() {
  if (!static_ || tops_.empty()) return;
  Blob& top = *tops_[0];
  const int C = top.shape()[size_t(axis_)];
  int offset = 0;
  for (const Blob* in : bottoms_) {
    const int e = in->shape()[size_t(axis_)];
    const int32_t* src = in->int_data();
    int32_t* dst = top.mutable_int_data();
    const bool gather = in->type() == BLOB_INDEX_MAP;
    const auto* source = reinterpret_cast<const int32_t*>(in->source());
    for (int j = 0; j < outer_; ++j) {
      const int64_t n = int64_t(e) * inner_;
      const int32_t* from = src + int64_t(j) * n;
      int32_t* to = dst + (int64_t(offset) + int64_t(j) * C) * inner_;
      if (gather) {
        for (int64_t k = 0; k < n; ++k) to[k] = source[from[k]];
      } else {
        std::memcpy(to, from, size_t(n) * 4);
      }
    }
    offset += e;
  }
}

bool ConcatLayer::GetDataByPos(int pos, int count, void* dst) {
  if (tops_.empty() || pos < 0 || count < 0) return false;
  const Blob& top = *tops_[0];
  if (static_) {
    if (int64_t(pos) + count > top.count()) return false;
    std::memcpy(dst, top.data() + pos, size_t(count) * 4);
    return true;
  }
  const int64_t C = top.shape()[size_t(axis_)];
  int64_t offset = 0;
  for (const Blob* in : bottoms_) {
    const int64_t e = in->shape()[size_t(axis_)];
    for (int64_t j = 0; j < outer_; ++j) {
      const int64_t lo = (offset + j * C) * inner_;
      const int64_t hi = (offset + j * C + e) * inner_;
      if (pos < lo || pos >= hi) continue;
      if (pos + int64_t(count) > hi) return false;  // would cross into the next input
      if (!data_cb_) return false;
      return data_cb_(in->name(), int(pos - lo + j * e * inner_), count, dst);
    }
    offset += e;
  }
  return false;
}

}  // namespace qvas
