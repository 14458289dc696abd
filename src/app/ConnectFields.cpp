/*
 * Reads and writes a TConnectInfo field chosen by TConnectField through a table of getter and
 * setter member pointers, and converts between QString and the wire string form. It also trims
 * blanks from an address.
 */
#include "app/ConnectFields.h"

#include <iterator>

#include "keys/WireQt.h"

namespace orlavonix {

namespace {
struct TFieldAccess {
  std::string (TConnectInfo::*Get)() const;
  void (TConnectInfo::*Set)(std::string_view);
};
// In the order of TConnectField.
constexpr TFieldAccess Fields[] = {
    {&TConnectInfo::GetLabel, &TConnectInfo::SetLabel},
    {&TConnectInfo::GetServerAddress, &TConnectInfo::SetServerAddress},
    {&TConnectInfo::GetNickname, &TConnectInfo::SetNickname},
    {&TConnectInfo::GetLoginName, &TConnectInfo::SetLoginName},
    {&TConnectInfo::GetPassword, &TConnectInfo::SetPassword},
    {&TConnectInfo::GetChannel, &TConnectInfo::SetChannel},
    {&TConnectInfo::GetSubChannel, &TConnectInfo::SetSubChannel},
    {&TConnectInfo::GetChannelPassword, &TConnectInfo::SetChannelPassword},
};
// Catches a table whose length differs from the number of TConnectField values, but not entries
// that are in the wrong order.
static_assert(std::size(Fields) == static_cast<size_t>(TConnectField::ChannelPassword) + 1);

// Field indexes the table directly, so it must be one of the declared values.
const TFieldAccess& AccessOf(TConnectField Field) {
  return Fields[static_cast<size_t>(Field)];
}
} // namespace

QString ConnectFieldText(const TConnectInfo& Info, TConnectField Field) {
  return FromWire((Info.*AccessOf(Field).Get)());
}

void SetConnectField(TConnectInfo& Info, TConnectField Field, std::string_view Text) {
  (Info.*AccessOf(Field).Set)(Text);
}

void SetConnectField(TConnectInfo& Info, TConnectField Field, const QString& Text) {
  SetConnectField(Info, Field, std::string_view(ToWire(Text)));
}

// Strips space, tab, CR and LF from both ends only: " a b\t\n" gives "a b", and an empty or
// all-blank address gives an empty string.
std::string TrimmedAddress(std::string_view Address) {
  constexpr std::string_view Blanks = " \t\r\n";
  const size_t B = Address.find_first_not_of(Blanks);
  if (B == std::string_view::npos)
    return {};
  return std::string(Address.substr(B, Address.find_last_not_of(Blanks) - B + 1));
}

} // namespace orlavonix
