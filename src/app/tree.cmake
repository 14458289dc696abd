# Channel tree, message log, information views and the tree pictures.
target_sources(orlavonix_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ChannelTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InfoView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RichTextView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TreeClientView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TreeIcons.cpp)
qt_add_resources(orlavonix_app tree_icons
  PREFIX /icons
  BASE ${CMAKE_CURRENT_LIST_DIR}/icons
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/icons/ban.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/channel.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/commander-silent.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/commander-talking.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/connect.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/create-channel.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/delete-channel.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/disconnect.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/info.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/input-muted.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/kick.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/locally-muted.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/message.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/output-muted.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/player-away.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/player-silent.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/player-talking.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/quit.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/server.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/switch-channel.svg)
