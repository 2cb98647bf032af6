# Cross-builds the Linux program and its tests for a 32-bit Raspberry Pi OS
# (armhf) with Debian's g++-arm-linux-gnueabihf; ctest runs them under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BMP2PLANES_TARGET arm-linux-gnueabihf)
set(BMP2PLANES_QEMU qemu-arm)
set(BMP2PLANES_DOWNLOAD_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
