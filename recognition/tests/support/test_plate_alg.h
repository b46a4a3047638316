// A stream algorithm registered as "plate_rec" (with its parameter and property sets) and a
// picture algorithm registered as "car_attr", standing where the real plate and vehicle
// algorithms go, so that the manager, the worker threads, the JPEG workers and the exported
// C interface can be driven end to end.
//
// Per frame: one real-time callback per rule channel (on "exec_1") and one result message per
// rule channel; per result message (on "resl_1"): a scene JPEG through the OSD and encode
// workers and one grab callback whose result JSON names the frame's time stamp.
#pragma once

#include <atomic>
#include <string>

#include "sys/base/alg_interface.h"

namespace platesense_test {

// Counters of what the test algorithms did, for the tests.
struct TestAlgStats {
  std::atomic<int> exec_frames{0};
  std::atomic<int> results{0};
  std::atomic<int> released{0};
  std::atomic<int> destroyed{0};
};
TestAlgStats& Stats();

// Wait of a grab for its scene JPEG.
constexpr int kTestJpegWaitMs = 1000;

}  // namespace platesense_test
