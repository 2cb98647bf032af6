# The page, bmp2planes.html: the reader's checks and the declarations' text
# compiled by Emscripten with the page's entry, web/page_main.cpp, into one
# script, which cmake/web-page.cmake writes into the page with its styles and
# script. No file step and no platform layer: the page hands over bytes.

add_executable(bmp2planes_module web/page_main.cpp)
target_link_libraries(bmp2planes_module PRIVATE bmp2planes_pure bmp2planes_warnings)
set_target_properties(bmp2planes_module PROPERTIES SUFFIX .js)
# One script with the WebAssembly inside it, which the page calls through
# the functions page_main.cpp marks for it, and through Emscripten's own
# helpers for strings; its memory is fixed, as the largest image is small.
target_link_options(bmp2planes_module PRIVATE
  -sSINGLE_FILE=1 -sMODULARIZE=1 -sEXPORT_NAME=bmp2planesModule -sENVIRONMENT=web
  -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString,stringToUTF8,lengthBytesUTF8 -sALLOW_MEMORY_GROWTH=0)

# The page's script, a module per job, in the order the page runs them:
# each one's later parts see what the earlier ones declare, and main starts them.
set(page_scripts state core preview answer tools editor history saving sprites keeping files input main)
list(JOIN page_scripts , page_script_list)
list(TRANSFORM page_scripts PREPEND web/page/)
list(TRANSFORM page_scripts APPEND .js)
set(page_sources web/page.html web/page.css ${page_scripts} LICENSE cmake/web-page.cmake)
list(TRANSFORM page_sources PREPEND ${PROJECT_SOURCE_DIR}/)
# The help's rules and the messages' explanations (messages.json, which the
# page's tests read too) from their sources, then the page.
set(texts ${PYTHON3_PROGRAM} ${PROJECT_SOURCE_DIR}/cmake/texts.py)
add_custom_command(
  OUTPUT bmp2planes.html messages.json
  COMMAND ${texts} fill html ${PROJECT_SOURCE_DIR}/web/page.html ${PROJECT_BINARY_DIR}/texts/page.html
  COMMAND ${texts} explanations ${PROJECT_BINARY_DIR}/messages.json
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DPAGE=${PROJECT_BINARY_DIR}/texts/page.html -DEXPLANATIONS=${PROJECT_BINARY_DIR}/messages.json
          -DMODULE=$<TARGET_FILE:bmp2planes_module> -DSCRIPTS=${page_script_list} -DVERSION=${PROJECT_VERSION}
          -DOUTPUT=${PROJECT_BINARY_DIR}/bmp2planes.html -P ${PROJECT_SOURCE_DIR}/cmake/web-page.cmake
  DEPENDS bmp2planes_module ${page_sources} ${BMP2PLANES_TEXT_SOURCES}
  VERBATIM)
add_custom_target(page ALL DEPENDS bmp2planes.html)

# The release's copy of the page, under the name users download.
set(BMP2PLANES_PAGE_DOWNLOAD bmp2planes-${PROJECT_VERSION}-Web.html)
add_custom_target(page-download
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/release
  COMMAND ${CMAKE_COMMAND} -E copy bmp2planes.html release/${BMP2PLANES_PAGE_DOWNLOAD}
  DEPENDS page
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  VERBATIM)

set(DART_TESTING_TIMEOUT 60)
include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/page)
endif()
