# Cross-builds the Linux program and its tests for every Raspberry Pi with a
# 32-bit system, the ARMv6 of the Pi 1 and the Zero included, with Debian's
# g++-arm-linux-gnueabi (armel): its compiler and static C library are built
# for ARMv5TE, while Debian's armhf ones need ARMv7. The program is static, so
# the soft-float calling convention stays inside it. ctest runs the tests
# under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BMP2PLANES_TARGET arm-linux-gnueabi)
set(BMP2PLANES_QEMU qemu-arm)
set(BMP2PLANES_DOWNLOAD_ARCH arm32)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
