# The user's own volume for single players.
target_sources(orlavonix_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PlayerVolume.cpp)
