# Desktop comforts: global-key fallback, tray icon, desktop notifications.
target_sources(orlavonix_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DesktopComforts.cpp)
