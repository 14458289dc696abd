# The main window's tests.
orlavonix_add_test(app_action_rules_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ActionRulesTest.cpp
  DEPS orlavonix_app
  LABELS unit)
orlavonix_add_gui_test(app_main_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainWindowTest.cpp
  DEPS orlavonix_test_support
  LABELS integration
  TIMEOUT 180)
