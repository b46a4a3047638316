#include "runner/dev/sigmastar/sigmastarRunner.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/timing/debug_log_printer.h"
#include "common/timing/time_dur.h"

namespace qvas {

const char* SGS_FIRMWARE_PATH = "/config/dla/ipu_firmware1.2.0.bin";
bool SigmastarRunner::ipu_sys_inited_ = false;

namespace {
constexpr uint32_t kMmzPageBytes = 4096;
constexpr int kMmzReserveBytes = 45056;  // device bookkeeping per channel
constexpr char kMaxBufKey[] = "u32MaxVariableBufSize:";

uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }
}  // namespace

SigmastarRunner::SigmastarRunner() {
  std::memset(&desc_, 0, sizeof desc_);
  std::memset(&output_tensors_, 0, sizeof output_tensors_);
  std::memset(&input_tensors_, 0, sizeof input_tensors_);
  std::memset(&static_info_, 0, sizeof static_info_);
}

SigmastarRunner::~SigmastarRunner() {
  CloseChannel();
  inited_ = false;
}

// A channel is closed whenever it exists, also after a load that failed half-way, so that
// neither a failed load nor its retry leaves a channel behind on the device.
void SigmastarRunner::CloseChannel() {
  if (!channel_open_) return;
  MI_S32 r = MI_IPU_PutOutputTensors(ss_model_channel_, &output_tensors_);
  ALG_WARN("MI_IPU_PutOutputTensors, ret:%x", unsigned(r));
  r = MI_IPU_DestroyCHN(ss_model_channel_);
  ALG_WARN("MI_IPU_DestroyCHN, ret:%x", unsigned(r));
  channel_open_ = false;
}

bool SigmastarRunner::InitIpuSys() {
  TimeDurMs timer;
  uint32_t max_buf = kDefaultMaxVariableBufSize;
  if (!extPara_.empty()) {
    ALG_DEBUG("extPara_ : %s", extPara_.c_str());
    const size_t at = extPara_.find(kMaxBufKey);
    int v = 0;
    if (at != std::string::npos &&
        std::sscanf(extPara_.c_str() + at + sizeof kMaxBufKey - 1, "%d", &v) == 1)
      max_buf = uint32_t(v);
  }
  ALG_INFO("sigmastar ipu init, firmware path : %s, u32MaxVariableBufSize:%u", SGS_FIRMWARE_PATH,
           max_buf);
  MI_IPU_DevAttr_t attr;
  attr.u32MaxVariableBufSize = max_buf;
  attr.u32YUV420WPitchAlign = 16;
  attr.u32YUV420HPitchAlign = 2;
  attr.u32XRGBWPitchAlign = 16;
  const MI_S32 r = MI_IPU_CreateDevice(&attr, nullptr, const_cast<char*>(SGS_FIRMWARE_PATH), 0);
  ALG_DEBUG("MI_IPU_CreateDevice use:%d ms", timer.getLastDur());
  if (r != MI_SUCCESS) {
    ALG_ERROR("create ipu device failed!");
    return false;
  }
  ALG_INFO("create ipu device succeed");
  ipu_sys_inited_ = true;
  return true;
}

void SigmastarRunner::DestroyDevice() {
  if (!ipu_sys_inited_) return;
  MI_IPU_DestroyDevice();
  ipu_sys_inited_ = false;
}

void* SigmastarRunner::readModelFromAdd(const char* path, int* fd, int* size) {
  *fd = open(path, O_RDONLY);
  if (*fd < 0) {
    perror("open");
    return nullptr;
  }
  struct stat st;
  if (fstat(*fd, &st) != 0) {
    perror("fstat");
    close(*fd);
    *fd = -1;
    return nullptr;
  }
  *size = int(st.st_size);
  void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, *fd, 0);
  if (p == MAP_FAILED) {
    perror("mmap");
    close(*fd);
    *fd = -1;
    return nullptr;
  }
  return p;
}

// The device asks for ranges the image's own header names: anything outside the image is refused.
int SigmastarRunner::ReadFromFile(void* dst, int offset, int size, char* ctx) {
  ALG_DEBUG("read from call back function offset:%d size:%d", offset, size);
  auto* v = reinterpret_cast<const ImageView*>(ctx);
  if (offset < 0 || size < 0 || size_t(offset) + size_t(size) > v->size) return -1;
  std::memcpy(dst, v->data + offset, size_t(size));
  return 0;
}

