# Cross-builds the Linux program and its tests for a 64-bit Raspberry Pi
# (arm64) with Debian's g++-aarch64-linux-gnu; ctest runs them under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BMP2PLANES_TARGET aarch64-linux-gnu)
set(BMP2PLANES_QEMU qemu-aarch64)
set(BMP2PLANES_DOWNLOAD_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
