// An N-D array of 32-bit values (floats, integers or an index map) passed between layers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvas {

// Blob value kinds, copied into output records.
enum BlobType : int {
  BLOB_INT32 = 0,      // 32-bit signed integers
  BLOB_FLOAT = 1,      // 32-bit floats
  BLOB_INDEX_MAP = 3,  // indexes into source(): element k is source()[data()[k]]
};

constexpr int kBlobMaxAxes = 8;                  // axes a blob may have
constexpr int64_t kBlobMaxCount = 64ll << 20;    // elements a blob may hold

class Blob {
 public:
  Blob() = default;
  explicit Blob(const std::string& name) : name_(name) {}
  virtual ~Blob();
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;

  // Shape [n, c, h, w]; reallocates (owned, not cleared) when it no longer fits. False, with an
  // empty shape, for a negative dimension or more than kBlobMaxCount elements.
  bool Reshape(int n, int c, int h, int w);
  // Copies the shape; allocates only when `allocate` and it no longer fits. False as above.
  bool Reshape(const std::vector<int>& shape, bool allocate);

  int shape(int axis) const;            // negative axes count from the end
  const std::vector<int>& shape() const { return shape_; }
  int LegacyShape(int index) const;
  int num() const { return LegacyShape(0); }
  int channels() const { return LegacyShape(1); }
  int height() const;
  int width() const;
  int num_axes() const { return int(shape_.size()); }
  int CanonicalAxisIndex(int axis) const;
  int count() const { return count_; }
  int count(int start_axis, int end_axis) const;
  int count(int start_axis) const { return count(start_axis, num_axes()); }
  int capacity() const { return capacity_; }

  float* mutable_data() { return data_; }
  const float* data() const { return data_; }
  int32_t* mutable_int_data() { return reinterpret_cast<int32_t*>(data_); }
  const int32_t* int_data() const { return reinterpret_cast<const int32_t*>(data_); }
  void SetData(float* data);        // borrow; releases owned data first
  void ShareData(const Blob& other);

  int type() const { return type_; }
  void set_type(int t) { type_ = t; }
  int stride() const { return stride_; }
  void set_stride(int s) { stride_ = s; }
  const std::string& name() const { return name_; }
  void set_name(const std::string& n) { name_ = n; }
  const float* source() const { return source_; }
  void set_source(const float* s) { source_ = s; }
  // Elements that may be read from data() (or from source() for an index map); 0 = unknown.
  int64_t readable() const { return readable_; }
  void set_readable(int64_t n) { readable_ = n; }
  bool has_values() const { return type_ == BLOB_INDEX_MAP ? source_ != nullptr : data_ != nullptr; }

 private:
  void Release();
  bool SetShape(const std::vector<int>& shape);

  bool own_data_ = false;
  float* data_ = nullptr;
  std::vector<int> shape_;
  int count_ = 0;
  int capacity_ = 0;
  int type_ = BLOB_FLOAT;
  int stride_ = 0;
  std::string name_;
  const float* source_ = nullptr;
  int64_t readable_ = 0;
};

}  // namespace qvas
