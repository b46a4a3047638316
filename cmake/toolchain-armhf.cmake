# The camera's processor: 32-bit ARM, hard float. Debian's cross compiler with the target's
# libraries from multiarch (:armhf packages, see scripts/install-deps.sh).
# usage: cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Multiarch keeps the target's libraries and CMake packages in .../arm-linux-gnueabihf, which the
# library architecture above selects; headers of /usr/include are shared. pkg-config must not
# see this PC's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)

# Target programs run here through user-mode emulation (test listing, tests).
find_program(LPR_QEMU_ARM NAMES qemu-arm-static qemu-arm)
if(LPR_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LPR_QEMU_ARM})
endif()

# GCC notes that std:: iterators were passed differently before GCC 7.1; nothing here links
# with code that old.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
