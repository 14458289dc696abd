# The version file of the update check, as the main window reads and stores it.
orlavonix_add_fuzzer(version_file_fuzz
  SOURCES VersionFileFuzz.cpp ${CMAKE_SOURCE_DIR}/src/app/AppStartup.cpp
  DEPS orlavonix_integration orlavonix_protocol)
