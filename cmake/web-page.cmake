# Puts the page together as one HTML file: the template web/page.html, its
# help filled in by cmake/texts.py (PAGE), with the styles, the compiled
# module, the page's script, each message's explanation (EXPLANATIONS, the
# JSON that cmake/texts.py writes) and the licence written into it.
#   cmake -DSOURCE_DIR=... -DPAGE=... -DEXPLANATIONS=... -DMODULE=... -DVERSION=... -DOUTPUT=...
#         -P web-page.cmake
cmake_minimum_required(VERSION 3.25)

file(READ ${PAGE} page)
file(READ ${EXPLANATIONS} explanations)
file(READ ${SOURCE_DIR}/web/page.css style)
file(READ ${SOURCE_DIR}/web/page.js script)
file(READ ${MODULE} module)
file(READ ${SOURCE_DIR}/LICENSE licence)
if(licence MATCHES "--")
  message(FATAL_ERROR "LICENSE holds --, which would end the comment it goes into")
endif()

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
