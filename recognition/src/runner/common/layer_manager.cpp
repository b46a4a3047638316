#include "runner/common/layer_manager.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "runner/common/NormalLayer.h"
#include "runner/layers/detection_output_layers.h"
#include "runner/layers/detection_output_ultimate.h"
#include "runner/layers/math_layers.h"
#include "runner/layers/shape_layers.h"

namespace qvas {

namespace {

using CheckFn = bool (*)(const Json::Value&);

struct KindEntry {
  int kind;
  CheckFn check;
  const char* error;
};

// The parameter check and its failure message of every kind this library can build.
constexpr KindEntry kKindTable[] = {
    {LAYER_PRIORBOX, PriorBoxLayer::CheckParam, "priorbox layer param error"},
    {LAYER_NORMAL, NormalLayer::CheckParam, "normal layer param error"},
    {LAYER_CONCAT, ConcatLayer::CheckParam, "concat layer param error"},
    {LAYER_RESHAPE, ReshapeLayer::CheckParam, "ReshapeLayer layer param error"},
    {LAYER_SOFTMAX, SoftmaxLayer::CheckParam, "SoftmaxLayer layer param error"},
    {LAYER_FLATTEN, FlattenLayer::CheckParam, "FlattenLayer layer param error"},
    {LAYER_PERMUTE, PermuteLayer::CheckParam, "PermuteLayer layer param error"},
    {LAYER_SIGMOID, SigmoidLayer::CheckParam, "SigmoidLayer layer param error"},
    {LAYER_DETECTION_OUTPUT, DetectionOutputLayer::CheckParam, "detection output layer param error"},
    {LAYER_DETECTION_SUBBOX_OUTPUT, DetectionSubboxOutputLayer::CheckParam, "detection subbox output layer param error"},
    {LAYER_DETECTION_OBJ_OUTPUT, DetectionObjOutputLayer::CheckParam, "detection obj output layer param error"},
    {LAYER_DETECTION_POINT_OUTPUT, DetectionPointOutputLayer::CheckParam, "detection point output layer param error"},
    {LAYER_DETECTION_OBJ_POINT_OUTPUT, DetectionObjPointOutputLayer::CheckParam,
     "detection obj point output layer param error"},
    {LAYER_DETECTION_OBJ_POINT_SUBCLS_OUTPUT, DetectionObjSubclsPointOutputLayer::CheckParam,
     "detection obj point subcls output layer param error"},
    {LAYER_DETECTION_OBJ_POINT_SUBCLS_ANTIFAKE_OUTPUT, DetectionObjSubclsAntifakePointOutputLayer::CheckParam,
     "detection obj point subcls antifake output layer param error"},
    {LAYER_DETECTION_RTM_OUTPUT, DetectionRTMOutputLayer::CheckParam, "detection rtm output layer param error"},
    {LAYER_DETECTION_RTM_POINT_OUTPUT, DetectionRTMPointOutputLayer::CheckParam,
     "detection rtm point output layer param error"},
    {LAYER_DETECTION_OUTPUT_ULTIMATE, DetectionOutputUltimateLayer::CheckParam, "DetectionOutputUltimateLayer param error"},
};

const KindEntry* FindKind(int kind) {
  for (const KindEntry& e : kKindTable)
    if (e.kind == kind) return &e;
  return nullptr;
}

Layer* CreateLayer(int kind, const Json::Value& param, const qv_DST_BLOB_S* outputs, int n) {
  switch (kind) {
    case LAYER_PRIORBOX: return new PriorBoxLayer(param, kind);
    case LAYER_NORMAL: return new NormalLayer(param, kind, outputs, n);
    case LAYER_CONCAT: return new ConcatLayer(param, kind);
    case LAYER_RESHAPE: return new ReshapeLayer(param, kind);
    case LAYER_SOFTMAX: return new SoftmaxLayer(param, kind);
    case LAYER_FLATTEN: return new FlattenLayer(param, kind);
    case LAYER_PERMUTE: return new PermuteLayer(param, kind);
    case LAYER_SIGMOID: return new SigmoidLayer(param, kind);
    case LAYER_DETECTION_OUTPUT: return new DetectionOutputLayer(param, kind);
    case LAYER_DETECTION_SUBBOX_OUTPUT: return new DetectionSubboxOutputLayer(param, kind);
    case LAYER_DETECTION_OBJ_OUTPUT: return new DetectionObjOutputLayer(param, kind);
    case LAYER_DETECTION_POINT_OUTPUT: return new DetectionPointOutputLayer(param, kind);
    case LAYER_DETECTION_OBJ_POINT_OUTPUT: return new DetectionObjPointOutputLayer(param, kind);
    case LAYER_DETECTION_OBJ_POINT_SUBCLS_OUTPUT: return new DetectionObjSubclsPointOutputLayer(param, kind);
    case LAYER_DETECTION_OBJ_POINT_SUBCLS_ANTIFAKE_OUTPUT:
      return new DetectionObjSubclsAntifakePointOutputLayer(param, kind);
    case LAYER_DETECTION_RTM_OUTPUT: return new DetectionRTMOutputLayer(param, kind);
    case LAYER_DETECTION_RTM_POINT_OUTPUT: return new DetectionRTMPointOutputLayer(param, kind);
    case LAYER_DETECTION_OUTPUT_ULTIMATE: return new DetectionOutputUltimateLayer(param);
    default: return nullptr;
  }
}

Json::Value OrderedList(const std::vector<Json::Value>& values) {
  Json::Value a(Json::arrayValue);
  for (size_t i = 0; i < values.size(); ++i) {
    Json::Value e;
    e["order"] = int(i);
    e["value"] = values[i];
    a.append(e);
  }
  return a;
}

}  // namespace

bool ParseDescription(const char* begin, const char* end, Json::Value* out) {
  Json::CharReaderBuilder b;
  b["allowComments"] = true;
  b["collectComments"] = false;
  b["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  std::string err;
  // jsoncpp throws past its nesting limit instead of failing the parse.
  try {
    return reader->parse(begin, end, out, &err);
  } catch (const std::exception&) {
    return false;
  }
}

LayerManager::~LayerManager() {
  for (Layer* l : layers_) delete l;
}

bool LayerManager::CheckParam(const Json::Value& d) {
  if (!d.isArray()) {
    printf("LayerManager json must be array\n");
    return false;
  }
  if (int(d.size()) > kMaxDescriptionLayers) {
    printf("LayerManager json has more than %d layers\n", kMaxDescriptionLayers);
    return false;
  }
  for (const Json::Value& e : d) {
    if (!CheckJsonValue(e, "order", JSON_INT) || !CheckJsonValue(e, "value", JSON_OBJECT))
      return false;
    const Json::Value& v = e["value"];
    if (!CheckJsonValue(v, "layer_name", JSON_STRING) || !CheckJsonValue(v, "layer_type", JSON_STRING) ||
        !CheckJsonValue(v, "bottom_name", JSON_ARRAY) || !CheckJsonValue(v, "layer_param", JSON_OBJECT))
      return false;
    if (int(v["bottom_name"].size()) > kMaxLayerBottoms) {
      printf("layer %s has more than %d bottoms\n", v["layer_name"].asCString(), kMaxLayerBottoms);
      return false;
    }
  }
  return true;
}

bool LayerManager::InitGenerated(const qv_DST_BLOB_S* outputs, int n) {
  for (int i = 0; i < n; ++i) {
    const qv_DST_BLOB_S& r = outputs[i];
    Json::Value p;
    p["top_name"] = OrderedList({Json::Value(std::string(r.name, strnlen(r.name, sizeof r.name)))});
    p["data_NO"] = i;
    p["shape"] = OrderedList({Json::Value(int(r.num)), Json::Value(int(r.channels)),
                              Json::Value(int(r.height)), Json::Value(int(r.width))});
    auto* layer = new NormalLayer(p, LAYER_NORMAL, outputs, n);
    layer->SetGetDataCallBack([this](const std::string& t, int pos, int count, void* dst) {
      return GetDataByPos(t, pos, count, dst);
    });
    layer->LayerSetUp();
    layer->Reshape();
    layers_.push_back(layer);
    if (layer->top_count() == 0) {
      printf("reshape layer %s failed\n", r.name);
      return false;
    }
  }
  return true;
}

bool LayerManager::Init(const Json::Value& d, const qv_DST_BLOB_S* outputs, int n) {
  if (d.isNull() || (d.isArray() && d.empty())) return InitGenerated(outputs, n);
  if (!CheckParam(d)) {
    printf("check param error, init failed\n");
    return false;
  }
  for (int i = 0; i < int(d.size()); ++i) {
    const Json::Value entry = GetValueInOrder(d, i);
    const std::string type = entry["layer_type"].isString() ? entry["layer_type"].asString() : "";
    const int kind = GetLayerTypeByName(type);
    const KindEntry* k = FindKind(kind);
    const Json::Value& param = entry["layer_param"];
    if (!k) {
      printf("layer %s not support\n", type.c_str());
      printf("create new layer error\n");
      return false;
    }
    if (!k->check(param)) {
      printf("%s\n", k->error);
      printf("create new layer error\n");
      return false;
    }
    std::unique_ptr<Layer> layer(CreateLayer(kind, param, outputs, n));
    layer->SetGetDataCallBack([this](const std::string& t, int pos, int count, void* dst) {
      return GetDataByPos(t, pos, count, dst);
    });
    layer->LayerSetUp();
    const Json::Value& bottoms = entry["bottom_name"];
    for (int j = 0; j < int(bottoms.size()); ++j) {
      const Json::Value name = GetValueInOrder(bottoms, j);
      Blob* b = name.isString() ? GetBottomDataByName(name.asString()) : nullptr;
      if (!b) {
        printf("find bottom data error %s\n", name.isString() ? name.asCString() : "");
        return false;
      }
      // A normal layer without a network output carries a shape only.
      if (layer->ReadsBottomData(j) && !b->has_values()) {
        printf("bottom %s of layer %s has no data\n", b->name().c_str(),
               entry["layer_name"].asCString());
        return false;
      }
      layer->SetBottomData(b);
    }
    layer->Reshape();
    // Every shape error of an upgraded description fails the load, used output or not.
    if (layer->top_count() == 0) {
      printf("reshape layer %s failed\n", entry["layer_name"].asCString());
      return false;
    }
    layers_.push_back(layer.release());
  }
  return true;
}

void LayerManager::Forward() {
  for (Layer* l : layers_) l->Forward();
}

void LayerManager::Describe(Layer* layer, Blob* top, qv_DST_BLOB_S* out, bool with_name) {
  out->u64VirAddr = uint64_t(uintptr_t(top->data()));
  if (IsDetectionOutputKind(layer->kind())) {
    out->count = layer->GetResultCount();
    out->size = out->count * top->shape(1) * 4;
  } else {
    out->count = top->count();
    out->size = top->count() * 4;
  }
  if (with_name) CopyBlobName(out->name, layer->GetTopName().empty() ? "" : layer->GetTopName()[0].c_str());
  const int axes = top->num_axes();
  if (axes >= 1) out->num = uint32_t(top->shape()[0]);
  if (axes >= 2) out->channels = uint32_t(top->shape()[1]);
  if (axes >= 3) out->height = uint32_t(top->shape()[2]);
  if (axes >= 4) out->width = uint32_t(top->shape()[3]);
  out->stride = uint32_t(top->stride());
  out->type = uint32_t(top->type());
}

void LayerManager::GetOutputData(qv_DST_BLOB_S* out) {
  if (layers_.empty() || !out) return;
  Layer* last = layers_.back();
  Blob* top = last->GetTopData(0);
  if (!top) return;
  Describe(last, top, out, true);
}

int LayerManager::GetDetectionOutputData(qv_DST_BLOB_S* out) {
  int n = 0;
  for (Layer* l : layers_) {
    switch (l->kind()) {
      case 2: case 3: case 9: case 10: case 11: case 17: case 18: break;
      default: continue;
    }
    Blob* top = l->GetTopData(0);
    if (!top) continue;
    Describe(l, top, &out[n++], true);
  }
  return n;
}

void LayerManager::GetDataByName(qv_DST_BLOB_S* out, const std::string& name) {
  for (Layer* l : layers_) {
    Blob* t = l->GetTopData(name);
    if (!t) continue;
    out->u64VirAddr = uint64_t(uintptr_t(t->data()));
    switch (l->kind()) {
      case 2: case 3: case 11: case 12: case 16:
        out->count = l->GetResultCount();
        out->size = out->count * t->shape(1) * 4;
        out->num = uint32_t(t->shape(0));
        out->channels = uint32_t(t->shape(1));
        break;
      default:
        out->count = t->count();
        out->size = t->count() * 4;
        out->num = uint32_t(t->LegacyShape(0));
        out->channels = uint32_t(t->LegacyShape(1));
        out->height = uint32_t(t->LegacyShape(2));
        out->width = uint32_t(t->LegacyShape(3));
        break;
    }
    out->stride = uint32_t(t->stride());
    out->type = uint32_t(t->type());
  }
}

bool LayerManager::GetDataByPos(const std::string& top, int pos, int count, void* dst) {
  for (Layer* l : layers_)
    if (l->GetTopData(top)) return l->GetDataByPos(pos, count, dst);
  return false;
}

Blob* LayerManager::GetBottomDataByName(const std::string& top) {
  for (Layer* l : layers_)
    if (Blob* b = l->GetTopData(top)) return b;
  return nullptr;
}

void LayerManager::GetShapeByName(std::vector<int>* shape, const std::string& top) {
  for (Layer* l : layers_)
    if (Blob* b = l->GetTopData(top)) *shape = b->shape();
}

int LayerManager::GetPostProcessCount() const {
  int n = 0;
  for (Layer* l : layers_) n += l->kind() != LAYER_NORMAL;
  return n;
}

RunnerMemorySize LayerManager::GetLayersMemSize() {
  RunnerMemorySize m;
  for (Layer* l : layers_) m += l->GetLayerMemSize();
  return m;
}

}  // namespace qvas
