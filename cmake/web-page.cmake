# Puts the page together as one HTML file: the template web/page.html with
# the styles, the compiled module, the page's script and each message's
# explanation from packaging/messages.txt written into it, and the licence.
#   cmake -DSOURCE_DIR=... -DMODULE=... -DVERSION=... -DOUTPUT=... -P web-page.cmake
cmake_minimum_required(VERSION 3.25)

file(READ ${SOURCE_DIR}/web/page.html page)
file(READ ${SOURCE_DIR}/web/page.css style)
file(READ ${SOURCE_DIR}/web/page.js script)
file(READ ${MODULE} module)
file(READ ${SOURCE_DIR}/LICENSE licence)
if(licence MATCHES "--")
  message(FATAL_ERROR "LICENSE holds --, which would end the comment it goes into")
endif()

# messages.txt: a message on a line of its own, then its explanation on
# indented lines, then a blank line.
file(STRINGS ${SOURCE_DIR}/packaging/messages.txt lines)
set(explanations "{}")
set(message "")
macro(add_explanation)
  if(NOT message STREQUAL "")
    string(STRIP "${explanation}" explanation)
    string(REPLACE "\\" "\\\\" explanation "${explanation}")
    string(REPLACE "\"" "\\\"" explanation "${explanation}")
    string(JSON explanations SET "${explanations}" "${message}" "\"${explanation}\"")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^ +(.*)$")
    string(APPEND explanation " ${CMAKE_MATCH_1}")
  elseif(NOT line STREQUAL "")
    add_explanation()
    set(message "${line}")
    set(explanation "")
  endif()
endforeach()
add_explanation()

foreach(part module script explanations)
  # Inside a script element only "</script" could end it early.
  if("${${part}}" MATCHES "</[sS][cC][rR][iI][pP][tT]")
    message(FATAL_ERROR "the ${part} holds </script, which would end its script element")
  endif()
endforeach()

string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@LICENSE@" "${licence}" page "${page}")
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@EXPLANATIONS@" "${explanations}" page "${page}")
string(REPLACE "@SCRIPT@" "${script}" page "${page}")
# Last: the module's own text could hold any of the markers above.
string(REPLACE "@MODULE@" "${module}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
