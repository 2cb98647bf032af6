# CHANGELOG.md as a release reads it: the date of a version's section, and
# what keeps that version from being released. cmake/linux.cmake dates the
# man page with it; packaging/release.sh runs it as a script before it builds
# anything, and refuses the release when it prints a line:
#   cmake -D VERSION=X.Y.Z -P cmake/changelog.cmake

# Sets RESULT_VARIABLE to whether YYYY-MM-DD is a day of the calendar, as
# Python's datetime knows it.
function(changelog_is_day date result_variable)
  find_program(PYTHON3_PROGRAM python3 HINTS /usr/bin REQUIRED)
  execute_process(COMMAND ${PYTHON3_PROGRAM} -c "import datetime, sys; datetime.date.fromisoformat(sys.argv[1])"
                          ${date} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(${result_variable} TRUE PARENT_SCOPE)
  else()
    set(${result_variable} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Sets DATE_VARIABLE to the date of VERSION's section, "## [VERSION] -
# YYYY-MM-DD", or to "unreleased" when CHANGELOG.md has none or its date is
# no day of the calendar, and REFUSALS_VARIABLE to the reasons, one an
# element, that VERSION cannot be released: no dated section, a date that is
# no day, or entries left under "## [Unreleased]". A heading may end in
# spaces, and the file's last line need not end in a line break.
function(changelog_release version date_variable refusals_variable)
  set(changelog ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../CHANGELOG.md)
  file(READ ${changelog} text)
  # Every heading starts and ends a line, the first and the last one too.
  set(text "\n${text}\n")
  string(REPLACE "." "\\." pattern "${version}")
  set(end_of_heading "[ \t\r]*\n")
  set(refusals "")
  if(text MATCHES "\n## \\[${pattern}\\] - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])${end_of_heading}")
    set(date ${CMAKE_MATCH_1}-${CMAKE_MATCH_2}-${CMAKE_MATCH_3})
    changelog_is_day(${date} is_day)
    if(NOT is_day)
      list(APPEND refusals "CHANGELOG.md dates ${version} ${date}, which is no day of the calendar")
      set(date unreleased)
    endif()
  else()
    set(date unreleased)
    list(APPEND refusals "CHANGELOG.md has no dated section for ${version}, \"## [${version}] - YYYY-MM-DD\"")
  endif()
  # What lies between "## [Unreleased]" and the next section's heading.
  string(REGEX MATCH "\n## \\[Unreleased\\]${end_of_heading}" heading "${text}")
  if(heading)
    string(FIND "${text}" "${heading}" start)
    string(LENGTH "${heading}" length)
    math(EXPR start "${start} + ${length} - 1")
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
    message(FATAL_ERROR "usage: cmake -D VERSION=X.Y.Z -P cmake/changelog.cmake")
  endif()
  changelog_release(${VERSION} date refusals)
  foreach(refusal IN LISTS refusals)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${refusal}")
  endforeach()
endif()
