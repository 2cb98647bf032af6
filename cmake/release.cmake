# Run by cpack --config CPackRelease.cmake in the release build tree: packs
# each download twice, afresh from its build tree, fails unless both packings
# give the same bytes, and puts the downloads into the release folder with a
# SHA256SUMS file that sha256sum -c accepts there.
include("${CPACK_BMP2PLANES_SOURCE_DIR}/cmake/source-date.cmake")
if(epoch STREQUAL "")
  message(FATAL_ERROR "A release takes its time from SOURCE_DATE_EPOCH or the last commit; "
                      "this tree has neither.")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")

set(packings "${CPACK_TOPLEVEL_DIRECTORY}/packings")
file(REMOVE_RECURSE "${packings}")
foreach(packing first second)
  foreach(build IN LISTS CPACK_BMP2PLANES_BUILDS)
    execute_process(
      COMMAND "${CPACK_BMP2PLANES_CPACK}" --config "${build}/CPackConfig.cmake"
              -B "${packings}/${packing}"
      WORKING_DIRECTORY "${build}"
      OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cpack failed in ${build}:\n${output}")
    endif()
  endforeach()
endforeach()

file(GLOB downloads RELATIVE "${packings}/first"
  "${packings}/first/*.zip" "${packings}/first/*.tar.gz")
list(SORT downloads)
list(LENGTH CPACK_BMP2PLANES_BUILDS expected)
list(LENGTH downloads found)
if(NOT found EQUAL expected)
  message(FATAL_ERROR "expected ${expected} downloads, found: ${downloads}")
endif()

set(release "${CPACK_BMP2PLANES_RELEASE_DIR}")
file(REMOVE_RECURSE "${release}")
foreach(download IN LISTS downloads)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
                          "${packings}/first/${download}" "${packings}/second/${download}"
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "A second packing of the same build gave other bytes for ${download}: "
                        "compare ${packings}/first/${download} and ${packings}/second/${download}.")
  endif()
endforeach()

file(MAKE_DIRECTORY "${release}")
set(sums "")
foreach(download IN LISTS downloads)
  file(COPY "${packings}/first/${download}" DESTINATION "${release}")
  file(SHA256 "${release}/${download}" sum)
  string(APPEND sums "${sum}  ${download}\n")
endforeach()
file(WRITE "${release}/SHA256SUMS" "${sums}")
message(STATUS "The release, packed twice to the same bytes, is in ${release}:\n${sums}")
