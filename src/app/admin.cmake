# Administration and information dialogs. The headers are listed so that moc sees the forms.
target_sources(orlavonix_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AdminRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdminWidgets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdminDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CreateChannelForm.h ${CMAKE_CURRENT_LIST_DIR}/CreateChannelForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegisterForm.h ${CMAKE_CURRENT_LIST_DIR}/RegisterForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XSendMessageForm.h ${CMAKE_CURRENT_LIST_DIR}/XSendMessageForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShowConnectionInfoForm.h
  ${CMAKE_CURRENT_LIST_DIR}/ShowConnectionInfoForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShowServerInfoForm.h ${CMAKE_CURRENT_LIST_DIR}/ShowServerInfoForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShowLocalConnection.h ${CMAKE_CURRENT_LIST_DIR}/ShowLocalConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PermissionsForm.h ${CMAKE_CURRENT_LIST_DIR}/PermissionsForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ipBansForm.h ${CMAKE_CURRENT_LIST_DIR}/ipBansForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HelpAboutForm.h ${CMAKE_CURRENT_LIST_DIR}/HelpAboutForm.cpp)
