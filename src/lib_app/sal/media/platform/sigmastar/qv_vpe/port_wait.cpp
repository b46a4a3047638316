#include "qv_vpe/port_wait.h"

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/sal_log.h"

namespace SAL {

int WaitAndTakeFrame(const MI_SYS_ChnPort_t& port, int* fd, int32_t timeout_ms, unsigned pause_us,
                     MI_SYS_BufInfo_t* vframe_buf, MI_SYS_BUF_HANDLE* buf_handle) {
  if (!vframe_buf) {
    SAL_INVALID("vframe_buf", vframe_buf);
    return -1;
  }
  if (!buf_handle) {
    SAL_INVALID("buf_handle", buf_handle);
    return -1;
  }
  MI_SYS_ChnPort_t cp = port;
  // One descriptor per port for its whole life: asking for one on every frame would leak one
  // descriptor per frame.
  if (*fd < 0) {
    MI_S32 got = -1;
    MI_S32 ret = MI_SYS_GetFd(&cp, &got);
    if (ret != MI_SUCCESS) {
      SAL_ERR("%s, err: 0x%X", "MI_SYS_GetFd", static_cast<unsigned>(ret));
      return -1;
    }
    if (got < 0) {
      SAL_ERR("port %u get fd failed, fd: %d", port.u32PortId, got);
      return -1;
    }
    *fd = got;
  }
  if (*fd >= FD_SETSIZE) {
    SAL_ERR("port %u get fd failed, fd: %d", port.u32PortId, *fd);
    return -1;
  }
  int32_t ms = timeout_ms < 0 ? 0 : timeout_ms;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(*fd, &set);
  struct timeval tv = {ms / 1000, (ms % 1000) * 1000};
  int n = select(*fd + 1, &set, nullptr, nullptr, &tv);
  if (n < 0) {
    SAL_ERR("select failed! err: %s", strerror(errno));
    return -1;
  }
  if (n == 0) return -1;
  if (pause_us) usleep(pause_us);
  MI_S32 ret = MI_SYS_ChnOutputPortGetBuf(&cp, vframe_buf, buf_handle);
  if (ret != MI_SUCCESS) {
    SAL_ERR("%s, err: 0x%X", "MI_SYS_ChnOutputPortGetBuf", static_cast<unsigned>(ret));
    return -1;
  }
  return n;
}

void CloseWaitFd(int* fd) {
  if (*fd >= 0) MI_SYS_CloseFd(*fd);
  *fd = -1;
}

}  // namespace SAL
