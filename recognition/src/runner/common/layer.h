// The CPU post-processing layers that follow a network: base class, kinds and JSON helpers.
#pragma once

#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "runner/common/blob.h"
#include "runner/interface/runner_records.h"

namespace qvas {

// Layer kinds, by their "layer_type" text in the model description.
enum LayerKind : int {
  LAYER_UNKNOWN = 0,
  LAYER_PRIORBOX = 1,
  LAYER_DETECTION_OUTPUT = 2,
  LAYER_DETECTION_SUBBOX_OUTPUT = 3,
  LAYER_NORMAL = 4,
  LAYER_CONCAT = 5,
  LAYER_RESHAPE = 6,
  LAYER_SOFTMAX = 7,
  LAYER_FLATTEN = 8,
  LAYER_DETECTION_OBJ_OUTPUT = 9,
  LAYER_DETECTION_POINT_OUTPUT = 10,
  LAYER_DETECTION_OBJ_POINT_OUTPUT = 11,
  LAYER_DETECTION_OBJ_POINT_SUBCLS_OUTPUT = 12,
  LAYER_PERMUTE = 13,
  LAYER_SIGMOID = 14,
  LAYER_DETECTION_OUTPUT_ULTIMATE = 15,
  LAYER_DETECTION_OBJ_POINT_SUBCLS_ANTIFAKE_OUTPUT = 16,
  LAYER_DETECTION_RTM_POINT_OUTPUT = 17,
  LAYER_DETECTION_RTM_OUTPUT = 18,
};

// Kinds that write detection records (result count, top [1000, record width]).
bool IsDetectionOutputKind(int kind);

// Type argument of CheckJsonValue.
enum JSON_PARAM_VALUE_TYPE : int {
  JSON_INT = 0,
  JSON_DOUBLE = 1,
  JSON_ARRAY = 2,
  JSON_STRING = 3,
  JSON_BOOL = 4,
  JSON_OBJECT = 5,
};

// True when obj[key] exists with the given type; prints why not otherwise.
bool CheckJsonValue(const Json::Value& obj, const char* key, int type);
// The "value" of the element of an ordered list whose "order" equals `order`; null if none.
Json::Value GetValueInOrder(const Json::Value& array, int order);
// Kind code of a "layer_type" text (exact, case-sensitive); LAYER_UNKNOWN for other texts.
int GetLayerTypeByName(const std::string& name);
// Reads an ordered list of ints (or numbers) into out; false when an entry is missing or of
// another type.
bool GetIntList(const Json::Value& array, std::vector<int>* out);
bool GetFloatList(const Json::Value& array, std::vector<float>* out);

// Asks the producer of a top for `count` 32-bit values starting at `pos`.
using GetDataCallBack = std::function<bool(const std::string& top, int pos, int count, void* dst)>;

class Layer {
 public:
  explicit Layer(int kind) : kind_(kind) {}
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  virtual void Reshape() = 0;
  virtual void LayerSetUp() = 0;
  virtual void Forward() = 0;
  virtual const std::vector<std::string>& GetTopName() const { return top_names_; }
  virtual Blob* GetTopData(int index);
  virtual Blob* GetTopData(const std::string& name);
  virtual void SetBottomData(Blob* blob) { bottoms_.push_back(blob); }
  virtual void SetGetDataCallBack(GetDataCallBack cb) { data_cb_ = std::move(cb); }
  virtual bool GetDataByPos(int pos, int count, void* dst);
  virtual RunnerMemorySize GetLayerMemSize();
  virtual int GetLayerTopSize();
  virtual int GetLayerInstanceSize() = 0;

  // Whether Forward (or a reader of this layer's top) reads bottom i's values; a bottom without
  // values is then refused when the graph is built. Only shape readers answer false.
  virtual bool ReadsBottomData(int /*index*/) const { return true; }
  // Records written by the last Forward of a detection output layer; 0 for other kinds.
  virtual int GetResultCount() const { return 0; }

  int kind() const { return kind_; }
  size_t top_count() const { return tops_.size(); }
  const std::vector<Blob*>& bottoms() const { return bottoms_; }

 protected:
  void ClearTops();
  // Takes the order-0 entry of "top_name" as the single top name; false when absent.
  bool ReadTopName(const Json::Value& param);

  std::vector<std::string> top_names_;
  std::vector<Blob*> bottoms_;
  std::vector<Blob*> tops_;
  int kind_;
  GetDataCallBack data_cb_;
};

// The "top_name" rule shared by kinds with exactly one top: one entry, with order 0.
bool CheckSingleTopName(const Json::Value& param, const char* count_message);

}  // namespace qvas
