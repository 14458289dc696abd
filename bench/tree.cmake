# The channel tree and message log at login scale.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
orlavonix_add_bench(bench_tree SOURCES TreeBench.cpp DEPS orlavonix_app Qt6::Widgets)
