// Arbitrary bytes as the records the administration windows read from the server (ban list,
// connection and server information) and as a typed ban address: nothing is read past the input,
// every ban entry holds texts without a zero, and an accepted address has four parts.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/AdminRules.h"

using namespace orlavonix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // A copy of exactly Size bytes, so that a read past the record is seen by the sanitizer.
  std::unique_ptr<uint8_t[]> Record(new uint8_t[Size ? Size : 1]);
  if (Size)
    std::memcpy(Record.get(), Data, Size);
  for (const TBanEntry& E : BanListEntries(Record.get(), Size)) {
    if (E.Address.find('\0') != std::string::npos || E.Text.find('\0') != std::string::npos)
      __builtin_trap();
    if (BanLineAddress(BanLine(E)) != E.Address.substr(0, E.Address.find(',')))
      __builtin_trap();
  }

  TcbConnectionInfo C{};
  if (Size)
    std::memcpy(&C, Data, std::min(Size, sizeof C));
  for (bool Admin : {false, true})
    if (ConnectionInfoLines(C, Admin).size() != 16)
      __builtin_trap();
  TcbServerInfo S{};
  if (Size)
    std::memcpy(&S, Data, std::min(Size, sizeof S));
  if (ServerInfoLines(S, ServerInfoUptime(S)).size() != 12)
    __builtin_trap();

  std::string Address;
  const std::string Text(Size ? reinterpret_cast<const char*>(Data) : "", Size);
  if (ValidBanAddress(Text, Address) && std::count(Address.begin(), Address.end(), '.') != 3)
    __builtin_trap();
  return 0;
}
