# The page's toolchain: Debian's Emscripten. Its compiler is partly written in
# JavaScript and runs on node, which finds Debian's JavaScript modules (acorn
# among them) only through NODE_PATH, whichever node is first on PATH.
set(BMP2PLANES_NODE_PATH /usr/share/nodejs)
set(ENV{NODE_PATH} ${BMP2PLANES_NODE_PATH})
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
# The build runs the compiler and the linker in an environment of its own.
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${BMP2PLANES_NODE_PATH})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${BMP2PLANES_NODE_PATH})
