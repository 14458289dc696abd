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
