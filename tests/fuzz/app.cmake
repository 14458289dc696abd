# Server texts shown by the windows: escaping for the message log and the node labels.
orlavonix_add_fuzzer(message_text_fuzz
  SOURCES MessageTextFuzz.cpp ${CMAKE_SOURCE_DIR}/src/app/ClientRoutines.cpp
  DEPS orlavonix_client)
