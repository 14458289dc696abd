# The main window and the program entry.
target_sources(orlavonix_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ActionRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppStartup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChatLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChatRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContextMenuKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FocusStyle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GuardedApplication.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HelpLinks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainReactions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowToolbar.cpp)

# The Help menu's pages: empty keeps the bundled manual's.
set(ORLAVONIX_WEBSITE_URL "" CACHE STRING "Page of \"Visit our website\" (empty: the bundled manual)")
set(ORLAVONIX_FORUM_URL "" CACHE STRING "Page of \"Visit our forum\" (empty: the manual's help section)")
set(ORLAVONIX_FAQ_URL "" CACHE STRING "Page of \"Read online F.A.Q.\" (empty: the troubleshooting page)")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/HelpLinks.cpp PROPERTIES COMPILE_DEFINITIONS
  "ORLAVONIX_WEBSITE_URL=\"${ORLAVONIX_WEBSITE_URL}\";ORLAVONIX_FORUM_URL=\"${ORLAVONIX_FORUM_URL}\";ORLAVONIX_FAQ_URL=\"${ORLAVONIX_FAQ_URL}\"")

add_executable(orlavonix ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(orlavonix PRIVATE orlavonix_app)
orlavonix_warnings(orlavonix)
set_target_properties(orlavonix PROPERTIES AUTOMOC ON)
# The default event sounds are found in "sounds/" beside the program; in the build tree
# that is a link to the sources' copy, and so is the manual.
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/data/sounds ${CMAKE_CURRENT_BINARY_DIR}/sounds SYMBOLIC)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/data/manual ${CMAKE_CURRENT_BINARY_DIR}/manual SYMBOLIC)
orlavonix_install_program(orlavonix)
