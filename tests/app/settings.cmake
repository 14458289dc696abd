# The settings dialogs: their rules as tables, the dialogs offscreen.
orlavonix_add_test(app_settings_rules_tests
  SOURCES SettingsRulesTest.cpp
  DEPS orlavonix_app
  LABELS unit)
orlavonix_add_gui_test(app_settings_tests
  SOURCES SettingsFormTest.cpp SoundSettingsFormTest.cpp SettingsWiringTest.cpp
  DEPS orlavonix_audio orlavonix_test_support
  TIMEOUT 180
  SERIAL)
# The first-start setup: its rules as tables, the dialog inside the main window offscreen.
orlavonix_add_test(app_first_start_rules_tests
  SOURCES FirstStartRulesTest.cpp
  DEPS orlavonix_app
  LABELS unit)
orlavonix_add_gui_test(app_first_start_tests
  SOURCES FirstStartTest.cpp
  DEPS orlavonix_audio
  TIMEOUT 180
  SERIAL)
# The desktop sound lists following a private sound server while the dialog is open.
orlavonix_add_gui_test(app_settings_devices_tests
  SOURCES SettingsDevicesTest.cpp
  DEPS orlavonix_audio orlavonix_test_support
  LABELS integration
  TIMEOUT 180
  SERIAL)
target_compile_definitions(app_settings_devices_tests PRIVATE
  PULSE_SESSION_SCRIPT="${CMAKE_SOURCE_DIR}/tests/audio/pulse-session.sh")
