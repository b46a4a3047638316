// Waiting for a frame on an output port's descriptor and taking it; shared by the
// video-processing ports and the lens-correction channels.
#pragma once

#include "mi/mi_sys_chn.h"

namespace SAL {

// `fd` is the port's descriptor, asked for on first use and kept (-1 before). `pause_us` is
// slept between readiness and the take. 1 when a frame was taken, -1 otherwise.
int WaitAndTakeFrame(const MI_SYS_ChnPort_t& port, int* fd, int32_t timeout_ms, unsigned pause_us,
                     MI_SYS_BufInfo_t* vframe_buf, MI_SYS_BUF_HANDLE* buf_handle);
// Gives the descriptor back to the SDK.
void CloseWaitFd(int* fd);

}  // namespace SAL
