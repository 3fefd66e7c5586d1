# The room's gifts: the catalogue, sending, the notices with their queue,
# the broadcasts and awards, the gift panel and the gifts' room feature. A
# static library of the room module, so that tests reach it without loading
# the module.
set(ORVEXA_GIFTS_SOURCES)
foreach(name GiftBroadcast GiftCatalog GiftDialogs GiftDialogWnds GiftFeature GiftNotice GiftPanel GiftQueue GiftSend
        NobilityBar)
  list(APPEND ORVEXA_GIFTS_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${name}.h)
endforeach()
list(APPEND ORVEXA_GIFTS_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/GiftOutlets.h ${CMAKE_CURRENT_SOURCE_DIR}/GiftRoom.h
  ${CMAKE_CURRENT_SOURCE_DIR}/GiftTypes.h)
add_library(orvexa_gifts STATIC ${ORVEXA_GIFTS_SOURCES})
set_target_properties(orvexa_gifts PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(orvexa_gifts PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/.. ${CMAKE_CURRENT_SOURCE_DIR}
  $<TARGET_PROPERTY:orvexa_objects,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(orvexa_gifts PUBLIC orvexa_room morvia_core skincontrl Qt6::Widgets)

# Our own catalogue and the gift pictures, made at build time into the
# installation's room-resource folder.
add_executable(morvia_giftres tools/giftres.cpp)
target_link_libraries(morvia_giftres PRIVATE Qt6::Gui)
set_target_properties(morvia_giftres PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
morvia_build_tool(morvia_giftres)
set(GIFTRES_STAMP ${MORVIA_OUT_DIR}/resources/ktvres/gift/gift.xml)
add_custom_command(OUTPUT ${GIFTRES_STAMP} ${MORVIA_OUT_DIR}/resources/ktvres/gift/1001.png
         ${MORVIA_OUT_DIR}/resources/ktvres/gift/flash/6001.png ${MORVIA_OUT_DIR}/resources/ktvres/gift/6001.wav
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:morvia_giftres>
          ${CMAKE_CURRENT_SOURCE_DIR}/data/gift.xml ${MORVIA_OUT_DIR}/resources/ktvres
  DEPENDS morvia_giftres ${CMAKE_CURRENT_SOURCE_DIR}/data/gift.xml
  COMMENT "Making the gift catalogue and pictures")
add_custom_target(morvia_gift_resources ALL DEPENDS ${GIFTRES_STAMP})

if(MORVIA_WITH_TESTS)
  morvia_add_test(NAME test_gifts SOURCES tests/gift_logic_test.cpp
    LIBS orvexa_gifts orvexa_objects orvexa_room morvia_core Qt6::Widgets)
  if(TARGET test_gifts)
    target_include_directories(test_gifts PRIVATE ${CMAKE_SOURCE_DIR}/orvexa/wnd/tests ${CMAKE_SOURCE_DIR}/app/tests)
    add_dependencies(test_gifts morvia_gift_resources)
    target_compile_definitions(test_gifts PRIVATE GIFT_XML_PATH="${CMAKE_CURRENT_SOURCE_DIR}/data/gift.xml")
  endif()
  morvia_add_test(NAME test_gift_dialogs SOURCES tests/gift_dialogs_test.cpp
    LIBS orvexa_gifts orvexa_objects orvexa_room morvia_core Qt6::Widgets)
  if(TARGET test_gift_dialogs)
    target_include_directories(test_gift_dialogs PRIVATE ${CMAKE_SOURCE_DIR}/orvexa/wnd/tests ${CMAKE_SOURCE_DIR}/app/tests)
    add_dependencies(test_gift_dialogs morvia_gift_resources)
    target_compile_definitions(test_gift_dialogs PRIVATE MORVIA_SHOTS_DIR="${CMAKE_BINARY_DIR}/shots")
  endif()
endif()

# Run by hand (-DMORVIA_WITH_BENCH=ON): a gift storm of 100 notices a second
# into a room of 1,000 members.
morvia_add_bench(NAME bench_gift_storm SOURCES bench/bench_gift_storm.cpp
  LIBS orvexa_gifts orvexa_objects orvexa_room morvia_core Qt6::Widgets)
