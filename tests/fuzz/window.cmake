# The version file of the update check, as the main window reads and stores it.
orlavonix_add_fuzzer(version_file_fuzz
  SOURCES VersionFileFuzz.cpp ${CMAKE_SOURCE_DIR}/src/app/AppStartup.cpp
  DEPS orlavonix_integration orlavonix_protocol)
# D-Bus messages of the desktop portal and logind as the window reads them, through a real
# peer connection: libdbus writes what the input chooses, Qt reads it.
find_package(Qt6 REQUIRED COMPONENTS DBus)
find_package(PkgConfig REQUIRED)
pkg_check_modules(DBUS1 REQUIRED IMPORTED_TARGET dbus-1)
find_package(Qt6 REQUIRED COMPONENTS Gui)
orlavonix_add_fuzzer(dbus_reply_fuzz
  SOURCES DBusReplyFuzz.cpp ${CMAKE_SOURCE_DIR}/src/app/DBusReplies.cpp
          ${CMAKE_SOURCE_DIR}/src/app/ColourScheme.cpp ${CMAKE_SOURCE_DIR}/src/app/LookOptions.cpp
  DEPS orlavonix_config Qt6::Gui Qt6::DBus PkgConfig::DBUS1)