int SigmastarRunner::ReadFromMem(void* dst, int offset, int size, char* ctx) {
  ALG_INFO("in ipu_custom_load_model_fuc");
  auto* v = reinterpret_cast<const ImageView*>(ctx);
  if (offset < 0 || size < 0 || size_t(offset) + size_t(size) > v->size) return -1;
  std::memcpy(dst, v->data + offset, size_t(size));
  return 0;
}

bool SigmastarRunner::OpenChannel(const ImageView& view, SerializedReadFunc create_read) {
  MI_IPU_ChnAttr_t attr;
  attr.u32SubNetId = 0;
  attr.u32InputBufDepth = 1;
  attr.u32OutputBufDepth = 0;
  const MI_S32 r = MI_IPU_CreateCHN(&ss_model_channel_, &attr, create_read,
                                    reinterpret_cast<char*>(const_cast<ImageView*>(&view)));
  if (r == MI_SUCCESS) channel_open_ = true;
  return r == MI_SUCCESS;
}

bool SigmastarRunner::InitImpl(const std::string& image, const std::string&, bool, int) {
  if (inited_) return true;
  CloseChannel();  // left by an earlier load that failed after creating it
  if (!ipu_sys_inited_ && !InitIpuSys()) {
    ALG_DEBUG("InitIpuSys failed");
    return false;
  }
  if (image.size() > size_t(kMaxModelPathLength)) {
    ALG_ERROR("model path too long: %s", image.c_str());
    return false;
  }
  TimeDurMs timer;
  int fd = -1, size = 0;
  void* map = readModelFromAdd(image.c_str(), &fd, &size);
  if (!map) return false;
  ImageView view{static_cast<const char*>(map), size_t(size)};
  auto unmap = [&] {
    munmap(map, size_t(size));
    close(fd);
  };
  if (MI_IPU_GetOfflineModeStaticInfo(ReadFromFile, reinterpret_cast<char*>(&view), &static_info_) !=
      MI_SUCCESS) {
    ALG_DEBUG("get model variable buffer size failed! model_path %s", image.c_str());
    unmap();
    return false;
  }
  ALG_KEY("%d %d", static_info_.u32OfflineModelSize, static_info_.u32VariableBufferSize);
  if (!OpenChannel(view, ReadFromFile)) {
    ALG_DEBUG("%s MI_IPU_CreateCHN failed", image.c_str());
    unmap();
    return false;
  }
  unmap();
  model_size_ = static_info_.u32OfflineModelSize;
  MI_S32 r = MI_IPU_GetInOutTensorDesc(ss_model_channel_, &desc_);
  if (r != MI_SUCCESS || desc_.u32InputTensorCount < 1 ||
      desc_.u32OutputTensorCount > MI_U32(kRunnerMaxOutputs)) {
    ALG_ERROR("MI_IPU_GetInOutTensorDesc ret %#x, %u inputs, %u outputs (at most %d)", unsigned(r),
              desc_.u32InputTensorCount, desc_.u32OutputTensorCount, kRunnerMaxOutputs);
    CloseChannel();
    return false;
  }
  const MI_IPU_TensorDesc_t& in = desc_.astMI_InputTensorDescs[0];
  const MI_IPU_TensorDesc_t& out = desc_.astMI_OutputTensorDescs[0];
  ALG_INFO("input nhwc(%u %u %u %u) e(%d) a(%d) output[0] nchw(%u %u %u %u) e(%d) a(%d) init succeed",
           in.u32TensorShape[0], in.u32TensorShape[1], in.u32TensorShape[2], in.u32TensorShape[3],
           int(in.eElmFormat), in.s32AlignedBufSize, out.u32TensorShape[0], out.u32TensorShape[1],
           out.u32TensorShape[2], out.u32TensorShape[3], int(out.eElmFormat), out.s32AlignedBufSize);
  ALG_DEBUG("MI_IPU_GetInOutTensorDesc use:%d ms", timer.getLastDur());
  input_tensors_.u32TensorCount = 1;
  r = MI_IPU_GetOutputTensors(ss_model_channel_, &output_tensors_);
  if (r != MI_SUCCESS) {
    ALG_DEBUG(" MI_IPU_GetOutputTensors ss_model_channel_ %u ret %#x", ss_model_channel_, unsigned(r));
    CloseChannel();
    return false;
  }
  ALG_DEBUG("MI_IPU_GetOutputTensors use:%d ms", timer.getLastDur());
  return true;
}

