# CHANGELOG.md as a release reads it: the date of a version's section, and
# what keeps that version from being released. cmake/linux.cmake dates the
# man page with it; packaging/release.sh runs it as a script before it builds
# anything, and refuses the release when it prints a line:
#   cmake -D VERSION=1.2.0 -P cmake/changelog.cmake

# Sets RESULT_VARIABLE to whether YYYY-MM-DD, each part as digits, is a day
# of the Gregorian calendar.
function(changelog_is_day year month day result_variable)
  foreach(part year month day)
    # math() would read a leading zero otherwise.
    string(REGEX REPLACE "^0+([0-9])" "\\1" ${part} "${${part}}")
  endforeach()
  math(EXPR by4 "${year} % 4")
  math(EXPR by100 "${year} % 100")
  math(EXPR by400 "${year} % 400")
  set(lengths 31 28 31 30 31 30 31 31 30 31 30 31)
  set(${result_variable} FALSE PARENT_SCOPE)
  if(month GREATER_EQUAL 1 AND month LESS_EQUAL 12 AND day GREATER_EQUAL 1)
    math(EXPR index "${month} - 1")
    list(GET lengths ${index} length)
    if(month EQUAL 2 AND by4 EQUAL 0 AND (NOT by100 EQUAL 0 OR by400 EQUAL 0))
      set(length 29)
    endif()
    if(day LESS_EQUAL length)
      set(${result_variable} TRUE PARENT_SCOPE)
    endif()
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
    changelog_is_day(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} is_day)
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
    message(FATAL_ERROR "usage: cmake -D VERSION=1.2.0 -P cmake/changelog.cmake")
  endif()
  changelog_release(${VERSION} date refusals)
  foreach(refusal IN LISTS refusals)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${refusal}")
  endforeach()
endif()
