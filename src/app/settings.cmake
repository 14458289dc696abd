# The options dialog and the sound settings dialog, with their rules as plain functions.
target_sources(orlavonix_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SettingsRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsForm.cpp)
target_sources(orlavonix_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SoundSettingsForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsDialogs.cpp)
target_link_libraries(orlavonix_app PUBLIC orlavonix_keys_ui)
# The first-start setup: its rules as plain functions, the dialog with its level meter.
target_sources(orlavonix_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FirstStartRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FirstStartForm.cpp)
