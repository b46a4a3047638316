// CPU stand-in of the neural-processor device: one process-wide device, channels made from host
// model images (model_image.h), outputs in fixed buffers that live as long as their channel.
#include "mi_ipu/mi_ipu.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <array>
#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mi_ipu/mi_ipu_testing.h"
#include "mi_ipu/model_image.h"

#define MI_IPU_EXPORT __attribute__((visibility("default")))

namespace mi_ipu {
namespace {

constexpr uint32_t kDefaultPitchAlign = 16;
constexpr MI_PHY kPhysBase = 0x60000000ull;  // synthetic "physical" addresses of output buffers
constexpr MI_PHY kPhysPerChannel = 0x04000000ull;

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

struct Channel {
  ModelHeader header;
  std::vector<uint8_t> payload;
  std::vector<Buffer> outputs;
  std::vector<MI_PHY> phys;
  cv::dnn::Net net;
  uint64_t invokes = 0;
  std::mutex run_mutex;  // one invoke at a time per channel
};

struct Device {
  std::mutex mutex;  // guards everything below
  bool exists = false;
  MI_IPU_DevAttr_t attr{};
  std::array<std::shared_ptr<Channel>, MI_IPU_MAX_CHANNELS> channels;
  std::array<std::atomic<int>, size_t(testing::Call::kCount)> counts{};
  std::array<std::atomic<int>, size_t(testing::Call::kCount)> failures{};
};

Device& Dev() {
  static Device* d = new Device;  // never destroyed: channels may outlive static destructors
  return *d;
}

// Counts the call and answers whether a test asked for it to fail.
bool Enter(testing::Call c) {
  Device& d = Dev();
  d.counts[size_t(c)]++;
  int left = d.failures[size_t(c)].load();
  while (left > 0) {
    if (d.failures[size_t(c)].compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

std::shared_ptr<Channel> FindChannel(MI_IPU_CHN chn) {
  Device& d = Dev();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.exists || chn >= d.channels.size()) return nullptr;
  return d.channels[chn];
}

bool ReadAll(SerializedReadFunc fn, char* ctx, uint64_t offset, uint64_t size, uint8_t* dst) {
  if (size == 0) return true;
  if (offset + size > uint64_t(std::numeric_limits<int>::max())) return false;
  return fn(dst, int(offset), int(size), ctx) == 0;
}

// Reads prefix and header through the caller's callback.
MI_S32 ReadHeader(SerializedReadFunc fn, char* ctx, ModelHeader* h) {
  uint8_t prefix[kPrefixBytes];
  if (!ReadAll(fn, ctx, 0, sizeof prefix, prefix)) return MI_IPU_ERR_READ;
  uint32_t hb = 0;
  std::string err;
  if (!ParseImagePrefix(prefix, sizeof prefix, &hb, &err)) return MI_IPU_ERR_BAD_MODEL;
  std::vector<uint8_t> text(hb);
  if (!ReadAll(fn, ctx, kPrefixBytes, hb, text.data())) return MI_IPU_ERR_READ;
  if (!ParseModelHeader(text.data(), text.size(), h, &err)) return MI_IPU_ERR_BAD_MODEL;
  return MI_SUCCESS;
}

uint32_t PitchAlign() {
  const uint32_t a = Dev().attr.u32YUV420WPitchAlign;
  return a == 0 ? kDefaultPitchAlign : a;
}

void StoreElement(const OutputSpec& out, uint8_t* row, uint64_t i, float v) {
  if (out.format == MI_IPU_FORMAT_U8) {
    row[i] = cv::saturate_cast<uint8_t>(v);
  } else {
    std::memcpy(row + i * 4, &v, 4);
  }
}

// Writes `src` (out.Elements() floats, dense) into the padded buffer.
void WriteOutput(const OutputSpec& out, const float* src, uint8_t* dst) {
  const uint32_t w = out.shape.back();
  const uint64_t rows = out.Rows();
  for (uint64_t r = 0; r < rows; ++r) {
    uint8_t* row = dst + r * out.StrideBytes();
    for (uint32_t x = 0; x < w; ++x) StoreElement(out, row, x, src[r * w + x]);
  }
}

// Y, U and V at full resolution (chroma repeated 2 x 2) as raw 0..255 floats, NCHW [1,3,H,W].
cv::Mat Yuv444Blob(const ModelHeader& h, const uint8_t* y, const uint8_t* uv, uint32_t pitch) {
  const int H = int(h.input_height), W = int(h.input_width);
  const int sizes[4] = {1, 3, H, W};
  cv::Mat blob(4, sizes, CV_32F);
  float* py = blob.ptr<float>();
  float* pu = py + size_t(H) * W;
  float* pv = pu + size_t(H) * W;
  for (int r = 0; r < H; ++r) {
    const uint8_t* yr = y + size_t(r) * pitch;
    const uint8_t* cr = uv + size_t(r / 2) * pitch;
    for (int c = 0; c < W; ++c) {
      const size_t i = size_t(r) * W + c;
      py[i] = yr[c];
      pu[i] = cr[(c / 2) * 2];
      pv[i] = cr[(c / 2) * 2 + 1];
    }
  }
  return blob;
}

// Runs the network into a scratch list of dense float outputs; false leaves the buffers alone.
bool RunOnnx(Channel& ch, const cv::Mat& blob, std::vector<cv::Mat>* outs) {
  std::vector<cv::String> names;
  for (const OutputSpec& o : ch.header.outputs) names.push_back(o.name);
  try {
    ch.net.setInput(blob);
    ch.net.forward(*outs, names);
  } catch (const cv::Exception&) {
    return false;
  }
  if (outs->size() != ch.header.outputs.size()) return false;
  for (size_t i = 0; i < outs->size(); ++i) {
    cv::Mat& m = (*outs)[i];
    if (m.type() != CV_32F || !m.isContinuous() || m.total() != ch.header.outputs[i].Elements())
      return false;
  }
  return true;
}

MI_S32 LoadChannel(SerializedReadFunc fn, char* ctx, std::shared_ptr<Channel>* out) {
  auto ch = std::make_shared<Channel>();
  if (MI_S32 r = ReadHeader(fn, ctx, &ch->header); r != MI_SUCCESS) return r;
  const ModelHeader& h = ch->header;
  try {
    ch->payload.resize(h.payload_size);
  } catch (const std::bad_alloc&) {
    return MI_IPU_ERR_NO_MEMORY;
  }
  if (!ReadAll(fn, ctx, h.HeaderEnd(), h.payload_size, ch->payload.data())) return MI_IPU_ERR_READ;

  for (const OutputSpec& o : h.outputs) {
    Buffer b(static_cast<uint8_t*>(std::aligned_alloc(64, (o.BufferBytes() + 63) / 64 * 64)));
    if (!b) return MI_IPU_ERR_NO_MEMORY;
    std::memset(b.get(), 0, o.BufferBytes());
    // Row padding holds NaN so that a reader which ignores the stride shows at once.
    if (o.row_pad && o.format == MI_IPU_FORMAT_FP32) {
      const float nan = std::numeric_limits<float>::quiet_NaN();
      for (uint64_t r = 0; r < o.Rows(); ++r)
        for (uint32_t p = 0; p < o.row_pad; ++p)
          std::memcpy(b.get() + r * o.StrideBytes() + (o.shape.back() + p) * 4, &nan, 4);
    }
    ch->outputs.push_back(std::move(b));
  }

  if (h.backend == Backend::kOnnx) {
    try {
      ch->net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(ch->payload.data()),
                                         ch->payload.size());
    } catch (const cv::Exception&) {
      return MI_IPU_ERR_BAD_MODEL;
    }
    if (ch->net.empty()) return MI_IPU_ERR_BAD_MODEL;
    // A trial run on a grey picture proves the outputs exist with the sizes the header states.
    const int sizes[4] = {1, 3, int(h.input_height), int(h.input_width)};
    cv::Mat grey(4, sizes, CV_32F, cv::Scalar(128));
    std::vector<cv::Mat> outs;
    if (!RunOnnx(*ch, grey, &outs)) return MI_IPU_ERR_BAD_MODEL;
  }
  *out = std::move(ch);
  return MI_SUCCESS;
}

void FillDesc(const char* name, MI_IPU_TensorDesc_t* d) {
  std::memset(d->name, 0, sizeof d->name);
  std::strncpy(d->name, name, sizeof d->name - 1);
}

}  // namespace

namespace testing {
MI_IPU_EXPORT int CallCount(Call call) { return Dev().counts[size_t(call)].load(); }
MI_IPU_EXPORT void FailNext(Call call, int times) { Dev().failures[size_t(call)] = times; }
MI_IPU_EXPORT void Reset() {
  for (auto& c : Dev().counts) c = 0;
  for (auto& f : Dev().failures) f = 0;
}
MI_IPU_EXPORT bool DeviceExists() {
  std::lock_guard<std::mutex> lock(Dev().mutex);
  return Dev().exists;
}
MI_IPU_EXPORT MI_IPU_DevAttr_t LastDeviceAttr() {
  std::lock_guard<std::mutex> lock(Dev().mutex);
  return Dev().attr;
}
MI_IPU_EXPORT int OpenChannels() {
  std::lock_guard<std::mutex> lock(Dev().mutex);
  int n = 0;
  for (auto& c : Dev().channels) n += c != nullptr;
  return n;
}
}  // namespace testing

}  // namespace mi_ipu

using namespace mi_ipu;
using testing::Call;

extern "C" {

MI_IPU_EXPORT MI_S32 MI_IPU_CreateDevice(MI_IPU_DevAttr_t* attr, SerializedReadFunc, char*,
                                         MI_U32) {
  if (Enter(Call::kCreateDevice)) return MI_IPU_ERR_INJECTED;
  if (!attr) return MI_IPU_ERR_INVALID_PARAM;
  Device& d = Dev();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.exists) return MI_IPU_ERR_DEVICE_BUSY;
  d.exists = true;
  d.attr = *attr;
  return MI_SUCCESS;
}

MI_IPU_EXPORT MI_S32 MI_IPU_DestroyDevice(void) {
  if (Enter(Call::kDestroyDevice)) return MI_IPU_ERR_INJECTED;
  Device& d = Dev();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.exists) return MI_IPU_ERR_NO_DEVICE;
  d.exists = false;
  for (auto& c : d.channels) c.reset();
  return MI_SUCCESS;
}

