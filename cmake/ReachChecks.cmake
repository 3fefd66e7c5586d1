# The reach checks (scripts/reach): nothing the client handles, reads or loads
# is out of a user's reach. Each fails on every gap it finds.
if(NOT MORVIA_WITH_TESTS)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  return()
endif()
set(_reach ${CMAKE_SOURCE_DIR}/scripts/reach/reach_check.py)
foreach(check room lobby service names)
  add_test(NAME reach_${check} COMMAND ${Python3_EXECUTABLE} ${_reach} ${check})
  set_tests_properties(reach_${check} PROPERTIES ENVIRONMENT "MORVIA_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                                                 LABELS reach TIMEOUT 120)
endforeach()
if(TARGET local-service)
  add_test(NAME reach_site COMMAND ${CMAKE_SOURCE_DIR}/scripts/reach/site_check.sh ${MORVIA_OUT_DIR}
                                   ${CMAKE_SOURCE_DIR})
  set_tests_properties(reach_site PROPERTIES LABELS reach TIMEOUT 120)
endif()
# The real program under a virtual display opens the contact panel and a chat
# window, enters a room of every layout style, clicks the gift panel and the
# bag, and opens the system and personal settings; no log line may say that a
# file could not be loaded or a feature is missing (skipped without Xvfb).
if(TARGET morvia AND TARGET local-service)
  add_test(NAME e2e_reach_files COMMAND ${CMAKE_SOURCE_DIR}/scripts/reach/reach_files_e2e.sh ${MORVIA_OUT_DIR}
                                        ${CMAKE_BINARY_DIR}/shots ${CMAKE_SOURCE_DIR})
  morvia_e2e_test(e2e_reach_files 200)
  set_tests_properties(e2e_reach_files PROPERTIES LABELS reach)
endif()
# The user menu's rarer entries: a patrol administrator in the special room
# 18001 and the performance room 4003 opens the menus of members that
# test_service_stage's second members stage for him (a one-on-one video, a
# muted member, microphones, a stamp on him); the entries built-runs.txt
# gives to this run must be in its ledger (skipped without Xvfb).
if(TARGET morvia AND TARGET local-service AND TARGET test_service_stage)
  add_test(NAME e2e_reach_usermenu COMMAND ${CMAKE_SOURCE_DIR}/scripts/reach/reach_usermenu_e2e.sh ${MORVIA_OUT_DIR}
                                           ${CMAKE_BINARY_DIR}/shots ${CMAKE_SOURCE_DIR}
                                           $<TARGET_FILE:test_service_stage>)
  morvia_e2e_test(e2e_reach_usermenu 150)
  set_tests_properties(e2e_reach_usermenu PROPERTIES LABELS reach)
endif()
# The control walk: the real program clicks every visible, enabled control of
# the main frame with the lobby and then with room 2001 up; a control whose
# click reached no handler and opened nothing fails it, unless
# scripts/reach/walk-allow.txt gives its reason (skipped without Xvfb). The
# walk of every dialog those clicks open is longer: e2e_walk_dialogs, run
# with MORVIA_WALK_DIALOGS=1 (`ctest -L walk_dialogs`), without a window
# manager and with openbox; it is skipped without.
if(TARGET morvia AND TARGET local-service)
  add_test(NAME e2e_control_walk COMMAND ${CMAKE_SOURCE_DIR}/scripts/reach/control_walk_e2e.sh ${MORVIA_OUT_DIR}
                                         ${CMAKE_BINARY_DIR}/shots ${CMAKE_SOURCE_DIR})
  morvia_e2e_test(e2e_control_walk 300)
  set_tests_properties(e2e_control_walk PROPERTIES LABELS reach)
  add_test(NAME e2e_walk_dialogs COMMAND ${CMAKE_SOURCE_DIR}/scripts/reach/control_walk_e2e.sh ${MORVIA_OUT_DIR}
                                         ${CMAKE_BINARY_DIR}/shots ${CMAKE_SOURCE_DIR} dialogs)
  morvia_e2e_test(e2e_walk_dialogs 900)
  set_tests_properties(e2e_walk_dialogs PROPERTIES LABELS walk_dialogs)
  # The same with a window manager (openbox) on the display.
  add_test(NAME e2e_walk_dialogs_wm COMMAND ${CMAKE_SOURCE_DIR}/scripts/reach/control_walk_e2e.sh ${MORVIA_OUT_DIR}
                                            ${CMAKE_BINARY_DIR}/shots ${CMAKE_SOURCE_DIR} dialogs wm)
  morvia_e2e_test(e2e_walk_dialogs_wm 900)
  set_tests_properties(e2e_walk_dialogs_wm PROPERTIES LABELS walk_dialogs)
endif()
