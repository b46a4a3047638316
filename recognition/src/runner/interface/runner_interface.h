// One compiled network on the neural processor together with its CPU layer graph.
#pragma once

#include <boost/shared_ptr.hpp>
#include <json/json.h>

#include <string>
#include <vector>

#include "runner/interface/runner_records.h"

namespace qvas {

class LayerManager;

constexpr int kMaxDescriptionBytes = 81920;  // bytes of a description file that are read

// Runner kinds for createRunner: 0, 1, 2, 3 and 5 make the neural-processor runner.
enum RUNNER_TYPE : int {
  RUNNER_TYPE_DEFAULT = 0,
  RUNNER_TYPE_1 = 1,
  RUNNER_TYPE_2 = 2,
  RUNNER_TYPE_3 = 3,
  RUNNER_TYPE_NONE = 4,  // no runner
  RUNNER_TYPE_5 = 5,
};

// The process-wide list of model files held in memory (name, bytes); empty unless filled.
class SystemInterface {
 public:
  struct ModelFile {
    std::string name;
    std::vector<char> data;
  };
  virtual ~SystemInterface() = default;
  virtual bool initSysImpl() { return true; }
  bool initSys() { return true; }
  static SystemInterface* ptr();
  std::vector<ModelFile>& models() { return models_; }

 private:
  std::vector<ModelFile> models_;
};

class RunnerInterface {
 public:
  static boost::shared_ptr<RunnerInterface> createRunner(RUNNER_TYPE type);
  // Releases the process-wide neural-processor device; true.
  static bool DestroyDevice();

  RunnerInterface() = default;
  virtual ~RunnerInterface();
  RunnerInterface(const RunnerInterface&) = delete;
  RunnerInterface& operator=(const RunnerInterface&) = delete;

  // Runs the layer graph; 0, or -1 when the network run before it failed.
  virtual int Forward(int unused);
  virtual bool GetDataByName(qv_DST_BLOB_S* out, const std::string& top);
  virtual bool GetOutputData(qv_DST_BLOB_S* out);
  virtual int GetDetectionOutputData(qv_DST_BLOB_S* out);
  // Fills one record per raw network output (at most kRunnerMaxOutputs); their number.
  virtual int GetOutputDataImpl(qv_DST_BLOB_S* out) = 0;
  // Binds the input image for the next run; 0, or -1 when it does not fit the network.
  virtual int SetInputBlob(qv_SVP_BLOB_S* in, int count) = 0;
  // Describes the network inputs; their number.
  virtual int GetInputBlob(qv_SVP_BLOB_S* in) = 0;
  virtual RunnerMemorySize GetRunnerSize() { return memory_; }
  virtual RunnerMemorySize GetModelSize() { return RunnerMemorySize(); }
  virtual std::string GetModelDebugInfo() { return std::string(); }
  virtual bool InitImpl(const std::string& image, const std::string& desc, bool b, int i) = 0;
  virtual bool InitImplByMem(const char* image, int size, bool b, int i) = 0;

  bool Init(const std::string& image, const std::string& desc, bool b, int i);
  bool InitQuick(const std::string& dir, const std::string& name);
  bool InitQuick(const std::string& name);
  bool InitByMem(const char* image, int size, bool b, int i);
  bool InitByMemJson(const char* image, int size, const char* desc, int desc_size, bool b, int i);

  int getPostProcessLayerCount();
  void SetExtPara(const std::string& s) { extPara_ = s; }
  void SetModelName(const std::string& s) { modelName_ = s; }
  bool inited() const { return inited_; }
  LayerManager* layer_manager() { return layer_manager_; }

 protected:
  // Fills the raw-output table after the image is on the device; false without usable outputs.
  bool FetchOutputs();

  bool inited_ = false;
  std::string modelName_;
  LayerManager* layer_manager_ = nullptr;
  std::string extPara_;
  RunnerMemorySize memory_;
  qv_DST_BLOB_S outputs_[kRunnerMaxOutputs] = {};
  int output_count_ = 0;
};

bool GetJsonValueByFile(const std::string& path, Json::Value* out);
bool GetJsonValueByMem(const char* text, Json::Value* out);
std::string _add_postfix(const std::string& name);

}  // namespace qvas