MI_IPU_EXPORT MI_S32 MI_IPU_GetOfflineModeStaticInfo(SerializedReadFunc read_fn, char* ctx,
                                                     MI_IPU_OfflineModelStaticInfo_t* info) {
  if (Enter(Call::kGetOfflineModeStaticInfo)) return MI_IPU_ERR_INJECTED;
  if (!read_fn || !info) return MI_IPU_ERR_INVALID_PARAM;
  ModelHeader h;
  if (MI_S32 r = ReadHeader(read_fn, ctx, &h); r != MI_SUCCESS) return r;
  uint64_t scratch = 0;
  for (const OutputSpec& o : h.outputs) scratch += o.BufferBytes();
  info->u32OfflineModelSize = MI_U32(std::min<uint64_t>(h.ImageBytes(), UINT32_MAX));
  info->u32VariableBufferSize = MI_U32(std::min<uint64_t>(scratch, UINT32_MAX));
  return MI_SUCCESS;
}

MI_IPU_EXPORT MI_S32 MI_IPU_CreateCHN(MI_IPU_CHN* chn, MI_IPU_ChnAttr_t* attr,
                                      SerializedReadFunc read_fn, char* ctx) {
  if (Enter(Call::kCreateCHN)) return MI_IPU_ERR_INJECTED;
  if (!chn || !attr || !read_fn || attr->u32SubNetId != 0) return MI_IPU_ERR_INVALID_PARAM;
  if (!testing::DeviceExists()) return MI_IPU_ERR_NO_DEVICE;
  std::shared_ptr<Channel> ch;
  if (MI_S32 r = LoadChannel(read_fn, ctx, &ch); r != MI_SUCCESS) return r;
  Device& d = Dev();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.exists) return MI_IPU_ERR_NO_DEVICE;
  for (size_t i = 0; i < d.channels.size(); ++i) {
    if (d.channels[i]) continue;
    for (size_t k = 0; k < ch->outputs.size(); ++k)
      ch->phys.push_back(kPhysBase + i * kPhysPerChannel + k * (kPhysPerChannel / 64));
    d.channels[i] = std::move(ch);
    *chn = MI_IPU_CHN(i);
    return MI_SUCCESS;
  }
  return MI_IPU_ERR_NO_MEMORY;
}

