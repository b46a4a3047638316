// Internals of the video side of the media SDK stand-in: lent buffers and their handles, the
// binding table, and the modules that take frames in through an input port.
#pragma once

#include <functional>
#include <memory>

#include "mi/mi_sys_chn.h"

namespace mi_video {

// One buffer that a module lends out. The last handle's put runs `on_release`.
struct LentBuffer {
  MI_SYS_BufInfo_t info{};
  MI_SYS_ChnPort_t owner{};  // the port that lent it
  bool input = false;        // lent by an input port (filled by the user, consumed on put)
  std::function<void()> on_release;
  ~LentBuffer() {
    if (on_release) on_release();
  }
};

// Gives `buf` a new handle.
MI_SYS_BUF_HANDLE AddHandle(std::shared_ptr<LentBuffer> buf);
// Removes a handle from the table; null when it is not there.
std::shared_ptr<LentBuffer> TakeHandle(MI_SYS_BUF_HANDLE handle);
// Drops every handle on buffers lent by output ports of `module` (sensor teardown).
void DropHandlesOf(MI_ModuleId_e module);

// The port that `src` is bound to; false when it is not bound.
bool BoundDest(const MI_SYS_ChnPort_t& src, MI_SYS_ChnPort_t* dst);

// A frame arriving at an input port; the frame's bytes are read by physical address.
MI_S32 VencReceive(const MI_SYS_ChnPort_t& port, const MI_SYS_BufInfo_t& frame);
MI_S32 DivpReceive(const MI_SYS_ChnPort_t& port, const MI_SYS_BufInfo_t& frame);

// Bytes of a semi-planar 4:2:0 frame with this stride and height.
inline uint64_t Nv12Bytes(uint32_t stride, uint32_t height) {
  return static_cast<uint64_t>(stride) * height * 3 / 2;
}

// Output ports of the simulated sensor (sensor.cpp).
bool SensorHasPort(const MI_SYS_ChnPort_t& port, uint32_t* width, uint32_t* height);
MI_S32 SensorGetFd(const MI_SYS_ChnPort_t& port, MI_S32* fd);
MI_S32 SensorCloseFd(MI_S32 fd);
MI_S32 SensorGetBuf(const MI_SYS_ChnPort_t& port, MI_SYS_BufInfo_t* info, MI_SYS_BUF_HANDLE* handle);
MI_S32 SensorSetDepth(const MI_SYS_ChnPort_t& port, MI_U32 user_depth, MI_U32 buf_depth);

}  // namespace mi_video
