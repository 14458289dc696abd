# Desktop comforts: the switches for a running copy, tray and notifications.
orlavonix_add_test(app_comforts_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ForwardedCommandsTest.cpp
  DEPS orlavonix_app
  LABELS unit)
