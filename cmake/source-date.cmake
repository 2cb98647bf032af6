# The time that every entry of a download carries: SOURCE_DATE_EPOCH when it
# is set and not empty, or else the last commit's time. Sets `epoch` to it,
# or to "" in a tree without history.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${epoch}\", not a count of seconds")
  endif()
else()
  execute_process(COMMAND git -C "${CPACK_BMP2PLANES_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch "")
  endif()
endif()
