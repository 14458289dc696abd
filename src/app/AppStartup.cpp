/*
 * Holds the start-up rules that need no window: turning a stored debug level into log kinds,
 * reading and rewriting name=value text, deciding whether a published version deserves a notice,
 * and parsing the command-line words meant for a running copy. ForwardedCommands turns the
 * arguments into request strings or one error text. RunForwardedCommands then sends the requests
 * in order through AskRunningInstance, stops at the first failure, and returns the exit code.
 */
#include "app/AppStartup.h"

#include <vector>

#include "app/AppVersion.h"
#include "integration/SocketCom.h"

namespace orlavonix {

namespace {
// Splits on LF and drops one trailing CR per line, so CR LF and LF text read alike. Empty lines in
// the middle are kept as empty strings. A final line feed adds no empty last line, because the
// loop stops once Start reaches the size; e.g. "a\r\nb\n" gives "a" and "b".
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

// Rebuilds the whole text with CR LF endings. Only the first matching line is replaced, later
// duplicates are kept, and empty lines are dropped; e.g. "a=1\n\nb=2" with Name "b" and Value "3"
// gives "a=1\r\nb=3\r\n".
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

// An empty Current never gives a notice, even when KnownLast is empty too; the comparison is on
// the exact strings.
bool VersionNoticeDue(const std::string& Current, const std::string& KnownLast) {
  return !Current.empty() && Current != KnownLast && Current != OwnVersionText();
}

std::string VersionNoticeText(const std::string& Current) {
  return "Orlavonix has released new a client version " + Current +
         " .\nPlease visit our web site to download the latest version.";
}

namespace {
// Lowers ASCII letters only; every byte outside A..Z is kept as it is.
std::string LowerWord(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z')
      C = static_cast<char>(C - 'A' + 'a');
  return S;
}
} // namespace

// Each argument is tried against both options, and arguments matching neither are skipped.
// "--talk" followed by another argument takes that argument as its word and consumes it; "--talk="
// takes the rest of the same argument. Only the first wrong word's message is kept, and any error
// clears all requests, so nothing is sent. E.g. {"--talk", "ON", "--mute-mic=toggle"} gives "TALK
// ON" and "MUTE_MIC TOGGLE".
TForwardedCommands ForwardedCommands(const std::vector<std::string>& Args) {
  struct TOption {
    const char* Name;
    const char* Command;
    std::vector<const char*> Words;
  };
  static const TOption Options[] = {{"--talk", "TALK", {"on", "off", "toggle"}},
                                    {"--mute-mic", "MUTE_MIC", {"toggle"}}};
  TForwardedCommands R;
  for (size_t I = 0; I < Args.size(); ++I) {
    for (const auto& O : Options) {
      const std::string Name = O.Name;
      std::string Word;
      bool HasWord = false;
      if (Args[I] == Name) {
        // An option that is the last argument has no word, so Matched stays null and the error is
        // recorded.
        HasWord = I + 1 < Args.size();
        if (HasWord)
          Word = Args[++I];
      } else if (Args[I].rfind(Name + "=", 0) == 0) {
        HasWord = true;
        Word = Args[I].substr(Name.size() + 1);
      } else {
        continue;
      }
      R.Present = true;
      std::string Allowed;
      const char* Matched = nullptr;
      for (const char* W : O.Words) {
        Allowed += Allowed.empty() ? "" : ", ";
        Allowed += W;
        if (HasWord && LowerWord(Word) == W)
          Matched = W;
      }
      if (!Matched) {
        if (R.Error.empty()) {
          R.Error = Name + " takes one of: ";
          R.Error += Allowed;
        }
      } else {
        std::string Upper = Matched;
        // Upper-casing by offset is right only because Matched is always one of the lower-case
        // words of the table.
        for (char& C : Upper)
          C = static_cast<char>(C - 'a' + 'A');
        R.Requests.push_back(std::string(O.Command) + " " + Upper);
      }
      break;
    }
  }
  if (!R.Error.empty())
    R.Requests.clear();
  return R;
}

// Requests go one at a time. The first one not answered with "OK" ends the run with 1, and the
// requests after it are not sent. Each lookup's notes are printed before its outcome.
int RunForwardedCommands(const TForwardedCommands& Commands,
                         const std::vector<TSocketPlace>& Lookup, std::FILE* Out, std::FILE* Err) {
  if (!Commands.Error.empty()) {
    std::fprintf(Err, "orlavonix: %s\n", Commands.Error.c_str());
    return 2;
  }
  for (const auto& Request : Commands.Requests) {
    auto A = AskRunningInstance(Request, Lookup);
    for (const auto& Note : A.Notes)
      std::fprintf(Err, "orlavonix: %s\n", Note.c_str());
    switch (A.Outcome) {
    case TRequestOutcome::NotRunning:
      std::fprintf(Err, "Orlavonix is not running\n");
      return 1;
    case TRequestOutcome::NoReply:
      std::fprintf(Err, "orlavonix: the running copy did not answer \"%s\"\n", Request.c_str());
      return 1;
    case TRequestOutcome::Replied:
      break;
    }
    if (A.Reply.rfind("OK", 0) != 0) {
      // An older copy knows none of these commands and says so.
      std::fprintf(Err, "orlavonix: the running copy answered \"%s\" with %s\n", Request.c_str(),
                   A.Reply.c_str());
      return 1;
    }
    // The state printed is the reply's text after its first CR, lowered; a reply with no CR prints
    // "ok". E.g. "OK\roff" for "TALK TOGGLE" prints "talk: off".
    const auto Cr = A.Reply.find('\r');
    // Every command other than TALK is reported as the microphone, which covers the two commands
    // of the table.
    const std::string What = Request.substr(0, Request.find(' ')) == "TALK" ? "talk" : "microphone";
    std::fprintf(Out, "%s: %s\n", What.c_str(),
                 LowerWord(Cr == std::string::npos ? "ok" : A.Reply.substr(Cr + 1)).c_str());
  }
  std::fflush(Out);
  return 0;
}

} // namespace orlavonix
