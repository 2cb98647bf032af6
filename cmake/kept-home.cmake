# The tests of a fixture run with a home of their own that holds what a user
# keeps, build tree/home, and the fixture's last test checks that it is as
# it was made (tests/home_kept_test.sh): a test that wrote into the user's
# home would change it. Every test in the tree gets that HOME, with no XDG
# folders elsewhere; npm's cache, the one part of the home used on purpose,
# stays the user's.
function(bmp2planes_kept_home fixture)
  set(home ${PROJECT_BINARY_DIR}/home)
  set(script ${PROJECT_SOURCE_DIR}/tests/home_kept_test.sh)
  add_test(NAME home_prepared COMMAND ${script} prepare ${home})
  add_test(NAME home_kept COMMAND ${script} check ${home})
  set_tests_properties(home_prepared PROPERTIES FIXTURES_SETUP ${fixture})
  set_tests_properties(home_kept PROPERTIES FIXTURES_CLEANUP ${fixture})
  # CTest reads this before it starts a test, and its tests inherit the
  # environment it sets.
  set(environment ${PROJECT_BINARY_DIR}/kept-home.cmake)
  file(WRITE ${environment} [[
if(NOT DEFINED ENV{npm_config_cache} AND DEFINED ENV{HOME})
  set(ENV{npm_config_cache} "$ENV{HOME}/.npm")
endif()
foreach(variable XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME)
  unset(ENV{${variable}})
endforeach()
]])
  file(APPEND ${environment} "set(ENV{HOME} [[${home}]])\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment})
endfunction()
