// Media SDK stand-in, simulated sensor: test controls and counters.
//
// The sensor file (JSON; path in MI_SENSOR_CONFIG, default /mnt/app/exec/config/mi_sensor.json)
// lists the output ports that deliver frames:
//   {"ports": [{"module": "vpe"|"ldc", "device": 0, "channel": 0, "port": 0,
//               "size": {"width": 1920, "height": 1080}, "fps": 25, "depth": 3,
//               "source": {"type": "pattern"}
//                       | {"type": "images", "path": "<folder of .jpg/.jpeg/.png>"}
//                       | {"type": "nv12", "path": "<raw NV12 file, frames back to back>"}
//                       | {"type": "ffmpeg", "input": "<anything ffmpeg's -i takes>"}}]}
// The sensor starts on the first call that touches a port. A port with fps 0 makes frames only
// when a test steps it.
#pragma once

#include <cstdint>
#include <string>

#include "mi/mi_sys_chn.h"

namespace mi_test {

struct SensorCounters {
  uint64_t made = 0;         // frames produced
  uint64_t handed_out = 0;   // frames taken with MI_SYS_ChnOutputPortGetBuf
  uint64_t dropped = 0;      // frames dropped: ready queue full or no free buffer
  uint64_t outstanding = 0;  // lent buffers not put back yet
  uint64_t open_fds = 0;     // descriptors of MI_SYS_GetFd not closed yet
};

// Loads the sensor file now (normally done on first use). False with a reason in *error when
// the file is unreadable or invalid; the sensor then has no ports.
bool SensorStart(std::string* error = nullptr);
// Stops the producers and frees every buffer of the sensor (lent ones included).
void SensorStop();
// Makes `frames` frames on a port at once (any fps). False when the port is not in the file.
bool SensorStep(const MI_SYS_ChnPort_t& port, int frames = 1);
// Counters of one port (zero when the port is not in the file).
SensorCounters SensorCountersOf(const MI_SYS_ChnPort_t& port);

}  // namespace mi_test
