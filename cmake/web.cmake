# The page, bmp2planes.html: the reader's checks and the declarations' text
# compiled by Emscripten with the page's entry, web/page_main.cpp, into one
# script, which cmake/web-page.cmake writes into the page with its styles and
# script. No file step and no platform layer: the page hands over bytes.

set(page_functions page_bytes_needed page_convert page_text page_width page_height page_d_mask
                   page_l_mask page_unreadable_message page_no_image_message
                   page_too_many_message malloc free)
# The way back: declarations to a sprite, drawing, and the sprite as a bitmap.
list(APPEND page_functions page_stem_of page_max_rows page_palette_size page_palette_grey page_palette_in_d
     page_palette_in_l page_open_declarations page_declarations_absent page_sprite_stem
     page_sprite_width page_sprite_height page_sprite_d_mask page_sprite_l_mask
     page_start_sprite page_set_sprite_row page_sprite_text page_sprite_bitmap
     page_sprite_bitmap_length page_sprite_bitmap_name)
list(TRANSFORM page_functions PREPEND _)
list(JOIN page_functions , page_functions)

add_executable(bmp2planes_module web/page_main.cpp)
target_link_libraries(bmp2planes_module PRIVATE bmp2planes_pure bmp2planes_warnings)
set_target_properties(bmp2planes_module PROPERTIES SUFFIX .js)
# One script with the WebAssembly inside it, which the page calls through
# the functions above; its memory is fixed, as the largest image is small.
target_link_options(bmp2planes_module PRIVATE
  -sSINGLE_FILE=1 -sMODULARIZE=1 -sEXPORT_NAME=bmp2planesModule -sENVIRONMENT=web
  -sEXPORTED_FUNCTIONS=${page_functions} -sALLOW_MEMORY_GROWTH=0)

set(page_sources web/page.html web/page.css web/page.js LICENSE cmake/web-page.cmake)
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
          -DMODULE=$<TARGET_FILE:bmp2planes_module> -DVERSION=${PROJECT_VERSION}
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
