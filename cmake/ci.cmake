# Whether this is CI, where warnings are errors and every test must run
# whatever this machine lacks: the variable CI holds anything but "", "0"
# or "false", in any case. The one reading of CI: CMakeLists.txt includes
# it and hands the answer to the tests, and `cmake -P cmake/ci.cmake` prints
# it, ON or OFF, for the scripts (tests/support/cannot_run_here.sh).
string(TOLOWER "$ENV{CI}" ci)
if(ci STREQUAL "" OR ci STREQUAL "0" OR ci STREQUAL "false")
  set(BMP2PLANES_CI OFF)
else()
  set(BMP2PLANES_CI ON)
endif()
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${BMP2PLANES_CI})
endif()