MI_IPU_EXPORT MI_S32 MI_IPU_DestroyCHN(MI_IPU_CHN chn) {
  if (Enter(Call::kDestroyCHN)) return MI_IPU_ERR_INJECTED;
  Device& d = Dev();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.exists || chn >= d.channels.size() || !d.channels[chn]) return MI_IPU_ERR_NO_CHANNEL;
  d.channels[chn].reset();
  return MI_SUCCESS;
}

MI_IPU_EXPORT MI_S32 MI_IPU_GetInOutTensorDesc(MI_IPU_CHN chn,
                                               MI_IPU_SubNet_InputOutputDesc_t* desc) {
  if (Enter(Call::kGetInOutTensorDesc)) return MI_IPU_ERR_INJECTED;
  if (!desc) return MI_IPU_ERR_INVALID_PARAM;
  std::shared_ptr<Channel> ch = FindChannel(chn);
  if (!ch) return MI_IPU_ERR_NO_CHANNEL;
  const ModelHeader& h = ch->header;
  std::memset(desc, 0, sizeof *desc);
  desc->u32InputTensorCount = 1;
  MI_IPU_TensorDesc_t& in = desc->astMI_InputTensorDescs[0];
  in.u32TensorDim = 4;
  in.eElmFormat = MI_IPU_FORMAT_NV12;
  in.u32TensorShape[0] = 1;
  in.u32TensorShape[1] = h.input_height;
  in.u32TensorShape[2] = h.input_width;
  in.u32TensorShape[3] = 3;
  FillDesc(h.input_name.c_str(), &in);
  const uint32_t pitch = (h.input_width + PitchAlign() - 1) / PitchAlign() * PitchAlign();
  in.u32InnerMostStride = pitch;
  in.s32AlignedBufSize = MI_S32(uint64_t(pitch) * h.input_height * 3 / 2);
  desc->u32OutputTensorCount = MI_U32(h.outputs.size());
  for (size_t i = 0; i < h.outputs.size(); ++i) {
    const OutputSpec& o = h.outputs[i];
    MI_IPU_TensorDesc_t& t = desc->astMI_OutputTensorDescs[i];
    t.u32TensorDim = 4;
    t.eElmFormat = o.format;
    // Shorter shapes are right-aligned in NCHW: [C, H, W] becomes [1, C, H, W].
    const size_t lead = 4 - o.shape.size();
    for (size_t k = 0; k < 4; ++k) t.u32TensorShape[k] = k < lead ? 1 : o.shape[k - lead];
    FillDesc(o.name.c_str(), &t);
    t.u32InnerMostStride = o.StrideBytes();
    t.s32AlignedBufSize = MI_S32(std::min<uint64_t>(o.BufferBytes(), INT32_MAX));
  }
  return MI_SUCCESS;
}

