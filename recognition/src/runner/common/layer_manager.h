// Builds the CPU layer graph of a network from its JSON description and runs it.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "runner/common/layer.h"

namespace qvas {

constexpr int kMaxDescriptionLayers = 256;   // layers a description may hold
constexpr int kMaxLayerBottoms = 32;         // inputs of one layer
constexpr int kDetectionResultCapacity = 1000;  // records a detection output layer can hold

class LayerManager {
 public:
  LayerManager() = default;
  virtual ~LayerManager();
  LayerManager(const LayerManager&) = delete;
  LayerManager& operator=(const LayerManager&) = delete;

  // Builds the graph; a null or empty description gives one normal layer per raw output.
  bool Init(const Json::Value& description, const qv_DST_BLOB_S* outputs, int output_count);
  static bool CheckParam(const Json::Value& description);

  void Forward();
  void GetOutputData(qv_DST_BLOB_S* out);
  int GetDetectionOutputData(qv_DST_BLOB_S* out);
  void GetDataByName(qv_DST_BLOB_S* out, const std::string& top);
  bool GetDataByPos(const std::string& top, int pos, int count, void* dst);
  Blob* GetBottomDataByName(const std::string& top);
  void GetShapeByName(std::vector<int>* shape, const std::string& top);
  int GetPostProcessCount() const;
  RunnerMemorySize GetLayersMemSize();
  const std::vector<Layer*>& layers() const { return layers_; }

 private:
  bool InitGenerated(const qv_DST_BLOB_S* outputs, int output_count);
  void Describe(Layer* layer, Blob* top, qv_DST_BLOB_S* out, bool with_name);

  std::vector<Layer*> layers_;
};

// The JSON parse of a description text (comments allowed); false when it does not parse.
bool ParseDescription(const char* begin, const char* end, Json::Value* out);

}  // namespace qvas
