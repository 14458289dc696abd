# Server texts shown by the windows: escaping for the message log and the node labels.
orlavonix_add_fuzzer(message_text_fuzz
  SOURCES MessageTextFuzz.cpp ${CMAKE_SOURCE_DIR}/src/app/ClientRoutines.cpp
  DEPS orlavonix_client)

# Texts the settings dialogs take from the user; the rules are Qt-free sources.
orlavonix_add_fuzzer(settings_text_fuzz
  SOURCES SettingsTextFuzz.cpp ${CMAKE_SOURCE_DIR}/src/app/SettingsRules.cpp
          ${CMAKE_SOURCE_DIR}/src/app/ClientRoutines.cpp
  DEPS orlavonix_client)

# The desktop's colour scheme from the portal (D-Bus values) and the stored look section.
find_package(Qt6 REQUIRED COMPONENTS Gui DBus)
orlavonix_add_fuzzer(desktop_scheme_fuzz
  SOURCES DesktopSchemeFuzz.cpp ${CMAKE_SOURCE_DIR}/src/app/ColourScheme.cpp
          ${CMAKE_SOURCE_DIR}/src/app/LookOptions.cpp
  DEPS orlavonix_config Qt6::Gui Qt6::DBus)
