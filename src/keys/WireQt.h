#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "base/WireText.h"

namespace orlavonix {

// The dialogs' side of the one text rule (header only, for the Qt libraries of
// keys/, web/ and app/): protocol and stored texts are
// Windows-1252 bytes, widgets hold Unicode.
inline QString FromWire(std::string_view Text) {
  return QString::fromStdU16String(Utf16FromWire(Text));
}

inline std::string ToWire(const QString& Text, size_t Limit = NoWireLimit) {
  return WireFromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(Text.utf16()), size_t(Text.size())),
      Limit);
}

} // namespace orlavonix
