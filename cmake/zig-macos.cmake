# Cross-builds the program and its tests for macOS with zig's C++ compiler
# (clang, with macOS's headers and libraries of its own), which
# tests/macos/build.sh installs from npm and wraps, in BMP2PLANES_ZIG_TOOLS,
# as cc, c++, ar and ranlib for one target: they are compiled and linked here,
# never run. BMP2PLANES_MACOS_ARCH is aarch64 or x86_64.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${BMP2PLANES_MACOS_ARCH})
set(CMAKE_C_COMPILER ${BMP2PLANES_ZIG_TOOLS}/cc)
set(CMAKE_CXX_COMPILER ${BMP2PLANES_ZIG_TOOLS}/c++)
set(CMAKE_AR ${BMP2PLANES_ZIG_TOOLS}/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${BMP2PLANES_ZIG_TOOLS}/ranlib CACHE FILEPATH "")
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BMP2PLANES_ZIG_TOOLS BMP2PLANES_MACOS_ARCH)
# No SDK is looked for: zig brings macOS's headers and libraries.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "")
# Nothing is installed for macOS here, so the tool that CMake asks for, for
# an install's libraries, is one that says so.
set(CMAKE_INSTALL_NAME_TOOL ${BMP2PLANES_ZIG_TOOLS}/install_name_tool CACHE FILEPATH "")
