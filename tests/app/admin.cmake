# Administration and information dialogs.
orlavonix_add_test(app_admin_rules_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AdminRulesTest.cpp
  DEPS orlavonix_app orlavonix_test_support
  LABELS unit)
