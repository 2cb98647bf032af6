# The tests run with a home of their own that holds what a user keeps,
# build tree/home, and the last test of `fixture` checks that it is as it was
# made (tests/home_kept_test.sh): a test that wrote into the user's home
# would change it. CTest makes the home afresh when it reads the tests,
# before it runs or lists any (a Wine prefix is set up as the Windows tests
# are listed), and every test in the tree inherits that HOME, with no XDG
# folders elsewhere; npm's cache, the one part of the home used on purpose,
# stays the user's.
function(bmp2planes_kept_home fixture)
  set(home ${PROJECT_BINARY_DIR}/home)
  set(script ${PROJECT_SOURCE_DIR}/tests/home_kept_test.sh)
  add_test(NAME home_kept COMMAND ${script} check ${home})
  set_tests_properties(home_kept PROPERTIES FIXTURES_CLEANUP ${fixture})
  set(environment ${PROJECT_BINARY_DIR}/kept-home.cmake)
  file(WRITE ${environment} [[
if(NOT DEFINED ENV{npm_config_cache} AND DEFINED ENV{HOME})
  set(ENV{npm_config_cache} "$ENV{HOME}/.npm")
endif()
foreach(variable XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME)
  unset(ENV{${variable}})
endforeach()
]])
  file(APPEND ${environment} "set(ENV{HOME} [[${home}]])\n"
    "execute_process(COMMAND [[${script}]] prepare [[${home}]] RESULT_VARIABLE status)\n"
    "if(NOT status EQUAL 0)\n  message(WARNING \"the tests' home was not made: home_kept will fail\")\nendif()\n")
  # Before any other file of the tree's: GoogleTest lists its tests in one.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment})
endfunction()
