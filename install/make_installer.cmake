# Makes the installer (run by the tarnel_installer target, and by the package
# test for its own copy). -DINPUTS names the build's installer-inputs.cmake
# (the programs, pictures and tools it is made from); -DSTAGE_DIR, -DPACKAGE
# and -DOUTPUT say where the copy is made.
if(INPUTS)
  include(${INPUTS})
endif()
file(REMOVE_RECURSE ${STAGE_DIR})
# A sanitizer build's installer and installation keep their symbols
# (KEEP_SYMBOLS): its reports then name every function of ours.
set(strip_option --strip)
if(KEEP_SYMBOLS)
  set(strip_option)
  set(STRIP)
endif()
set(app ${STAGE_DIR}/install/app)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${app} ${strip_option}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installing the build into ${app} failed")
endif()
file(MAKE_DIRECTORY ${app})
# The wizard and the installer are copied from the build tree, where they
# carry the build folder as their library search path. Shipped, that path
# would load whatever library someone put there on the target machine (as
# root when root installs), so the copies carry none: they need no library
# of ours, only the system's.
file(COPY ${WIZARD} DESTINATION ${STAGE_DIR}/install)
file(RPATH_REMOVE FILE ${STAGE_DIR}/install/Palvex)
if(STRIP)
  execute_process(COMMAND ${STRIP} ${STAGE_DIR}/install/Palvex)
endif()

if(NOT SEVEN_ZIP)
  message(FATAL_ERROR "7zz was not found (Debian package 7zip)")
endif()
file(REMOVE ${PACKAGE})
execute_process(
  COMMAND ${SEVEN_ZIP} a -t7z -bd -bso0 -snl -ms=on -mf=BCJ -m0=LZMA2:d=16m -mx=7 ${PACKAGE} install
  WORKING_DIRECTORY ${STAGE_DIR}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "7zz failed to make ${PACKAGE}")
endif()

# The installer ships without its debugging symbols (but for a sanitizer
# build's, above).
set(program ${STAGE_DIR}/tarnel)
file(COPY_FILE ${PROGRAM} ${program})
file(RPATH_REMOVE FILE ${program})
if(STRIP)
  execute_process(COMMAND ${STRIP} ${program})
endif()
execute_process(COMMAND ${PACK} ${program} ${OUTPUT} PKG:129:${PACKAGE} BITMAP:132:${FRAME} GIF:134:${ANIMATION}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "packing ${OUTPUT} failed")
endif()
file(SIZE ${OUTPUT} size)
message(STATUS "Installer: ${OUTPUT} (${size} bytes)")
