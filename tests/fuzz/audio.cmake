# Desktop sound device names from the command line and the settings.
orlavonix_add_fuzzer(desktop_device_fuzz SOURCES DesktopDeviceFuzz.cpp DEPS orlavonix_audio)
