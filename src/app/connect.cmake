# Choosing a server: connect dialog with bookmarks and the public list, quick connect,
# reconnect.
target_sources(orlavonix_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ConnectDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConnectFields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConnectForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuickConnectForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReconnectForm.cpp)
target_link_libraries(orlavonix_app PUBLIC orlavonix_web_ui)
