# The macOS particulars, as cmake/zig-macos.cmake cross-builds them: the
# POSIX layer with macOS's own calls for the program's path, access lists and
# signals. Users build it from source; nothing here packs a download.
target_sources(bmp2planes_core PRIVATE src/posix_streams.cpp src/posix_location.cpp
                                       src/posix_replace.cpp src/posix_key_wait.cpp)
target_sources(bmp2planes_core PRIVATE src/posix_program_path_macos.cpp
                                       src/posix_access_list_macos.cpp src/posix_signals_macos.cpp)

set(BMP2PLANES_PROGRAM_FOLDER ${CMAKE_INSTALL_BINDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
