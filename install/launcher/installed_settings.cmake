# Writes the local service's settings as the installation carries them: the
# shipped ones (-DIN) with each setting of -DSETTINGS ("key = value" items)
# separated by "|", in place of the shipped line, into -DOUT. A relative path of the shipped
# file is taken from its folder in the tree; the installation has some of
# those files elsewhere, and names them here, relative to its own settings'
# folder. A key the shipped file does not have is an error: the two would
# have drifted apart.
file(READ ${IN} text)
string(REPLACE "|" ";" settings "${SETTINGS}")
foreach(setting IN LISTS settings)
  if(NOT setting MATCHES "^([a-z_]+) = (.+)$")
    message(FATAL_ERROR "not a setting: \"${setting}\"")
  endif()
  set(key ${CMAKE_MATCH_1})
  set(value ${CMAKE_MATCH_2})
  if(NOT text MATCHES "(^|\n)${key}[ \t]*=[^\n]*")
    message(FATAL_ERROR "${IN} has no setting ${key}")
  endif()
  string(REGEX REPLACE "(^|\n)${key}[ \t]*=[^\n]*" "\\1${key} = ${value}" text "${text}")
endforeach()
file(WRITE ${OUT}.new "${text}")
file(RENAME ${OUT}.new ${OUT})
