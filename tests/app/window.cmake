# The main window's tests.
orlavonix_add_test(app_action_rules_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ActionRulesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ChatRulesTest.cpp
  DEPS orlavonix_app
  LABELS unit)
orlavonix_add_gui_test(app_main_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainWindowTest.cpp
  DEPS orlavonix_test_support
  LABELS integration
  TIMEOUT 180)
# Every menu action against the bundled server, through the real dialogs.
orlavonix_add_gui_test(app_window_action_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ActionTableTest.cpp
  DEPS orlavonix_test_support
  LABELS integration
  TIMEOUT 300)
# Sound problems in the window: a device that does not open, a sound server that goes.
orlavonix_add_gui_test(app_window_sound_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoundStatusTest.cpp
  DEPS orlavonix_audio orlavonix_test_support
  LABELS integration
  TIMEOUT 180
  SERIAL)
target_compile_definitions(app_window_sound_tests PRIVATE
  PULSE_SESSION_SCRIPT="${CMAKE_SOURCE_DIR}/tests/audio/pulse-session.sh")
