// Records shared by the network runner, its layer graph and every consumer of network outputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvas {

constexpr int kRunnerMaxOutputs = 20;    // raw outputs a runner exposes
constexpr int kBlobNameLength = 64;      // name fields, terminator included

// Memory a runner uses: heap bytes and media-memory bytes.
struct RunnerMemorySize {
  int32_t osMem = 0;
  int32_t mmzMem = 0;
  RunnerMemorySize& operator+=(const RunnerMemorySize& o) {
    osMem += o.osMem;
    mmzMem += o.mmzMem;
    return *this;
  }
};

// Input image kinds of qv_SVP_BLOB_S::type.
enum : uint32_t {
  QV_SVP_BLOB_U8C1 = 1,      // single-channel 8-bit
  QV_SVP_BLOB_YUV420SP = 2,  // NV12
  QV_SVP_BLOB_U8C3 = 7,      // three-channel 8-bit
};

// One network input image.
struct qv_SVP_BLOB_S {
  uint32_t type;
  uint32_t stride;            // bytes per row: width raised to a multiple of 16
  uint64_t u64VirAddr[3];     // per plane, the processor's address
  uint64_t u64PhyAddr[3];     // per plane, the media-memory address
  uint32_t width;
  uint32_t height;
  uint32_t channels;
  char name[kBlobNameLength];
  uint64_t size;              // the tensor's aligned buffer size, bytes
};
static_assert(offsetof(qv_SVP_BLOB_S, u64VirAddr) == 8 && offsetof(qv_SVP_BLOB_S, width) == 56 &&
                  offsetof(qv_SVP_BLOB_S, name) == 68 && sizeof(qv_SVP_BLOB_S) == 144,
              "input record layout");

// Output data kinds of qv_DST_BLOB_S::type (same codes as Blob types).
enum : uint32_t {
  QV_DST_BLOB_INT32 = 0,
  QV_DST_BLOB_FLOAT = 1,
  QV_DST_BLOB_INDEX_MAP = 3,
};

// One output tensor or detection result set.
struct qv_DST_BLOB_S {
  uint32_t type;
  uint32_t num;
  uint32_t channels;
  uint32_t width;
  uint32_t height;
  uint32_t stride;     // bytes per innermost row as the producer laid it out
  int32_t count;       // elements, or result records of a detection output layer
  int32_t size;        // bytes of valid data
  uint64_t u64VirAddr; // the data (a pointer widened)
  char name[kBlobNameLength];
};
static_assert(offsetof(qv_DST_BLOB_S, count) == 24 && offsetof(qv_DST_BLOB_S, u64VirAddr) == 32 &&
                  offsetof(qv_DST_BLOB_S, name) == 40 && sizeof(qv_DST_BLOB_S) == 104,
              "output record layout");

// Copies a name into a record's field: at most 63 bytes and always a terminator.
void CopyBlobName(char (&dst)[kBlobNameLength], const char* src);

}  // namespace qvas
