#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlavonix {

// Builds one JSON object on one line, in UTF-8. Texts are the client's own
// (Windows-1252, as on the wire) unless added as the system's (AddLocal).
class TJsonLine {
public:
  TJsonLine& Add(std::string_view Name, int64_t Value);
  TJsonLine& Add(std::string_view Name, std::string_view Text);
  TJsonLine& Add(std::string_view Name, const char* Text) {
    return Add(Name, std::string_view(Text));
  }
  // Sound device names and other texts in the system's own bytes.
  TJsonLine& AddLocal(std::string_view Name, std::string_view Text);
  TJsonLine& AddBool(std::string_view Name, bool Value);
  // A value that is already JSON (an array or object built elsewhere).
  TJsonLine& AddRaw(std::string_view Name, std::string_view Json);
  std::string Str() const { return FBody + "}"; }

  static std::string Quote(std::string_view Text);
  static std::string QuoteLocal(std::string_view Text);

private:
  static std::string QuoteUtf8(std::string_view Text);
  void Key(std::string_view Name);
  std::string FBody = "{";
};

} // namespace orlavonix
