# The sound world of the latency benchmark (bench/sound_latency.py).
find_package(PkgConfig REQUIRED)
pkg_check_modules(WORLD_PULSE REQUIRED IMPORTED_TARGET libpulse-simple libpulse)
add_executable(sound_world ${CMAKE_CURRENT_SOURCE_DIR}/SoundWorld.cpp)
target_link_libraries(sound_world PRIVATE PkgConfig::WORLD_PULSE Threads::Threads)
orlavonix_warnings(sound_world)
