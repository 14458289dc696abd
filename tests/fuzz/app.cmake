# Texts the settings dialogs take from the user; the rules are Qt-free sources.
orlavonix_add_fuzzer(settings_text_fuzz
  SOURCES SettingsTextFuzz.cpp ${CMAKE_SOURCE_DIR}/src/app/SettingsRules.cpp
          ${CMAKE_SOURCE_DIR}/src/app/ClientRoutines.cpp
  DEPS orlavonix_client)
