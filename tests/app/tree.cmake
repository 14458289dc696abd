# Channel tree, message log and information views.
orlavonix_add_test(app_tree_rules_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TreeRulesTest.cpp
  DEPS orlavonix_app
  LABELS unit)
