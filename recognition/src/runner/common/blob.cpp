#include "runner/common/blob.h"

#include <cstdio>
#include <new>

namespace qvas {

Blob::~Blob() { Release(); }

void Blob::Release() {
  if (own_data_) delete[] data_;
  own_data_ = false;
  data_ = nullptr;
  capacity_ = 0;
}

bool Blob::SetShape(const std::vector<int>& shape) {
  int64_t n = 1;
  bool ok = int(shape.size()) <= kBlobMaxAxes;
  for (int d : shape) {
    if (d < 0) ok = false;
    n *= ok ? d : 1;
    if (n > kBlobMaxCount) ok = false;
  }
  if (!ok) {
    printf("blob %s shape is invalid\n", name_.c_str());
    shape_.clear();
    count_ = 0;
    return false;
  }
  shape_ = shape;
  count_ = int(n);
  return true;
}

bool Blob::Reshape(int n, int c, int h, int w) { return Reshape(std::vector<int>{n, c, h, w}, true); }

bool Blob::Reshape(const std::vector<int>& shape, bool allocate) {
  if (!SetShape(shape)) return false;
  if (allocate && count_ > capacity_) {
    Release();
    data_ = new (std::nothrow) float[size_t(count_)];
    if (!data_) {
      printf("blob %s allocation failed\n", name_.c_str());
      return false;
    }
    own_data_ = true;
    capacity_ = count_;
  }
  if (own_data_) readable_ = capacity_;
  return true;
}

int Blob::CanonicalAxisIndex(int axis) const {
  const int n = num_axes();
  if (axis < -n || axis >= n) {
    printf("axis %d out of range for %d -D Blob with shape \n", axis, n);
    return 0;
  }
  return axis < 0 ? axis + n : axis;
}

int Blob::shape(int axis) const {
  const int n = num_axes();
  if (axis < -n || axis >= n) {
    printf("axis %d out of range for %d -D Blob with shape \n", axis, n);
    return shape_.empty() ? 0 : shape_[0];
  }
  return shape_[axis < 0 ? axis + n : axis];
}

int Blob::LegacyShape(int index) const {
  if (index < 0 || index >= num_axes()) {
    printf("%d index is not correct\n", index);
    return 0;
  }
  return shape_[index];
}

int Blob::height() const { return LegacyShape(2); }
int Blob::width() const { return LegacyShape(3); }

int Blob::count(int start_axis, int end_axis) const {
  if (start_axis > end_axis) {
    printf("check start_axis > end_axis error\n");
    return 0;
  }
  if (start_axis < 0) {
    printf("check start_axis < 0 error\n");
    return 0;
  }
  if (end_axis < 0) {
    printf("check end_axis < 0 error\n");
    return 0;
  }
  if (start_axis > num_axes()) {
    printf("check start_axis > num_axes() error\n");
    return 0;
  }
  if (end_axis > num_axes()) {
    printf("check end_axis > num_axes() error\n");
    return 0;
  }
  int64_t n = 1;
  for (int i = start_axis; i < end_axis; ++i) n *= shape_[i];
  return int(n);
}

void Blob::SetData(float* data) {
  Release();
  data_ = data;
}

void Blob::ShareData(const Blob& other) {
  if (other.count_ != count_) {
    printf("share data error\n");
    return;
  }
  Release();
  data_ = other.data_;
  type_ = other.type_;
  source_ = other.source_;
  readable_ = other.readable_;
}

}  // namespace qvas
