#include "runner/interface/runner_interface.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/timing/debug_log_printer.h"
#include "runner/common/layer_manager.h"
#include "runner/dev/sigmastar/sigmastarRunner.h"

namespace qvas {

SystemInterface* SystemInterface::ptr() {
  static SystemInterface* instance = new SystemInterface;
  return instance;
}

boost::shared_ptr<RunnerInterface> RunnerInterface::createRunner(RUNNER_TYPE type) {
  switch (int(type)) {
    case 0: case 1: case 2: case 3: case 5:
      return boost::shared_ptr<RunnerInterface>(new SigmastarRunner());
    default:
      return boost::shared_ptr<RunnerInterface>();
  }
}

bool RunnerInterface::DestroyDevice() {
  SigmastarRunner::DestroyDevice();
  return true;
}

RunnerInterface::~RunnerInterface() { delete layer_manager_; }

std::string _add_postfix(const std::string& name) { return name + ".img"; }

bool GetJsonValueByFile(const std::string& path, Json::Value* out) {
  if (path.empty()) {
    ALG_INFO("skip json file");
    return false;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    ALG_KEY("load json file failed");
    return false;
  }
  std::vector<char> buf(kMaxDescriptionBytes);
  f.read(buf.data(), kMaxDescriptionBytes);
  const std::streamsize n = f.gcount();
  return ParseDescription(buf.data(), buf.data() + n, out);
}

bool GetJsonValueByMem(const char* text, Json::Value* out) {
  if (!text) return false;
  return ParseDescription(text, text + std::strlen(text), out);
}

bool RunnerInterface::FetchOutputs() {
  std::memset(outputs_, 0, sizeof outputs_);
  output_count_ = GetOutputDataImpl(outputs_);
  // Without float outputs the graph would read nothing; such a network cannot be used.
  if (output_count_ <= 0) {
    ALG_ERROR("GetOutputDataImpl failed, no usable network output");
    return false;
  }
  ALG_DEBUG("GetOutputDataImpl success");
  return true;
}

bool RunnerInterface::Init(const std::string& image, const std::string& desc, bool b, int i) {
  ALG_INFO("RunnerInterface init model : %s", image.c_str());
  if (inited_) return true;
  if (!InitImpl(image, desc, b, i)) {
    printf("InitImpl failed\n");
    return false;
  }
  ALG_DEBUG("InitImpl success");
  if (!FetchOutputs()) return false;
  Json::Value json;
  if (!GetJsonValueByFile(desc, &json)) {
    ALG_INFO("get json param failed");
    json = Json::Value();
  }
  ALG_DEBUG("model name:%s", modelName_.c_str());
  memory_ += GetModelSize();
  auto* manager = new LayerManager();
  if (!manager->Init(json, outputs_, output_count_)) {
    delete manager;
    return false;
  }
  delete layer_manager_;
  layer_manager_ = manager;
  memory_ += manager->GetLayersMemSize();
  inited_ = true;
  return true;
}

bool RunnerInterface::InitQuick(const std::string& dir, const std::string& name) {
  return Init(_add_postfix(dir + "/" + name), dir + "/" + name + ".json", true, 0);
}

bool RunnerInterface::InitQuick(const std::string& name) {
  const SystemInterface::ModelFile* image = nullptr;
  const SystemInterface::ModelFile* desc = nullptr;
  for (const auto& m : SystemInterface::ptr()->models()) {
    if (m.name.find(name + ".img") != std::string::npos) image = &m;
    if (m.name.find(name + ".json") != std::string::npos) desc = &m;
  }
  // The description is used as text: keep a terminated copy.
  std::string text = desc ? std::string(desc->data.begin(), desc->data.end()) : std::string();
  return InitByMemJson(image ? image->data.data() : nullptr, image ? int(image->data.size()) : 0,
                       desc ? text.c_str() : nullptr, int(text.size()), false, 0);
}

bool RunnerInterface::InitByMem(const char* image, int size, bool b, int i) {
  if (inited_) return true;
  if (!InitImplByMem(image, size, b, i)) return false;
  memory_ += GetModelSize();
  inited_ = true;
  return true;
}

bool RunnerInterface::InitByMemJson(const char* image, int size, const char* desc, int, bool b,
                                    int i) {
  if (inited_) return true;
  if (!InitImplByMem(image, size, b, i)) return false;
  if (!FetchOutputs()) return false;
  Json::Value json;
  if (!GetJsonValueByMem(desc, &json)) json = Json::Value();
  memory_ += GetModelSize();
  auto* manager = new LayerManager();
  if (!manager->Init(json, outputs_, output_count_)) {
    delete manager;
    return false;
  }
  delete layer_manager_;
  layer_manager_ = manager;
  memory_ += manager->GetLayersMemSize();
  inited_ = true;
  return true;
}

int RunnerInterface::Forward(int) {
  if (layer_manager_) layer_manager_->Forward();
  return 0;
}

bool RunnerInterface::GetOutputData(qv_DST_BLOB_S* out) {
  if (!layer_manager_) return false;
  layer_manager_->GetOutputData(out);
  return true;
}

int RunnerInterface::GetDetectionOutputData(qv_DST_BLOB_S* out) {
  if (!layer_manager_) return 0;
  return layer_manager_->GetDetectionOutputData(out);
}

bool RunnerInterface::GetDataByName(qv_DST_BLOB_S* out, const std::string& top) {
  if (!layer_manager_) return false;
  layer_manager_->GetDataByName(out, top);
  return true;
}

int RunnerInterface::getPostProcessLayerCount() {
  return layer_manager_ ? layer_manager_->GetPostProcessCount() : 0;
}

}  // namespace qvas
