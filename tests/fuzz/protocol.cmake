# The packet buffer's receive side and the client's command dispatcher.
orlavonix_add_fuzzer(packet_buffer_fuzz SOURCES PacketBufferFuzz.cpp DEPS orlavonix_protocol)
# The client runs its own event and send threads, which wake on real time and
# so reach code at their own pace: its exploration is the campaign's, and the
# CI stage only replays its corpus, where the verdict does not depend on timing.
orlavonix_add_fuzzer(client_dispatch_fuzz SOURCES ClientDispatchFuzz.cpp DEPS orlavonix_client
  RUNS 0)
target_include_directories(client_dispatch_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests)