bool SigmastarRunner::InitImplByMem(const char* image, int size, bool, int) {
  if (inited_) return true;
  CloseChannel();
  if (!image || size <= 0) {
    ALG_ERROR("no model image");
    return false;
  }
  if (!ipu_sys_inited_) {
    if (!InitIpuSys()) return false;
    ALG_DEBUG("InitIpuSys end");
  }
  ImageView view{image, size_t(size)};
  if (MI_IPU_GetOfflineModeStaticInfo(ReadFromFile, reinterpret_cast<char*>(&view), &static_info_) !=
      MI_SUCCESS) {
    ALG_ERROR("MI_IPU_GetOfflineModeStaticInfo failed");
    return false;
  }
  ALG_DEBUG("%d %d", static_info_.u32OfflineModelSize, static_info_.u32VariableBufferSize);
  model_size_ = static_info_.u32OfflineModelSize;
  MI_IPU_ChnAttr_t attr{0, 1, 0};
  const MI_S32 c = MI_IPU_CreateCHN(&ss_model_channel_, &attr, ReadFromMem, reinterpret_cast<char*>(&view));
  if (c != MI_SUCCESS) {
    ALG_ERROR("MI_IPU_CreateCHN by mem failed %p, ret : %#x", static_cast<const void*>(image), unsigned(c));
    return false;
  }
  channel_open_ = true;
  ALG_INFO("MI_IPU_GetInOutTensorDesc started");
  MI_S32 r = MI_IPU_GetInOutTensorDesc(ss_model_channel_, &desc_);
  if (r != MI_SUCCESS || desc_.u32InputTensorCount < 1 ||
      desc_.u32OutputTensorCount > MI_U32(kRunnerMaxOutputs)) {
    ALG_ERROR("MI_IPU_GetInOutTensorDesc ret %#x, %u inputs, %u outputs (at most %d)", unsigned(r),
              desc_.u32InputTensorCount, desc_.u32OutputTensorCount, kRunnerMaxOutputs);
    CloseChannel();
    return false;
  }
  ALG_INFO("MI_IPU_GetInOutTensorDesc sucessed");
  const MI_IPU_TensorDesc_t& in = desc_.astMI_InputTensorDescs[0];
  const MI_IPU_TensorDesc_t& out = desc_.astMI_OutputTensorDescs[0];
  ALG_INFO("input (%u %u %u %u) e(%d) a(%d) output[0] (%u %u %u %u) e(%d) a(%d) init succeed",
           in.u32TensorShape[0], in.u32TensorShape[1], in.u32TensorShape[2], in.u32TensorShape[3],
           int(in.eElmFormat), in.s32AlignedBufSize, out.u32TensorShape[0], out.u32TensorShape[1],
           out.u32TensorShape[2], out.u32TensorShape[3], int(out.eElmFormat), out.s32AlignedBufSize);
  input_tensors_.u32TensorCount = 1;
  r = MI_IPU_GetOutputTensors(ss_model_channel_, &output_tensors_);
  if (r != MI_SUCCESS) {
    ALG_ERROR(" MI_IPU_GetOutputTensors ss_model_channel_ %u ret %#x", ss_model_channel_, unsigned(r));
    CloseChannel();
    return false;
  }
  return true;
}

int SigmastarRunner::GetOutputDataImpl(qv_DST_BLOB_S* out) {
  const int n = int(std::min<MI_U32>(desc_.u32OutputTensorCount, MI_U32(kRunnerMaxOutputs)));
  for (int i = 0; i < n; ++i) {
    const MI_IPU_TensorDesc_t& d = desc_.astMI_OutputTensorDescs[i];
    CopyBlobName(out[i].name, d.name);
    out[i].size = d.s32AlignedBufSize;
    out[i].u64VirAddr = uint64_t(uintptr_t(output_tensors_.astArrayTensors[i].ptTensorData[0]));
    if (d.eElmFormat != MI_IPU_FORMAT_FP32) {
      ALG_DEBUG("current not support other blob_data_type");
      return 0;
    }
    out[i].type = QV_DST_BLOB_FLOAT;
    out[i].num = d.u32TensorShape[0];
    out[i].channels = d.u32TensorShape[1];
    out[i].height = d.u32TensorShape[2];
    out[i].width = d.u32TensorShape[3];
    out[i].stride = d.u32InnerMostStride;
  }
  return n;
}

