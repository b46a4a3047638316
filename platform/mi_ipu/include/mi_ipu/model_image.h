// The host model-image format: an 8-byte magic, a 32-bit little-endian header length, a JSON
// header and a payload (docs/model-image.md). Parsing is pure and treats every byte as untrusted.
#ifndef MI_IPU_MODEL_IMAGE_H_
#define MI_IPU_MODEL_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mi_ipu/mi_ipu.h"

namespace mi_ipu {

inline constexpr char kImageMagic[8] = {'Q', 'V', 'I', 'P', 'U', 'I', 'M', '1'};
inline constexpr size_t kPrefixBytes = 12;                  // magic + header length
inline constexpr uint32_t kMaxHeaderBytes = 64 * 1024;      // JSON header limit
inline constexpr uint64_t kMaxPayloadBytes = 256ull << 20;  // payload limit
inline constexpr uint32_t kMaxInputSide = 4096;             // input width and height limit
inline constexpr uint64_t kMaxOutputElements = 16u << 20;   // elements of one output
inline constexpr uint32_t kMaxRowPad = 64;                  // padding elements after each row
inline constexpr uint32_t kMaxReplayFrames = 4096;          // stored output sets of a replay image
inline constexpr uint32_t kBufferAlign = 16;                // output buffers' size granularity

// How a channel computes its outputs.
enum class Backend {
  kOnnx,    // payload is an ONNX model run with OpenCV dnn
  kReplay,  // payload is stored float32 outputs, one set per invoke, cycled
  kEcho,    // output 0 receives the input's luma plane as floats; payload empty
};

struct OutputSpec {
  std::string name;
  std::vector<uint32_t> shape;  // NCHW, 1 to 4 dimensions
  MI_IPU_ELEMENT_FORMAT format = MI_IPU_FORMAT_FP32;  // FP32 or U8
  uint32_t row_pad = 0;         // padding elements after each innermost row

  uint64_t Elements() const;        // product of the shape
  uint32_t ElementBytes() const;    // 4 for FP32, 1 for U8
  uint32_t StrideBytes() const;     // (innermost + row_pad) x element bytes
  uint64_t Rows() const;            // elements / innermost
  uint64_t BufferBytes() const;     // rows x stride, raised to kBufferAlign
};

struct ModelHeader {
  Backend backend = Backend::kEcho;
  std::string input_name;
  uint32_t input_height = 0;  // input shape [1, H, W, 3], NV12
  uint32_t input_width = 0;
  std::vector<OutputSpec> outputs;
  uint64_t payload_size = 0;
  uint32_t replay_frames = 0;  // replay only

  uint64_t HeaderEnd() const { return kPrefixBytes + header_bytes; }
  uint64_t ImageBytes() const { return HeaderEnd() + payload_size; }
  uint32_t header_bytes = 0;
};

// Reads the 12-byte prefix; false (with a reason) for a wrong magic or header length.
bool ParseImagePrefix(const uint8_t* data, size_t size, uint32_t* header_bytes, std::string* err);

// Parses the JSON header text and checks every field against the limits above, including the
// payload size a replay image must have. header_bytes of the result is set to size.
bool ParseModelHeader(const uint8_t* data, size_t size, ModelHeader* out, std::string* err);

// Both steps over a whole image held in memory; also checks that the payload is present.
bool ParseModelImage(const uint8_t* data, size_t size, ModelHeader* out, std::string* err);

}  // namespace mi_ipu

#endif  // MI_IPU_MODEL_IMAGE_H_
