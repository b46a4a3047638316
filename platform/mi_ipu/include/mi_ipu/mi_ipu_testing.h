// Test hooks of the neural-processor stand-in: call counters, failure injection and a view of
// the device state. Not part of the device interface.
#ifndef MI_IPU_MI_IPU_TESTING_H_
#define MI_IPU_MI_IPU_TESTING_H_

#include "mi_ipu/mi_ipu.h"

namespace mi_ipu::testing {

enum class Call {
  kCreateDevice,
  kDestroyDevice,
  kGetOfflineModeStaticInfo,
  kCreateCHN,
  kDestroyCHN,
  kGetInOutTensorDesc,
  kGetOutputTensors,
  kPutOutputTensors,
  kInvoke,
  kCount,
};

int CallCount(Call call);                 // calls made since the last Reset
void FailNext(Call call, int times = 1);  // the next `times` calls return MI_IPU_ERR_INJECTED
void Reset();                             // counters and pending failures back to zero
bool DeviceExists();
MI_IPU_DevAttr_t LastDeviceAttr();        // attribute of the latest successful CreateDevice
int OpenChannels();

}  // namespace mi_ipu::testing

#endif  // MI_IPU_MI_IPU_TESTING_H_
