# What the administration windows read from the server, and the typed ban address. The rules
# are compiled in directly so that the fuzzer needs no toolkit.
orlavonix_add_fuzzer(admin_records_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AdminRecordsFuzz.cpp
          ${CMAKE_SOURCE_DIR}/src/app/AdminRules.cpp ${CMAKE_SOURCE_DIR}/src/app/ClientRoutines.cpp
  DEPS orlavonix_client)
