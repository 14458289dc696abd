#include "app/AppStartup.h"

#include <vector>

#include "app/AppVersion.h"

namespace orlavonix {

namespace {
std::vector<std::string> SplitLines(std::string_view Text) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    std::string Line(Text.substr(Start, End == std::string_view::npos ? Text.npos : End - Start));
    if (!Line.empty() && Line.back() == '\r')
      Line.pop_back();
    Lines.push_back(std::move(Line));
    if (End == std::string_view::npos)
      break;
    Start = End + 1;
  }
  return Lines;
}
} // namespace

TLogKinds DebugLogKinds(int32_t Level) {
  switch (Level) {
  case 0:
    return 0;
  case 1:
    return LogSet({lkError});
  case 3:
    return LogSet({lkDebug, lkWarning, lkError});
  default:
    return LogSet({lkWarning, lkError});
  }
}

std::string NameValue(std::string_view Text, std::string_view Name) {
  for (const auto& Line : SplitLines(Text)) {
    size_t Eq = Line.find('=');
    if (Eq != std::string::npos && std::string_view(Line).substr(0, Eq) == Name)
      return Line.substr(Eq + 1);
  }
  return "";
}

std::string SetNameValue(std::string_view Text, std::string_view Name, std::string_view Value) {
  std::string Out;
  bool Found = false;
  for (const auto& Line : SplitLines(Text)) {
    size_t Eq = Line.find('=');
    if (!Found && Eq != std::string::npos && std::string_view(Line).substr(0, Eq) == Name) {
      Out += std::string(Name) + "=" + std::string(Value) + "\r\n";
      Found = true;
    } else if (!Line.empty()) {
      Out += Line + "\r\n";
    }
  }
  if (!Found)
    Out += std::string(Name) + "=" + std::string(Value) + "\r\n";
  return Out;
}

std::string OwnVersionText() {
  return std::to_string(ClientVersion[0]) + "." + std::to_string(ClientVersion[1]) + "." +
         std::to_string(ClientVersion[2]) + "." + std::to_string(ClientVersion[3]);
}

bool VersionNoticeDue(const std::string& Current, const std::string& KnownLast) {
  return !Current.empty() && Current != KnownLast && Current != OwnVersionText();
}

std::string VersionNoticeText(const std::string& Current) {
  return "Orlavonix has released new a client version " + Current +
         " .\nPlease visit our web site to download the latest version.";
}

} // namespace orlavonix
