# The user's own volume for single players, through the window against the test server.
orlavonix_add_gui_test(app_player_volume_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlayerVolumeWindowTest.cpp
  DEPS orlavonix_test_support
  LABELS integration
  TIMEOUT 180)
