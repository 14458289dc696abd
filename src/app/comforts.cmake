# Desktop comforts: global-key fallback, tray icon, desktop notifications.
find_package(Qt6 REQUIRED COMPONENTS DBus TextToSpeech)
target_sources(orlavonix_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DBusReplies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColourScheme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesktopAppearance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesktopComforts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesktopLook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LookOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesktopNotify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DesktopPortal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortalShortcuts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SleepWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Speech.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrayIcon.cpp)
target_link_libraries(orlavonix_app PUBLIC Qt6::DBus Qt6::TextToSpeech)
