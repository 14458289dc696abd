# Desktop comforts: the switches for a running copy, tray and notifications.
orlavonix_add_test(app_comforts_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ForwardedCommandsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ComfortRulesTest.cpp
  DEPS orlavonix_app
  LABELS unit)

# The tray on a real X server: the test starts Xvfb and this tray host itself.
find_package(X11 REQUIRED)
add_executable(tray_host ${CMAKE_CURRENT_LIST_DIR}/TrayHost.cpp)
target_link_libraries(tray_host PRIVATE X11::X11)
orlavonix_warnings(tray_host)
orlavonix_add_test(app_tray_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TrayTest.cpp
  DEPS orlavonix_app Qt6::Test
  LABELS gui
  TIMEOUT 120)
set_target_properties(app_tray_tests PROPERTIES AUTOMOC ON)
target_compile_definitions(app_tray_tests PRIVATE ORLAVONIX_TRAY_HOST="$<TARGET_FILE:tray_host>")
add_dependencies(app_tray_tests tray_host)

# Notifications against a fake notification service on a bus the test starts itself.
find_package(Qt6 REQUIRED COMPONENTS DBus)
orlavonix_add_test(app_notify_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopNotifyTest.cpp
  DEPS orlavonix_app Qt6::Test Qt6::DBus
  LABELS gui
  ENV QT_QPA_PLATFORM=offscreen
  TIMEOUT 120)
set_target_properties(app_notify_tests PROPERTIES AUTOMOC ON)

# Global shortcuts through a stand-in portal (python3-dbus) on a bus the test starts itself.
orlavonix_add_test(app_portal_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PortalShortcutsTest.cpp
  DEPS orlavonix_app Qt6::Test Qt6::DBus
  LABELS gui
  ENV QT_QPA_PLATFORM=offscreen
  TIMEOUT 120)
target_compile_definitions(app_portal_tests
  PRIVATE ORLAVONIX_STAND_IN_PORTAL="${CMAKE_CURRENT_LIST_DIR}/stand_in_portal.py")
# Sleep and resume against a stand-in logind on a private bus that plays the system bus.
orlavonix_add_test(app_sleep_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SleepWatchTest.cpp
  DEPS orlavonix_app Qt6::Test orlavonix_test_support Qt6::DBus
  LABELS gui integration
  ENV QT_QPA_PLATFORM=offscreen
  TIMEOUT 180)
set_target_properties(app_sleep_tests PROPERTIES AUTOMOC ON)
target_compile_definitions(app_sleep_tests PRIVATE
  FAKE_LOGIND="${CMAKE_CURRENT_LIST_DIR}/fake_logind.py")

# The dark look from the desktop's colour scheme through the stand-in portal, and speech through
# a stand-in engine, on a bus the test starts itself.
orlavonix_add_test(app_look_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopLookTest.cpp
  DEPS orlavonix_app Qt6::Test orlavonix_test_support Qt6::DBus
  LABELS gui integration
  ENV QT_QPA_PLATFORM=offscreen
  TIMEOUT 180)
target_compile_definitions(app_look_tests
  PRIVATE ORLAVONIX_STAND_IN_PORTAL="${CMAKE_CURRENT_LIST_DIR}/stand_in_portal.py")