MI_IPU_EXPORT MI_S32 MI_IPU_GetOutputTensors(MI_IPU_CHN chn, MI_IPU_TensorVector_t* outputs) {
  if (Enter(Call::kGetOutputTensors)) return MI_IPU_ERR_INJECTED;
  if (!outputs) return MI_IPU_ERR_INVALID_PARAM;
  std::shared_ptr<Channel> ch = FindChannel(chn);
  if (!ch) return MI_IPU_ERR_NO_CHANNEL;
  std::memset(outputs, 0, sizeof *outputs);
  outputs->u32TensorCount = MI_U32(ch->outputs.size());
  for (size_t i = 0; i < ch->outputs.size(); ++i) {
    outputs->astArrayTensors[i].ptTensorData[0] = ch->outputs[i].get();
    outputs->astArrayTensors[i].phyTensorAddr[0] = ch->phys[i];
  }
  return MI_SUCCESS;
}

MI_IPU_EXPORT MI_S32 MI_IPU_PutOutputTensors(MI_IPU_CHN chn, MI_IPU_TensorVector_t* outputs) {
  if (Enter(Call::kPutOutputTensors)) return MI_IPU_ERR_INJECTED;
  if (!outputs) return MI_IPU_ERR_INVALID_PARAM;
  // Buffers belong to the channel and go with it; handing them back only checks the channel.
  return FindChannel(chn) ? MI_SUCCESS : MI_IPU_ERR_NO_CHANNEL;
}

