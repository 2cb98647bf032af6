# The macOS particulars, as cmake/zig-macos.cmake cross-builds them: the
# POSIX layer with macOS's own calls for the program's path, access lists and
# signals. Users build it from source; nothing here packs a download.
include(cmake/posix.cmake)
bmp2planes_posix_layer(macos)

set(BMP2PLANES_PROGRAM_FOLDER ${CMAKE_INSTALL_BINDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
