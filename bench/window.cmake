# The window: login at scale (in-process, with a stall timer); start-up, memory and idle CPU
# of the real program under Xvfb are measured by window_bench.py.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
orlavonix_add_bench(bench_window_login SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/WindowLoginBench.cpp
  DEPS orlavonix_app orlavonix_test_support)
target_include_directories(bench_window_login PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set_target_properties(bench_window_login PROPERTIES AUTOMOC ON)
# The bare window measured beside the real one by window_bench.py.
add_executable(bench_bare_window ${CMAKE_CURRENT_SOURCE_DIR}/BareWindow.cpp)
target_link_libraries(bench_bare_window PRIVATE Qt6::Widgets)
orlavonix_warnings(bench_bare_window)
