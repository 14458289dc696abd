/*
 * Builds a JSON object as text, one field at a time. FBody starts as "{", each Add appends a
 * separator, a quoted key and a value, and Str closes the object. Quote first converts wire text
 * to UTF-8, and QuoteLocal keeps valid UTF-8 as it is. Both then escape through QuoteUtf8.
 */
#include "cli/JsonLine.h"

#include <cstdio>

#include "base/WireText.h"

namespace orlavonix {

std::string TJsonLine::Quote(std::string_view Text) {
  return QuoteUtf8(Utf8FromWire(Text));
}

std::string TJsonLine::QuoteLocal(std::string_view Text) {
  // Not ours to reinterpret when it is valid; still readable when it is not.
  return QuoteUtf8(IsValidUtf8(Text) ? std::string(Text) : Utf8FromWire(Text));
}

std::string TJsonLine::QuoteUtf8(std::string_view Text) {
  std::string Out = "\"";
  for (char Ch : Text) {
    auto C = static_cast<uint8_t>(Ch);
    switch (C) {
    case '"':
      Out += "\\\"";
      break;
    case '\\':
      Out += "\\\\";
      break;
    case '\n':
      Out += "\\n";
      break;
    case '\r':
      Out += "\\r";
      break;
    case '\t':
      Out += "\\t";
      break;
    default:
      if (C < 0x20 || C == 0x7F) {
        char Buf[8];
        std::snprintf(Buf, sizeof Buf, "\\u%04x", C);
        Out += Buf;
      } else {
        Out += Ch;
      }
    }
  }
  return Out + "\"";
}

void TJsonLine::Key(std::string_view Name) {
  // A body longer than "{" already holds a field, so a comma must separate the next one.
  if (FBody.size() > 1)
    FBody += ',';
  FBody += Quote(Name);
  FBody += ':';
}

TJsonLine& TJsonLine::Add(std::string_view Name, int64_t Value) {
  Key(Name);
  FBody += std::to_string(Value);
  return *this;
}

TJsonLine& TJsonLine::Add(std::string_view Name, std::string_view Text) {
  Key(Name);
  FBody += Quote(Text);
  return *this;
}

TJsonLine& TJsonLine::AddLocal(std::string_view Name, std::string_view Text) {
  Key(Name);
  FBody += QuoteLocal(Text);
  return *this;
}

TJsonLine& TJsonLine::AddBool(std::string_view Name, bool Value) {
  Key(Name);
  FBody += Value ? "true" : "false";
  return *this;
}

// Json is appended unchecked; the caller must pass a complete JSON value.
TJsonLine& TJsonLine::AddRaw(std::string_view Name, std::string_view Json) {
  Key(Name);
  FBody += Json;
  return *this;
}

} // namespace orlavonix
