// Host stand-in for the chip's neural-processor interface: the records and the nine calls the
// recognition library makes. Networks run on the CPU from the host model-image format described
// in platform/mi_ipu/docs/model-image.md. Every call returns MI_SUCCESS (0) or an MI_IPU_ERR_* code.
#ifndef MI_IPU_MI_IPU_H_
#define MI_IPU_MI_IPU_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t MI_U8;
typedef uint32_t MI_U32;
typedef int32_t MI_S32;
typedef uint64_t MI_PHY;
typedef MI_U32 MI_IPU_CHN;

#define MI_SUCCESS 0
#define MI_IPU_ERR_INVALID_PARAM ((MI_S32)0xA0078001)   // null pointer or out-of-range argument
#define MI_IPU_ERR_NO_DEVICE ((MI_S32)0xA0078002)       // the device has not been created
#define MI_IPU_ERR_DEVICE_BUSY ((MI_S32)0xA0078003)     // the device exists already
#define MI_IPU_ERR_BAD_MODEL ((MI_S32)0xA0078004)       // the model image is malformed or unsupported
#define MI_IPU_ERR_NO_CHANNEL ((MI_S32)0xA0078005)      // no channel with that id
#define MI_IPU_ERR_NO_MEMORY ((MI_S32)0xA0078006)       // out of channels or buffers
#define MI_IPU_ERR_READ ((MI_S32)0xA0078007)            // the read callback failed
#define MI_IPU_ERR_RUN ((MI_S32)0xA0078008)             // the network failed to run (outputs unchanged)
#define MI_IPU_ERR_INJECTED ((MI_S32)0xA00780FF)        // failure injected by a test

#define MI_IPU_MAX_INPUT_TENSOR_CNT 61   // inputs a network may have
#define MI_IPU_MAX_OUTPUT_TENSOR_CNT 61  // outputs a network may have
#define MI_IPU_MAX_TENSOR_DIM 8          // dimensions of a tensor shape
#define MI_IPU_MAX_TENSOR_NAME_LEN 256   // bytes of a tensor name, terminator included
#define MI_IPU_MAX_CHANNELS 64           // channels open at once on the device

// Element format of a tensor.
typedef enum {
  MI_IPU_FORMAT_U8 = 0,     // 8-bit unsigned
  MI_IPU_FORMAT_NV12 = 1,   // YUV 4:2:0, luma plane then interleaved chroma plane
  MI_IPU_FORMAT_INT16 = 2,  // 16-bit signed
  MI_IPU_FORMAT_INT32 = 3,  // 32-bit signed
  MI_IPU_FORMAT_INT8 = 4,   // 8-bit signed
  MI_IPU_FORMAT_FP32 = 5,   // 32-bit float
} MI_IPU_ELEMENT_FORMAT;

typedef struct {
  MI_U32 u32TensorDim;                        // dimensions used in u32TensorShape
  MI_IPU_ELEMENT_FORMAT eElmFormat;           // element format
  MI_U32 u32TensorShape[MI_IPU_MAX_TENSOR_DIM];  // inputs NHWC, outputs NCHW
  char name[MI_IPU_MAX_TENSOR_NAME_LEN];      // NUL-terminated tensor name
  MI_U32 u32InnerMostStride;                  // bytes per innermost row, padding included
  MI_S32 s32AlignedBufSize;                   // bytes of the tensor's buffer
} MI_IPU_TensorDesc_t;

typedef struct {
  MI_U32 u32InputTensorCount;
  MI_U32 u32OutputTensorCount;
  MI_IPU_TensorDesc_t astMI_InputTensorDescs[MI_IPU_MAX_INPUT_TENSOR_CNT];
  MI_IPU_TensorDesc_t astMI_OutputTensorDescs[MI_IPU_MAX_OUTPUT_TENSOR_CNT];
} MI_IPU_SubNet_InputOutputDesc_t;

// One tensor: up to two planes, each by its processor address and its "physical" address.
typedef struct {
  void* ptTensorData[2];
  MI_PHY phyTensorAddr[2];
} MI_IPU_Tensor_t;

typedef struct {
  MI_U32 u32TensorCount;
  MI_IPU_Tensor_t astArrayTensors[MI_IPU_MAX_INPUT_TENSOR_CNT];
} MI_IPU_TensorVector_t;

typedef struct {
  MI_U32 u32MaxVariableBufSize;   // largest scratch buffer a channel may need, bytes
  MI_U32 u32YUV420WPitchAlign;    // row pitch alignment of NV12 inputs, pixels (0 = 16)
  MI_U32 u32YUV420HPitchAlign;    // height alignment of NV12 inputs (not used on the host)
  MI_U32 u32XRGBWPitchAlign;      // row pitch alignment of packed RGB inputs (not used on the host)
} MI_IPU_DevAttr_t;

typedef struct {
  MI_U32 u32SubNetId;        // must be 0
  MI_U32 u32InputBufDepth;   // input buffers per channel (1)
  MI_U32 u32OutputBufDepth;  // extra output buffer sets (0)
} MI_IPU_ChnAttr_t;

typedef struct {
  MI_U32 u32VariableBufferSize;  // scratch bytes the network needs
  MI_U32 u32OfflineModelSize;    // bytes of the whole model image
} MI_IPU_OfflineModelStaticInfo_t;

// Copies size bytes starting at offset of the model image (found through ctx) into dst;
// returns 0 on success.
typedef int (*SerializedReadFunc)(void* dst, int offset, int size, char* ctx);

MI_S32 MI_IPU_CreateDevice(MI_IPU_DevAttr_t* attr, SerializedReadFunc read_fn, char* firmware,
                           MI_U32 firmware_size);
MI_S32 MI_IPU_DestroyDevice(void);
MI_S32 MI_IPU_GetOfflineModeStaticInfo(SerializedReadFunc read_fn, char* ctx,
                                       MI_IPU_OfflineModelStaticInfo_t* info);
MI_S32 MI_IPU_CreateCHN(MI_IPU_CHN* chn, MI_IPU_ChnAttr_t* attr, SerializedReadFunc read_fn,
                        char* ctx);
MI_S32 MI_IPU_DestroyCHN(MI_IPU_CHN chn);
MI_S32 MI_IPU_GetInOutTensorDesc(MI_IPU_CHN chn, MI_IPU_SubNet_InputOutputDesc_t* desc);
MI_S32 MI_IPU_GetOutputTensors(MI_IPU_CHN chn, MI_IPU_TensorVector_t* outputs);
MI_S32 MI_IPU_PutOutputTensors(MI_IPU_CHN chn, MI_IPU_TensorVector_t* outputs);
MI_S32 MI_IPU_Invoke(MI_IPU_CHN chn, MI_IPU_TensorVector_t* inputs, MI_IPU_TensorVector_t* outputs);

#ifdef __cplusplus
}
#endif

#endif  // MI_IPU_MI_IPU_H_
