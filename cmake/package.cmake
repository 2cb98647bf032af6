# Run by cpack for each download: packs what cpack staged, with
# cmake/archive.py, into one folder named after the package. Every entry
# carries the time cmake/source-date.sh gives, so that one commit always
# gives the same bytes.
execute_process(COMMAND sh "${CPACK_BMP2PLANES_SOURCE_DIR}/cmake/source-date.sh"
  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE why RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${why}")
endif()
if(epoch STREQUAL "")
  # A tree without history: packing it again still gives the same bytes.
  file(TIMESTAMP "${CPACK_BMP2PLANES_SOURCE_DIR}/CMakeLists.txt" epoch "%s" UTC)
  message(WARNING "Neither SOURCE_DATE_EPOCH nor a commit gives the package's time: it "
                  "carries the time CMakeLists.txt was last changed.")
endif()

if(NOT CPACK_BMP2PLANES_PYTHON)
  message(FATAL_ERROR "python3 packs the downloads, and it was not found when the build was configured")
endif()

# With components, cpack stages each one in a folder of its own.
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
if(CPACK_COMPONENTS_ALL)
  set(stage "${stage}/${CPACK_COMPONENTS_ALL}")
endif()
set(output "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.${CPACK_BMP2PLANES_FORMAT}")
execute_process(
  COMMAND "${CPACK_BMP2PLANES_PYTHON}" "${CPACK_BMP2PLANES_SOURCE_DIR}/cmake/archive.py"
          ${CPACK_BMP2PLANES_FORMAT} ${epoch} "${CPACK_PACKAGE_FILE_NAME}" "${stage}" "${output}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake/archive.py could not make ${output}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${output}")
