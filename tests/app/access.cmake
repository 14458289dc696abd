# Keyboard paths and screen-reader texts of the window and its dialogs.
find_package(Qt6 REQUIRED COMPONENTS Gui)
orlavonix_add_gui_test(app_access_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AccessibilityTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AccessibilityWindowTest.cpp
  DEPS orlavonix_test_support Qt6::GuiPrivate
  LABELS integration
  TIMEOUT 180)
