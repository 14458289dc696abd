#pragma once

// The connect dialogs' edits and a connection record: the texts go between them through
// these alone (the record holds 8-bit texts, as the settings file and the wire do).

#include <cstdint>
#include <string>
#include <string_view>

#include <QString>

#include "config/ConnectInfo.h"

namespace orlavonix {

enum class TConnectField : uint8_t {
  Label,
  ServerAddress,
  Nickname,
  LoginName,
  Password,
  Channel,
  SubChannel,
  ChannelPassword,
};

QString ConnectFieldText(const TConnectInfo& Info, TConnectField Field);
// Cut to the field's length.
void SetConnectField(TConnectInfo& Info, TConnectField Field, std::string_view Text);
void SetConnectField(TConnectInfo& Info, TConnectField Field, const QString& Text);

// An address as a connection uses it: without the blanks a pasted text brings along.
std::string TrimmedAddress(std::string_view Address);

} // namespace orlavonix
