# The media of a real room window (the module's entry with the room window,
# the glue and the media part) against the local service and its relay, and
# the end-to-end run of the real program that keeps build/shots/video.png.
# Included from orvexa/media at the end of orvexa/, once the glue exists (a
# deferred call, so paths are spelled out from the top).
morvia_add_test(NAME test_room_media
  SOURCES ${CMAKE_SOURCE_DIR}/orvexa/media/tests_glue/RoomWindowMediaTest.cpp ${CMAKE_SOURCE_DIR}/orvexa/RoomModule.cpp
  LIBS orvexa_objects orvexa_glue orvexa_media morvia_core qncom morvia_records qnmedia Qt6::Widgets Boost::headers
  LABELS service TIMEOUT 120)
if(TARGET test_room_media)
  target_compile_definitions(test_room_media PRIVATE ORVEXA_WITH_GLUE=1
                             LOCAL_SERVICE_PATH="$<TARGET_FILE:local-service>")
  target_include_directories(test_room_media PRIVATE ${CMAKE_SOURCE_DIR}/service/tests ${CMAKE_SOURCE_DIR}/app/tests
                             ${CMAKE_SOURCE_DIR}/orvexa/wnd/tests ${CMAKE_SOURCE_DIR}/orvexa/media/tests
                             ${CMAKE_SOURCE_DIR}/orvexa/media/tests/service ${CMAKE_SOURCE_DIR}/qncom/media)
  add_dependencies(test_room_media local-service)

  # The real program under a virtual display in room 2001 while a member
  # publishes the test pattern (skipped without Xvfb).
  add_test(NAME e2e_video COMMAND ${CMAKE_SOURCE_DIR}/orvexa/media/tests_e2e/video_e2e.sh
    ${MORVIA_OUT_DIR} ${CMAKE_BINARY_DIR}/shots ${CMAKE_SOURCE_DIR} $<TARGET_FILE:test_room_media>)
  morvia_e2e_test(e2e_video 180)
  # A member without the right to a public microphone chooses 排麦: the
  # queue is refused and the room says so (build/shots/micqueue-refused.png).
  add_test(NAME e2e_mic_queue_refused COMMAND ${CMAKE_SOURCE_DIR}/orvexa/media/tests_e2e/micqueue_e2e.sh
    ${MORVIA_OUT_DIR} ${CMAKE_BINARY_DIR}/shots ${CMAKE_SOURCE_DIR})
  morvia_e2e_test(e2e_mic_queue_refused 150)
  # A member entering a performance room during a performance, and an open
  # private microphone watched in a floating slot, with the sound measured
  # on the client's own sound server (skipped without Xvfb or pulseaudio).
  add_test(NAME e2e_media_late COMMAND ${CMAKE_SOURCE_DIR}/orvexa/media/tests_e2e/media_late_e2e.sh
    ${MORVIA_OUT_DIR} ${CMAKE_BINARY_DIR}/shots ${CMAKE_SOURCE_DIR} $<TARGET_FILE:test_room_media>)
  morvia_e2e_test(e2e_media_late 90)
endif()

if(TARGET test_room_media)
  # The real program asked for a one-on-one video by another member, who sees
  # its camera (skipped without Xvfb).
  add_test(NAME e2e_vchat COMMAND ${CMAKE_SOURCE_DIR}/orvexa/media/tests_e2e/vchat_e2e.sh
    ${MORVIA_OUT_DIR} ${CMAKE_BINARY_DIR}/shots ${CMAKE_SOURCE_DIR} $<TARGET_FILE:test_room_media>)
  morvia_e2e_test(e2e_vchat 180)
  # The same account signs in from a second client while the first is in a
  # room with a video shown: the room closes with its video's logo while the
  # notice is up (build/shots/elsewhere[-wm].png). Without a window manager
  # and with openbox.
  add_test(NAME e2e_signed_in_elsewhere COMMAND ${CMAKE_SOURCE_DIR}/orvexa/media/tests_e2e/elsewhere_e2e.sh
    ${MORVIA_OUT_DIR} ${CMAKE_BINARY_DIR}/shots ${CMAKE_SOURCE_DIR} $<TARGET_FILE:test_room_media>)
  morvia_e2e_test(e2e_signed_in_elsewhere 200 CLIENTS 2)
  add_test(NAME e2e_signed_in_elsewhere_wm COMMAND ${CMAKE_SOURCE_DIR}/orvexa/media/tests_e2e/elsewhere_e2e.sh
    ${MORVIA_OUT_DIR} ${CMAKE_BINARY_DIR}/shots ${CMAKE_SOURCE_DIR} $<TARGET_FILE:test_room_media> wm)
  morvia_e2e_test(e2e_signed_in_elsewhere_wm 200 CLIENTS 2)
endif()
