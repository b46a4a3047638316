// The 32-bit ARM build's tests run on this PC under user-mode emulation (qemu-user, see
// scripts/test-armhf.sh), where a few kernel interfaces are not translated. A test that needs one
// of those skips itself there with LPR_SKIP_UNDER_QEMU(reason); nothing else skips for emulation.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace lpr_testing {

// The emulator's version ("7.2.22") when the test runs under qemu-user, else empty: ctest of a
// cross build sets LPR_QEMU_USER (cmake/LprHelpers.cmake).
inline std::string QemuUserVersion() {
  const char* v = std::getenv("LPR_QEMU_USER");
  return v ? v : "";
}

// What qemu-user does not translate, named once so that every skip gives the same reason.
constexpr const char* kQemuNoMulticastIfOptions =
    "does not translate the IP_MULTICAST_IF, IPV6_MULTICAST_IF and IP_MULTICAST_ALL socket options";
constexpr const char* kQemuNoIpv6AddressIoctls =
    "translates the IPv6 address and route ioctls (SIOCSIFADDR, SIOCDIFADDR, SIOCADDRT) as IPv4 ones";
constexpr const char* kHostPythonCannotLoadTarget =
    "this PC's Python cannot load the target's 32-bit ARM library (ctypes)";

}  // namespace lpr_testing

#define LPR_SKIP_UNDER_QEMU(reason)                                                     \
  do {                                                                                  \
    if (!lpr_testing::QemuUserVersion().empty())                                        \
      GTEST_SKIP() << "qemu-user " << lpr_testing::QemuUserVersion() << ": " << (reason); \
  } while (0)
