# CHANGELOG.md as a release reads it: the date of a version's section, and
# what keeps that version from being released. cmake/linux.cmake dates the
# man page with it; packaging/release.sh runs it as a script before it builds
# anything, and refuses the release when it prints a line:
#   cmake -D VERSION=1.2.0 -P cmake/changelog.cmake

# Sets DATE_VARIABLE to the date of VERSION's section, "## [VERSION] -
# YYYY-MM-DD", or to "unreleased" when CHANGELOG.md has none, and
# REFUSALS_VARIABLE to the reasons, one an element, that VERSION cannot be
# released: no dated section, or entries left under "## [Unreleased]".
function(changelog_release version date_variable refusals_variable)
  set(changelog ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../CHANGELOG.md)
  file(READ ${changelog} text)
  # Every heading starts a line, the first one too.
  set(text "\n${text}")
  string(REPLACE "." "\\." pattern "${version}")
  set(date_pattern "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]")
  set(refusals "")
  if(text MATCHES "\n## \\[${pattern}\\] - (${date_pattern})\n")
    set(date ${CMAKE_MATCH_1})
  else()
    set(date unreleased)
    list(APPEND refusals "CHANGELOG.md has no dated section for ${version}, \"## [${version}] - YYYY-MM-DD\"")
  endif()
  # What lies between "## [Unreleased]" and the next section's heading.
  string(FIND "${text}" "\n## [Unreleased]\n" start)
  if(start GREATER_EQUAL 0)
    math(EXPR start "${start} + 16")
    string(SUBSTRING "${text}" ${start} -1 unreleased)
    string(FIND "${unreleased}" "\n## " end)
    string(SUBSTRING "${unreleased}" 0 ${end} unreleased)
    string(STRIP "${unreleased}" unreleased)
    if(NOT unreleased STREQUAL "")
      list(APPEND refusals "CHANGELOG.md holds entries under \"## [Unreleased]\": move them into ${version}'s section")
    endif()
  endif()
  set(${date_variable} ${date} PARENT_SCOPE)
  set(${refusals_variable} "${refusals}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT VERSION)
    message(FATAL_ERROR "usage: cmake -D VERSION=1.2.0 -P cmake/changelog.cmake")
  endif()
  changelog_release(${VERSION} date refusals)
  foreach(refusal IN LISTS refusals)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${refusal}")
  endforeach()
endif()
