#include "runner/common/layer.h"

#include <cstdio>
#include <cstring>

namespace qvas {

namespace {

struct KindName {
  const char* text;
  int kind;
};

constexpr KindName kKinds[] = {
    {"priorbox", LAYER_PRIORBOX},
    {"detectionOutput", LAYER_DETECTION_OUTPUT},
    {"DetectionSubboxOutput", LAYER_DETECTION_SUBBOX_OUTPUT},
    {"normal", LAYER_NORMAL},
    {"Concat", LAYER_CONCAT},
    {"Reshape", LAYER_RESHAPE},
    {"Softmax", LAYER_SOFTMAX},
    {"Flatten", LAYER_FLATTEN},
    {"detectionObjOutput", LAYER_DETECTION_OBJ_OUTPUT},
    {"detectionPointOutput", LAYER_DETECTION_POINT_OUTPUT},
    {"detectionObjPointOutput", LAYER_DETECTION_OBJ_POINT_OUTPUT},
    {"detectionObjPointSubclsOutput", LAYER_DETECTION_OBJ_POINT_SUBCLS_OUTPUT},
    {"Permute", LAYER_PERMUTE},
    {"Sigmoid", LAYER_SIGMOID},
    {"DetectionOutputUltimateLayer", LAYER_DETECTION_OUTPUT_ULTIMATE},
    {"detectionObjPointSubclsAntifakeOutput", LAYER_DETECTION_OBJ_POINT_SUBCLS_ANTIFAKE_OUTPUT},
    {"detectionRTMPointOutput", LAYER_DETECTION_RTM_POINT_OUTPUT},
    {"detectionRTMOutput", LAYER_DETECTION_RTM_OUTPUT},
};

bool HasType(const Json::Value& v, int type) {
  switch (type) {
    case JSON_INT: return v.isInt();
    case JSON_DOUBLE: return v.isDouble() || v.isInt();
    case JSON_ARRAY: return v.isArray();
    case JSON_STRING: return v.isString();
    case JSON_BOOL: return v.isBool();
    case JSON_OBJECT: return v.isObject();
    default: return false;
  }
}

}  // namespace

void CopyBlobName(char (&dst)[kBlobNameLength], const char* src) {
  std::memset(dst, 0, sizeof dst);
  std::strncpy(dst, src, sizeof dst - 1);
}

bool IsDetectionOutputKind(int kind) {
  switch (kind) {
    case 2: case 3: case 9: case 10: case 11: case 12: case 15: case 16: case 17: case 18:
      return true;
    default:
      return false;
  }
}

bool CheckJsonValue(const Json::Value& obj, const char* key, int type) {
  if (!obj.isObject() || !obj.isMember(key)) {
    printf("json :\n%s\n has no value %s\n", obj.toStyledString().c_str(), key);
    return false;
  }
  if (type < JSON_INT || type > JSON_OBJECT) printf("this should not happened\n");
  if (!HasType(obj[key], type)) {
    printf("json : \n%s\n  value : %s\n is not correct type\n", obj.toStyledString().c_str(), key);
    return false;
  }
  return true;
}

Json::Value GetValueInOrder(const Json::Value& array, int order) {
  if (!array.isArray()) {
    printf("wrong json array\n");
    return Json::Value();
  }
  if (order < 0 || order >= int(array.size())) {
    printf("wrong order num\n");
    return Json::Value();
  }
  for (const Json::Value& e : array) {
    if (e.isObject() && e["order"].isInt() && e["order"].asInt() == order) return e["value"];
  }
  printf("find order error\n");
  return Json::Value();
}

int GetLayerTypeByName(const std::string& name) {
  for (const KindName& k : kKinds)
    if (name == k.text) return k.kind;
  return LAYER_UNKNOWN;
}

bool GetIntList(const Json::Value& array, std::vector<int>* out) {
  out->clear();
  if (!array.isArray()) return false;
  for (int i = 0; i < int(array.size()); ++i) {
    Json::Value v = GetValueInOrder(array, i);
    if (!v.isInt()) return false;
    out->push_back(v.asInt());
  }
  return true;
}

bool GetFloatList(const Json::Value& array, std::vector<float>* out) {
  out->clear();
  if (!array.isArray()) return false;
  for (int i = 0; i < int(array.size()); ++i) {
    Json::Value v = GetValueInOrder(array, i);
    if (!v.isNumeric()) return false;
    out->push_back(v.asFloat());
  }
  return true;
}

bool CheckSingleTopName(const Json::Value& param, const char* count_message) {
  if (!CheckJsonValue(param, "top_name", JSON_ARRAY)) return false;
  const Json::Value& t = param["top_name"];
  if (t.size() != 1) {
    printf("%s\n", count_message);
    return false;
  }
  if (!t[0].isObject() || !t[0]["order"].isInt() || t[0]["order"].asInt() != 0 ||
      !t[0]["value"].isString()) {
    printf("top_name order error\n");
    return false;
  }
  return true;
}

Layer::~Layer() { ClearTops(); }

void Layer::ClearTops() {
  for (Blob* b : tops_) delete b;
  tops_.clear();
}

bool Layer::ReadTopName(const Json::Value& param) {
  top_names_.clear();
  Json::Value name = GetValueInOrder(param["top_name"], 0);
  if (!name.isString()) return false;
  top_names_.push_back(name.asString());
  return true;
}

Blob* Layer::GetTopData(int index) {
  return index >= 0 && index < int(tops_.size()) ? tops_[index] : nullptr;
}

Blob* Layer::GetTopData(const std::string& name) {
  for (Blob* b : tops_)
    if (b->name() == name) return b;
  return nullptr;
}

bool Layer::GetDataByPos(int, int, void*) {
  printf("GetDataByPos not support\n");
  return false;
}

RunnerMemorySize Layer::GetLayerMemSize() {
  RunnerMemorySize m;
  m.osMem = GetLayerTopSize() + GetLayerInstanceSize();
  return m;
}

int Layer::GetLayerTopSize() {
  int n = 0;
  for (Blob* b : tops_) n += b->capacity() * 4 + int(sizeof(Blob));
  return n;
}

}  // namespace qvas
