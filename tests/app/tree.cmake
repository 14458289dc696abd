# Channel tree, message log and information views.
orlavonix_add_test(app_tree_rules_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TreeRulesTest.cpp
  DEPS orlavonix_app
  LABELS unit)
orlavonix_add_gui_test(app_tree_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChannelTreeTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MessageLogTest.cpp)
orlavonix_add_gui_test(app_tree_client_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TreeClientViewTest.cpp
  DEPS orlavonix_test_support)
