# Administration and information dialogs.
target_sources(orlavonix_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AdminRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdminWidgets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CreateChannelForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegisterForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XSendMessageForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShowConnectionInfoForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShowServerInfoForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShowLocalConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PermissionsForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ipBansForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HelpAboutForm.cpp)
