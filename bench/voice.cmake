orlavonix_add_bench(bench_voice SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/VoiceBench.cpp
  DEPS orlavonix_voice)
orlavonix_add_bench(bench_cleanvoice SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CleanVoiceBench.cpp
  DEPS orlavonix_voice)
orlavonix_add_bench(bench_player_volume SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PlayerVolumeBench.cpp
  DEPS orlavonix_voice)