MI_IPU_EXPORT MI_S32 MI_IPU_Invoke(MI_IPU_CHN chn, MI_IPU_TensorVector_t* inputs,
                                   MI_IPU_TensorVector_t* outputs) {
  if (Enter(Call::kInvoke)) return MI_IPU_ERR_INJECTED;
  if (!inputs || !outputs || inputs->u32TensorCount < 1) return MI_IPU_ERR_INVALID_PARAM;
  std::shared_ptr<Channel> ch = FindChannel(chn);
  if (!ch) return MI_IPU_ERR_NO_CHANNEL;
  const auto* y = static_cast<const uint8_t*>(inputs->astArrayTensors[0].ptTensorData[0]);
  const auto* uv = static_cast<const uint8_t*>(inputs->astArrayTensors[0].ptTensorData[1]);
  if (!y || !uv) return MI_IPU_ERR_INVALID_PARAM;
  std::lock_guard<std::mutex> run(ch->run_mutex);
  const ModelHeader& h = ch->header;
  const uint32_t pitch = (h.input_width + PitchAlign() - 1) / PitchAlign() * PitchAlign();
  switch (h.backend) {
    case Backend::kOnnx: {
      std::vector<cv::Mat> outs;
      if (!RunOnnx(*ch, Yuv444Blob(h, y, uv, pitch), &outs)) return MI_IPU_ERR_RUN;
      for (size_t i = 0; i < outs.size(); ++i)
        WriteOutput(h.outputs[i], outs[i].ptr<float>(), ch->outputs[i].get());
      break;
    }
    case Backend::kReplay: {
      const uint8_t* p = ch->payload.data() + 0;
      uint64_t frame_bytes = 0;
      for (const OutputSpec& o : h.outputs) frame_bytes += o.Elements() * 4;
      p += (ch->invokes % h.replay_frames) * frame_bytes;
      std::vector<float> dense;
      for (size_t i = 0; i < h.outputs.size(); ++i) {
        dense.resize(h.outputs[i].Elements());
        std::memcpy(dense.data(), p, dense.size() * 4);
        p += dense.size() * 4;
        WriteOutput(h.outputs[i], dense.data(), ch->outputs[i].get());
      }
      break;
    }
    case Backend::kEcho: {
      std::vector<float> dense(size_t(h.input_width) * h.input_height);
      for (uint32_t r = 0; r < h.input_height; ++r)
        for (uint32_t c = 0; c < h.input_width; ++c)
          dense[size_t(r) * h.input_width + c] = y[size_t(r) * pitch + c];
      WriteOutput(h.outputs[0], dense.data(), ch->outputs[0].get());
      break;
    }
  }
  ch->invokes++;
  return MI_SUCCESS;
}

}  // extern "C"