int SigmastarRunner::GetInputBlob(qv_SVP_BLOB_S* in) {
  const int n = int(std::min<MI_U32>(desc_.u32InputTensorCount, MI_IPU_MAX_INPUT_TENSOR_CNT));
  for (int i = 0; i < n; ++i) {
    const MI_IPU_TensorDesc_t& d = desc_.astMI_InputTensorDescs[i];
    in[i].width = d.u32TensorShape[2];
    in[i].height = d.u32TensorShape[1];
    in[i].channels = d.u32TensorShape[3];
    if (d.eElmFormat == MI_IPU_FORMAT_NV12) {
      in[i].type = QV_SVP_BLOB_YUV420SP;
    } else if (d.eElmFormat == MI_IPU_FORMAT_U8 && in[i].channels == 1) {
      in[i].type = QV_SVP_BLOB_U8C1;
    } else if (d.eElmFormat == MI_IPU_FORMAT_U8 && in[i].channels == 3) {
      in[i].type = QV_SVP_BLOB_U8C3;
    }
    in[i].stride = AlignUp(in[i].width, 16);
    CopyBlobName(in[i].name, d.name);
    in[i].size = uint64_t(std::max(d.s32AlignedBufSize, 0));
    for (int p = 0; p < 2; ++p) {
      in[i].u64VirAddr[p] = uint64_t(uintptr_t(input_tensors_.astArrayTensors[i].ptTensorData[p]));
      in[i].u64PhyAddr[p] = input_tensors_.astArrayTensors[i].phyTensorAddr[p];
    }
  }
  return n;
}

int SigmastarRunner::SetInputBlob(qv_SVP_BLOB_S* in, int count) {
  if (count != 1) {
    ALG_DEBUG("Sigmastar not support current blob num %d", count);
    return -1;
  }
  const MI_IPU_TensorDesc_t& d = desc_.astMI_InputTensorDescs[0];
  if (in->width != d.u32TensorShape[2] || in->height != d.u32TensorShape[1]) return -1;
  MI_IPU_Tensor_t& t = input_tensors_.astArrayTensors[0];
  t.ptTensorData[0] = reinterpret_cast<void*>(uintptr_t(in->u64VirAddr[0]));
  t.ptTensorData[1] = reinterpret_cast<void*>(uintptr_t(in->u64VirAddr[1]));
  t.phyTensorAddr[0] = in->u64PhyAddr[0];
  t.phyTensorAddr[1] = in->u64PhyAddr[1];
  return 0;
}

int SigmastarRunner::IpuForward(int) {
  ALG_INFO("ss_model_channel_: %u", ss_model_channel_);
  const MI_S32 r = MI_IPU_Invoke(ss_model_channel_, &input_tensors_, &output_tensors_);
  if (r != MI_SUCCESS) ALG_DEBUG(" MI_IPU_Invoke failed ret %d!!!", r);
  return r;
}

// A failed run leaves last frame's outputs in the device buffers: the graph is not run over
// them and the caller learns of the failure.
int SigmastarRunner::Forward(int unused) {
  if (!channel_open_ || IpuForward(unused) != MI_SUCCESS) return -1;
  return RunnerInterface::Forward(unused);
}

RunnerMemorySize SigmastarRunner::GetModelSize() {
  RunnerMemorySize m;
  m.osMem = int32_t(sizeof(*this));
  int64_t mmz = model_size_;
  ALG_DEBUG("model size : %d", int(model_size_));
  for (MI_U32 i = 0; i < desc_.u32OutputTensorCount && i < MI_U32(kRunnerMaxOutputs); ++i) {
    const uint32_t s = AlignUp(uint32_t(std::max(desc_.astMI_OutputTensorDescs[i].s32AlignedBufSize, 0)), kMmzPageBytes);
    ALG_DEBUG("output %d size : %d", int(i), int(s));
    mmz += s;
  }
  mmz += kMmzReserveBytes;
  m.mmzMem = int32_t(mmz);
  ALG_DEBUG("model input output use mmz:%d, os mem:%d", m.mmzMem, m.osMem);
  return m;
}

std::string SigmastarRunner::GetModelDebugInfo() {
  const MI_S32 r = MI_IPU_GetInOutTensorDesc(ss_model_channel_, &desc_);
  const MI_IPU_TensorDesc_t& in = desc_.astMI_InputTensorDescs[0];
  const MI_IPU_TensorDesc_t& out = desc_.astMI_OutputTensorDescs[0];
  char text[512];
  std::snprintf(text, sizeof text,
                "[alg debug]desc ret:%x num:(%u %u)input nhwc(%u %u %u %u) e(%d) a(%d) output[0] "
                "nhwc(%u %u %u %u) e(%d) a(%d)",
                unsigned(r), desc_.u32InputTensorCount, desc_.u32OutputTensorCount,
                in.u32TensorShape[0], in.u32TensorShape[1], in.u32TensorShape[2], in.u32TensorShape[3],
                int(in.eElmFormat), in.s32AlignedBufSize, out.u32TensorShape[0], out.u32TensorShape[1],
                out.u32TensorShape[2], out.u32TensorShape[3], int(out.eElmFormat),
                out.s32AlignedBufSize);
  return text;
}

}  // namespace qvas
