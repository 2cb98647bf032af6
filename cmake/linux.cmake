# The Linux particulars: the POSIX platform layer, a static program, the man
# page, the README for the users of its machine, the usual install layout,
# and the archive's own flat one with the desktop entry and its icons.
include(cmake/posix.cmake)
bmp2planes_posix_layer(linux)

# A conversion costs little more than starting a process, and a static program
# starts without the dynamic loader. OFF links the C and C++ runtimes as
# shared libraries, as the sanitized builds do in any case.
option(BMP2PLANES_STATIC "Link the Linux program statically" ON)
if(BMP2PLANES_STATIC AND NOT BMP2PLANES_SANITIZED AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_link_options(bmp2planes PRIVATE -static)
endif()

# The man page, whose title line names the version and the date CHANGELOG.md
# gives its release, and the README, each with its rules filled in.
include(cmake/changelog.cmake)
changelog_release(${PROJECT_VERSION} BMP2PLANES_DATE refusals)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS CHANGELOG.md)
bmp2planes_fill_text(roff ${PROJECT_SOURCE_DIR}/bmp2planes.1 ${PROJECT_BINARY_DIR}/texts/bmp2planes.1)
configure_file(${PROJECT_BINARY_DIR}/texts/bmp2planes.1 bmp2planes.1 @ONLY)
# The README says which machine its download is for: the processor a Pi's
# toolchain names, or else a PC's.
if(BMP2PLANES_DOWNLOAD_ARCH)
  set(download ${BMP2PLANES_DOWNLOAD_ARCH})
else()
  set(download linux)
endif()
# The archive's README speaks of its one folder; the installed one, of the
# tree that an install lays out.
bmp2planes_fill_text(md ${PROJECT_SOURCE_DIR}/packaging/linux/README.md ${PROJECT_BINARY_DIR}/texts/README.md
                     ${download} archive)
configure_file(${PROJECT_BINARY_DIR}/texts/README.md README.md @ONLY)
bmp2planes_fill_text(md ${PROJECT_SOURCE_DIR}/packaging/linux/README.md
                     ${PROJECT_BINARY_DIR}/texts/installed/README.md ${download} installed)
configure_file(${PROJECT_BINARY_DIR}/texts/installed/README.md installed/README.md @ONLY)

set(BMP2PLANES_PROGRAM_FOLDER ${CMAKE_INSTALL_BINDIR})
# The README written for those who install, with the example and the make
# recipe it speaks of.
install(FILES ${PROJECT_BINARY_DIR}/installed/README.md LICENSE examples/arrow.bmp
              packaging/linux/sprites.mk
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_BINARY_DIR}/bmp2planes.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The archive's own layout, flat in one folder: code.c appears beside the
# program there, and man -l reads the page in place. Only CPack installs it.
install(TARGETS bmp2planes RUNTIME DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_BINARY_DIR}/README.md ${PROJECT_BINARY_DIR}/bmp2planes.1 LICENSE
              examples/arrow.bmp packaging/linux/sprites.mk
        DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
# The desktop entry's template and the icons that packaging/draw_icon.py drew, and
# the script beside the program that adds them to the user's desktop with
# this folder's path in the entry.
install(PROGRAMS packaging/linux/add-to-desktop DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
file(GLOB icons packaging/linux/icons/bmp2planes-*.png)
install(FILES packaging/linux/bmp2planes.desktop.in ${icons}
        DESTINATION desktop COMPONENT archive EXCLUDE_FROM_ALL)

set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL archive)
set(CPACK_BMP2PLANES_FORMAT tar.gz)
