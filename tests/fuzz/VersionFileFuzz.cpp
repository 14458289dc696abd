// The version file from the web and the update-check lines: any bytes are read without
// running off their end, and a value that was set reads back.
#include <cstdint>
#include <string>

#include "app/AppStartup.h"

using namespace orlavonix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string Text(reinterpret_cast<const char*>(Data), Size);
  std::string Current = NameValue(Text, "linux client");
  (void)VersionNoticeDue(Current, NameValue(Text, "KnownLastVersion"));
  // A value without line breaks survives being stored among whatever else the text holds.
  std::string Value = Current;
  for (char& C : Value)
    if (C == '\r' || C == '\n')
      C = ' ';
  std::string Stored = SetNameValue(Text, "KnownLastVersion", Value);
  if (NameValue(Stored, "KnownLastVersion") != Value)
    __builtin_trap();
  return 0;
}
