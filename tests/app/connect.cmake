# Connect dialog, quick connect and reconnect; the web page runs against the local list
# service of tests/web.
orlavonix_add_gui_test(app_connect_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConnectFormTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ConnectWebTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuickReconnectTest.cpp
  TIMEOUT 120)
orlavonix_add_gui_test(app_connect_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConnectMainTest.cpp
  DEPS orlavonix_test_support
  LABELS integration
  TIMEOUT 180)
