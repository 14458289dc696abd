# The main window and the program entry.
target_sources(orlavonix_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ActionRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormDialogs.cpp)
