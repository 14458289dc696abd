# The main window's tests.
orlavonix_add_test(app_action_rules_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ActionRulesTest.cpp
  DEPS orlavonix_app
  LABELS unit)
