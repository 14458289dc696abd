# The main window and the program entry.
target_sources(orlavonix_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ActionRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppStartup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContextMenuKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainReactions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp)

add_executable(orlavonix ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(orlavonix PRIVATE orlavonix_app)
orlavonix_warnings(orlavonix)
set_target_properties(orlavonix PROPERTIES AUTOMOC ON)
# The default event sounds are found in "sounds/" beside the program; in the build tree
# that is a link to the sources' copy, and so is the manual.
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/data/sounds ${CMAKE_CURRENT_BINARY_DIR}/sounds SYMBOLIC)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/data/manual ${CMAKE_CURRENT_BINARY_DIR}/manual SYMBOLIC)
orlavonix_install_program(orlavonix)
