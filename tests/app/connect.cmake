# Connect dialog, quick connect and reconnect; the web page runs against the local list
# service of tests/web.
orlavonix_add_gui_test(app_connect_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConnectFormTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ConnectWebTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuickReconnectTest.cpp
  TIMEOUT 120)
