# Puts the page together as one HTML file: the template web/page.html, its
# help filled in by cmake/texts.py (PAGE), with the styles, the compiled
# module, the page's script, each message's explanation (EXPLANATIONS, the
# JSON that cmake/texts.py writes) and the licence written into it.
# The script is the modules of web/page/ (SCRIPTS, their names joined by
# commas, in order), one after the other in one script element: a page from
# disk can load no module of its own, so each one's imports go and its
# exports become plain declarations, which the later ones see.
#   cmake -DSOURCE_DIR=... -DPAGE=... -DEXPLANATIONS=... -DMODULE=... -DSCRIPTS=... -DVERSION=...
#         -DOUTPUT=... -P web-page.cmake
cmake_minimum_required(VERSION 3.25)

file(READ ${PAGE} page)
file(READ ${EXPLANATIONS} explanations)
file(READ ${SOURCE_DIR}/web/page.css style)
string(REPLACE "," ";" scripts "${SCRIPTS}")
set(script "'use strict';\n")
foreach(name IN LISTS scripts)
  file(READ ${SOURCE_DIR}/web/page/${name}.js part)
  # One import a line, of a module beside it; the line stays, empty.
  string(REGEX REPLACE "(^|\n)import { [a-z_, ]+ } from '\\./[a-z_]+\\.js';" "\\1" part "${part}")
  string(REGEX REPLACE "(^|\n)export (const|function|async function) " "\\1\\2 " part "${part}")
  if(part MATCHES "(^|\n)(import|export)[ {]")
    message(FATAL_ERROR "web/page/${name}.js: an import or export that the page cannot take in one script")
  endif()
  string(APPEND script "// web/page/${name}.js\n${part}")
endforeach()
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
