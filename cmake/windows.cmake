# The Windows particulars, cross-built with MinGW-w64 (cmake/mingw-w64-x86_64.cmake),
# the one Windows toolchain built and tested here: the platform layer,
# self-contained executables with the icon, manifest and version
# information, README.txt for Notepad, and the zip's flat layout.
if(NOT MINGW)
  message(FATAL_ERROR "The Windows program is built with MinGW-w64 alone: "
                      "-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake")
endif()
# The Windows layer, a file per behaviour.
target_sources(bmp2planes_core PRIVATE
  src/platform/windows/paths.cpp src/platform/windows/location.cpp
  src/platform/windows/program_path.cpp src/platform/windows/process.cpp
  src/platform/windows/replace.cpp src/platform/windows/key_wait.cpp)

# Self-contained executables, the tests' too: no MinGW runtime DLLs beside
# them, and no link time in the header, so that one commit gives the same
# .exe at any time.
add_link_options(-static -Wl,--no-insert-timestamp)
target_link_options(bmp2planes PRIVATE -static -Wl,--no-insert-timestamp
  # Stripped as it is linked: strip would write its own time into the header.
  $<$<CONFIG:Release,MinSizeRel>:-s>)

# The icon, the manifest (no elevation, Windows 7 to 11, long paths) and the
# version information, whose numbers are the project's version.
enable_language(RC)
set(version_numbers "")
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND version_numbers 0)
  else()
    list(APPEND version_numbers ${PROJECT_VERSION_${part}})
  endif()
endforeach()
list(JOIN version_numbers "," BMP2PLANES_VERSION_NUMBERS)
set(BMP2PLANES_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/bmp2planes.exe.manifest)
set(BMP2PLANES_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/bmp2planes.ico)
configure_file(packaging/windows/bmp2planes.rc.in ${PROJECT_BINARY_DIR}/bmp2planes.rc @ONLY)
target_sources(bmp2planes PRIVATE ${PROJECT_BINARY_DIR}/bmp2planes.rc)
set_source_files_properties(${PROJECT_BINARY_DIR}/bmp2planes.rc PROPERTIES
  OBJECT_DEPENDS "${BMP2PLANES_MANIFEST};${BMP2PLANES_ICON}")

# Plain text for Notepad: CR LF, and the byte order mark that tells Notepad
# before Windows 10 the text is UTF-8.
bmp2planes_fill_text(txt ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
                     ${PROJECT_BINARY_DIR}/texts/README.txt.in)
file(READ ${PROJECT_BINARY_DIR}/texts/README.txt.in readme)
# Filled in first: the line endings are set for the whole text.
string(CONFIGURE "${readme}" readme @ONLY)
string(ASCII 239 187 191 byte_order_mark)
file(CONFIGURE OUTPUT README.txt CONTENT "${byte_order_mark}${readme}" @ONLY NEWLINE_STYLE CRLF)
configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

# The install is the download: the program, its README, the licence and the
# example, in one folder.
set(BMP2PLANES_PROGRAM_FOLDER .)
install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt examples/arrow.bmp
        DESTINATION .)
set(CPACK_BMP2PLANES_FORMAT zip)
