# Keyboard paths beside the pointer's: the channel chooser that moves a player.
target_sources(orlavonix_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ChooseChannelForm.cpp)
