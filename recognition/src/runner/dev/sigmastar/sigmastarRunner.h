// The runner for the chip's neural processor: one device per process, one channel per network.
#pragma once

#include <boost/enable_shared_from_this.hpp>

#include "mi_ipu/mi_ipu.h"
#include "runner/interface/runner_interface.h"

namespace qvas {

extern const char* SGS_FIRMWARE_PATH;                 // "/config/dla/ipu_firmware1.2.0.bin"
constexpr uint32_t kDefaultMaxVariableBufSize = 2000000;
constexpr int kMaxModelPathLength = 255;

class SigmastarRunner : public RunnerInterface,
                        public boost::enable_shared_from_this<SigmastarRunner> {
 public:
  SigmastarRunner();
  ~SigmastarRunner() override;

  int Forward(int unused) override;
  int GetOutputDataImpl(qv_DST_BLOB_S* out) override;
  int SetInputBlob(qv_SVP_BLOB_S* in, int count) override;
  int GetInputBlob(qv_SVP_BLOB_S* in) override;
  RunnerMemorySize GetModelSize() override;
  std::string GetModelDebugInfo() override;
  bool InitImpl(const std::string& image, const std::string& desc, bool b, int i) override;
  bool InitImplByMem(const char* image, int size, bool b, int i) override;

  bool InitIpuSys();
  // Runs the network once; 0, or the device's error code.
  int IpuForward(int unused);
  static void DestroyDevice();
  // Maps a file read-only; null (after perror) on failure.
  static void* readModelFromAdd(const char* path, int* fd, int* size);

  static bool ipu_sys_inited_;

 private:
  // Bounds of the image the device reads through the callbacks.
  struct ImageView {
    const char* data;
    size_t size;
  };
  static int ReadFromFile(void* dst, int offset, int size, char* ctx);
  static int ReadFromMem(void* dst, int offset, int size, char* ctx);
  bool OpenChannel(const ImageView& view, SerializedReadFunc create_read);
  void CloseChannel();

  MI_IPU_SubNet_InputOutputDesc_t desc_;
  MI_IPU_TensorVector_t output_tensors_;
  MI_IPU_TensorVector_t input_tensors_;
  MI_IPU_CHN ss_model_channel_ = 0;
  bool channel_open_ = false;
  MI_IPU_OfflineModelStaticInfo_t static_info_;
  uint32_t model_size_ = 0;
};

}  // namespace qvas
