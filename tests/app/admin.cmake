# Administration and information dialogs.
orlavonix_add_test(app_admin_rules_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AdminRulesTest.cpp
  DEPS orlavonix_app orlavonix_test_support
  LABELS unit)
orlavonix_add_gui_test(app_admin_dialog_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AdminDialogsTest.cpp
  DEPS orlavonix_test_support)
orlavonix_add_gui_test(app_admin_server_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AdminServerTest.cpp
  DEPS orlavonix_test_support
  LABELS integration
  TIMEOUT 120)
orlavonix_add_gui_test(app_admin_wiring_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AdminWiringTest.cpp
  DEPS orlavonix_test_support)
