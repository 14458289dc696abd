# The text rule between wire bytes and Unicode.
orlavonix_add_fuzzer(wire_text_fuzz SOURCES WireTextFuzz.cpp DEPS orlavonix_base)
