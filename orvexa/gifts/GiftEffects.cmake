# The gift shows of a room: the effect manager and its window, the big-gift
# banner, the lucky strip, the gift history and its dialog, and the room
# feature that ties them to the room's notices.
set(GIFT_EFFECT_DIR ${CMAKE_CURRENT_LIST_DIR})

# The readers of the effect's outside files (the shape file and
# dynamic_config.xml), apart so that the fuzz targets and the content tool
# link them alone.
add_library(orvexa_gift_effects_data STATIC ${GIFT_EFFECT_DIR}/EffectShape.cpp ${GIFT_EFFECT_DIR}/EffectConfig.cpp)
set_target_properties(orvexa_gift_effects_data PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(orvexa_gift_effects_data PUBLIC ${GIFT_EFFECT_DIR})
target_link_libraries(orvexa_gift_effects_data PUBLIC morvia_core)

add_library(orvexa_gift_effects STATIC
  ${GIFT_EFFECT_DIR}/EffectManager.cpp ${GIFT_EFFECT_DIR}/EffectWnd.cpp ${GIFT_EFFECT_DIR}/BigGiftWnd.cpp
  ${GIFT_EFFECT_DIR}/LuckyRewardWnd.cpp ${GIFT_EFFECT_DIR}/GiftHistory.cpp ${GIFT_EFFECT_DIR}/GiftHistoryDlg.cpp
  ${GIFT_EFFECT_DIR}/RoomNotices.cpp)
set_target_properties(orvexa_gift_effects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(orvexa_gift_effects PUBLIC ${GIFT_EFFECT_DIR} ${GIFT_EFFECT_DIR}/..
                                               $<TARGET_PROPERTY:orvexa_objects,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(orvexa_gift_effects PUBLIC orvexa_gift_effects_data orvexa_room morvia_core skincontrl
                                                 Qt6::Widgets)

# Our own effect content, made at build time into the installation's room
# resources: the label card, each effect's background and shape file, and
# dynamic_config.xml.
# The tool is built apart from the client's libraries (a build tool has no
# sanitizer): the shape writer is compiled in.
add_executable(morvia_giftfx ${GIFT_EFFECT_DIR}/tools/effectcontent.cpp ${GIFT_EFFECT_DIR}/EffectShape.cpp)
target_include_directories(morvia_giftfx PRIVATE ${GIFT_EFFECT_DIR})
target_link_libraries(morvia_giftfx PRIVATE Qt6::Gui)
set_target_properties(morvia_giftfx PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
morvia_build_tool(morvia_giftfx)
set(GIFT_EFFECT_OUT ${MORVIA_OUT_DIR}/resources/ktvres/dynamic_effect)
set(GIFT_EFFECT_OUTPUTS ${GIFT_EFFECT_OUT}/dynamic_config.xml ${GIFT_EFFECT_OUT}/card.png)
foreach(index 520 666 777 888 999 1314 9999)
  list(APPEND GIFT_EFFECT_OUTPUTS ${GIFT_EFFECT_OUT}/${index}.png ${GIFT_EFFECT_OUT}/${index}.ds)
endforeach()
add_custom_command(OUTPUT ${GIFT_EFFECT_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:morvia_giftfx>
          ${GIFT_EFFECT_DIR}/tools/dynamic_config.xml ${GIFT_EFFECT_OUT}
  DEPENDS morvia_giftfx ${GIFT_EFFECT_DIR}/tools/dynamic_config.xml
  COMMENT "Making the gift effects' cards, backgrounds and shapes")
add_custom_target(morvia_gift_effect_content ALL DEPENDS ${GIFT_EFFECT_OUTPUTS})

if(MORVIA_WITH_TESTS)
  morvia_add_test(NAME test_gift_effects
    SOURCES ${GIFT_EFFECT_DIR}/tests/effect_data_test.cpp ${GIFT_EFFECT_DIR}/tests/effect_manager_test.cpp
            ${GIFT_EFFECT_DIR}/tests/gift_show_windows_test.cpp ${GIFT_EFFECT_DIR}/tests/gift_history_test.cpp
            ${GIFT_EFFECT_DIR}/tests/room_notices_test.cpp
    LIBS orvexa_gift_effects orvexa_gifts orvexa_objects orvexa_room morvia_core skincontrl Qt6::Widgets)
  if(TARGET test_gift_effects)
    add_dependencies(test_gift_effects morvia_gift_effect_content)
    target_compile_definitions(test_gift_effects PRIVATE MORVIA_SHOTS_DIR="${CMAKE_BINARY_DIR}/shots")
    target_include_directories(test_gift_effects PRIVATE ${CMAKE_SOURCE_DIR}/orvexa/wnd/tests ${CMAKE_SOURCE_DIR}/app/tests)
  endif()
endif()

# By hand: one effect frame at 950 x 650 against a bare painter drawing the
# same pictures.
morvia_add_bench(NAME bench_gift_effect SOURCES ${GIFT_EFFECT_DIR}/bench/bench_effect_frame.cpp
  LIBS orvexa_gift_effects orvexa_objects morvia_core skincontrl Qt6::Widgets)
