/*
 * Runs the client as a console program. It sets up sound from the options and settings file,
 * connects to the server link, then serves one event loop until quitting. Client events and
 * remote-control records pass through the callback synchronizer and are printed as JSON lines;
 * standard input is read on its own thread, and each line is posted to the loop to run as a script
 * or remote command. The handlers run as loop tasks, and quitting disconnects first, ending the
 * loop on the idle event or after a grace period.
 */
#include "cli/ConsoleClient.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "audio/SoundBackends.h"
#include "audio/SoundDeviceChoice.h"
#include "base/WireText.h"
#include "cli/EventJson.h"
#include "cli/JsonLine.h"
#include "config/ConfigFile.h"
#include "config/ConfigSections.h"
#include "config/ServerLink.h"
#include "integration/CallbackInterface.h"
#include "protocol/ClientProtocolStrings.h"
#include "protocol/logdebug.h"

namespace orlavonix {

namespace {
constexpr uint8_t ConsoleClientOptions = coResend | coKeepAlive | coDoTransport | coClientDoesLogin;
// How long an orderly disconnect may take before the program ends anyway.
constexpr auto DisconnectGrace = std::chrono::seconds(5);

} // namespace

// FSync and FEvents both wake the loop by posting a task, so synchronized calls and events run as
// loop tasks rather than on the caller's thread. FSync must exist before it becomes TThread's
// dispatcher, and FEvents before the client is given its callback.
TConsoleClient::TConsoleClient(TCliOptions Options, std::FILE* Out, std::FILE* Err)
    : FOptions(std::move(Options)), FOut(Out), FErr(Err) {
  FSync = std::make_unique<TSyncCallRoad>([this] { FLoop.Post([this] { FSync->RunPending(); }); });
  TThread::SetSyncDispatcher(FSync->Dispatcher());
  FEvents = std::make_unique<TCallbackSynchronizer>(
      [this](std::unique_ptr<TEventRecord> R) { HandleEvent(std::move(R)); },
      [this] { FLoop.Post([this] { FEvents->DoIt(); }); });
  FClient = std::make_unique<TClient>(FEvents->Callback(), ConsoleClientOptions);
  TRemoteProgramHooks Hooks;
  Hooks.PostRecord = [this](const void* Data, int32_t Size) { FEvents->PostCopy(Data, Size); };
  // Finish after the reply of the current command has been printed.
  Hooks.Quit = [this] { FLoop.Post([this] { BeginQuit(); }); };
  FRemote = std::make_unique<TClientRemoteProgram>(*FClient, std::move(Hooks));
  SetRemoteProgram(FRemote.get());
}

// Remote commands are unhooked first, then the input thread is stopped and joined; it polls in 100
// ms steps, so it notices FStopInput soon.
TConsoleClient::~TConsoleClient() {
  SetRemoteProgram(nullptr);
  FRemote.reset();
  FStopInput = true;
  if (FInputThread.joinable())
    FInputThread.join();
  FSound.reset(); // the I/O thread stops before the client it feeds goes
  FClient.reset();
  FSync->Shutdown();
  TThread::SetSyncDispatcher(nullptr);
  // Tasks still queued refer to objects that are going away.
  FLoop.ProcessPending();
}

void TConsoleClient::Print(const std::string& Line) {
  std::fputs(Line.c_str(), FOut);
  std::fputc('\n', FOut);
  std::fflush(FOut);
}

std::string TConsoleClient::SetUpSound() {
  // Device kinds are 0 for OSS, 1 for a network port and 2 for desktop sound; -1 means no sound,
  // which None starts with and Auto keeps until it is resolved below.
  int32_t Kind = FOptions.Sound == TSoundChoice::Oss       ? 0
                 : FOptions.Sound == TSoundChoice::Network ? 1
                 : FOptions.Sound == TSoundChoice::Desktop ? 2
                                                           : -1;
  std::string Name = FOptions.SoundName;
  int32_t BufferSize = FOptions.BufferSize;
  TCleanVoiceSettings Clean;
  std::optional<TSoundDeviceChoice> Stored;
  if (!FOptions.ConfigFile.empty()) {
    TConfigFile Config(FOptions.ConfigFile);
    Clean = ReadCleanVoiceSettings(Config);
    try {
      if (auto B = ReadBandwidthSettings(Config))
        FClient->SetBandwidth(B->Upload, B->Download);
      if (auto V = ReadVolumeSettings(Config))
        FClient->snd_SetVolume(static_cast<float>(V->OutputVolume) / 10.0f);
      Stored = ReadSoundDeviceChoice(Config);
      // The command line's device wins over the file's.
      if (Stored && FOptions.Sound == TSoundChoice::None && !FOptions.SoundGiven) {
        Kind = Stored->Kind;
        Name = Stored->Name;
        BufferSize = Stored->BufferSize;
      }
    } catch (const std::exception& E) {
      return "settings file " + FOptions.ConfigFile + ": " + E.what();
    }
  }
  if (FOptions.Sound == TSoundChoice::Auto) {
    auto Probe = SystemSoundDeviceProbe();
    TSoundDeviceChoice C = ChooseSoundDevice(Stored, Probe);
    // Under auto, the buffer size follows the stored choice only when one exists; otherwise the
    // command line's size stays.
    if (Stored)
      BufferSize = C.BufferSize;
    Kind = C.Kind;
    Name = C.Name;
    // Nothing stored, no card and no server: a console client is still of
    // use without sound.
    if (!Stored && C.Kind == 0 && !Probe.OssOpens(C.Name)) {
      std::fprintf(FErr,
                   "orlavonix-cli: no sound device (%s cannot be opened and no sound "
                   "server answers); going on without sound\n",
                   C.Name.c_str());
      Kind = -1;
    }
  }
  // Talk mode is set before the no-sound return, so it takes effect even when no device is opened.
  if (FOptions.VoxLevel >= 0) {
    FClient->snd_SetPushToTalk(false);
    FClient->snd_SetVoxLevel(FOptions.VoxLevel);
  } else {
    FClient->snd_SetPushToTalk(true);
  }
  if (Kind < 0)
    return "";
  FSound = std::make_unique<TLinuxSound>(FClient.get(), nullptr, CreateSoundBackend);
  FSound->SetBufferSize(BufferSize);
  // A command-line choice for echo cancelling or noise suppression overrides the settings file,
  // whose values default to off.
  FSound->CleanVoice().SetEchoCancel(FOptions.EchoCancel.value_or(Clean.EchoCancel));
  FSound->CleanVoice().SetNoiseSuppression(
      FOptions.NoiseSuppression.value_or(Clean.NoiseSuppression));
  try {
    if (!FSound->OpenDevice(Kind, Name, false))
      return "cannot open the sound device " + Name;
  } catch (const std::exception& E) {
    return "sound device " + Name + ": " + E.what();
  }
  return "";
}

int TConsoleClient::Run(int InputFd) {
  // Sound is set up before connecting, so a device or settings error ends the program with status
  // 1 before any server is contacted.
  std::string SoundError = SetUpSound();
  if (!SoundError.empty()) {
    std::fprintf(FErr, "orlavonix-cli: %s\n", SoundError.c_str());
    return 1;
  }
  TConnectInfo Info{};
  ParseServerLink(FOptions.Link, Info, "orlavonix-cli");
  int32_t Result = ConnectTo(Info);
  if (Result != 0) {
    std::string Text = ErrorCodeText(Result);
    std::fprintf(FErr, "orlavonix-cli: cannot connect to %s: %s\n", Info.GetServerAddress().c_str(),
                 Text.empty() ? "error" : Text.c_str());
    return 1;
  }
  // The input thread starts only after the first connect succeeds.
  FInputThread = std::thread([this, InputFd] { ReadInput(InputFd); });
  while (!FDone) {
    // The loop runs in 200 ms slices, so the quit deadline is checked even when no task arrives;
    // passing it ends the program with status 0, like an orderly quit.
    FLoop.RunUntil([this] { return FDone; }, std::chrono::milliseconds(200));
    if (FQuitting && std::chrono::steady_clock::now() > FQuitDeadline)
      FDone = true;
  }
  return 0;
}

// Standard input is read on its own thread and handed over line by line, so
// that the loop keeps serving events while nothing is typed.
void TConsoleClient::ReadInput(int Fd) {
  std::string Pending;
  char Buf[4096];
  while (!FStopInput) {
    pollfd P{Fd, POLLIN, 0};
    int R = poll(&P, 1, 100);
    if (R < 0 && errno == EINTR)
      continue;
    if (R == 0)
      continue;
    // A poll error other than EINTR leaves N at -1, which ends input like end of file.
    ssize_t N = R > 0 ? read(Fd, Buf, sizeof Buf) : -1;
    if (N < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (N <= 0) {
      // At end of input an unfinished last line still runs, then quitting begins; both are posted,
      // so they run after the lines already queued.
      if (!Pending.empty())
        FLoop.Post([this, L = Pending] { HandleLine(L); });
      FLoop.Post([this] { HandleInputEnd(); });
      return;
    }
    Pending.append(Buf, static_cast<size_t>(N));
    size_t Eol;
    while ((Eol = Pending.find('\n')) != std::string::npos) {
      std::string Line = Pending.substr(0, Eol);
      if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
      Pending.erase(0, Eol + 1);
      // Each line is copied into its task because Pending keeps changing on this thread while the
      // loop runs the task later.
      FLoop.Post([this, Line] { HandleLine(Line); });
    }
  }
}

int32_t TConsoleClient::ConnectTo(const TConnectInfo& Info) {
  FInfo = Info;
  std::string Address = Info.GetServerAddress();
  int32_t Port;
  try {
    // A port that does not parse gives result -14 and a JSON line in the same form as a failed
    // connect, without calling the client.
    Port = PortOfAddress(Address);
  } catch (const EConvertError& E) {
    Print(TJsonLine().Add("connect", Address).Add("result", -14).Add("text", E.Message()).Str());
    return -14;
  }
  std::string ErrorText;
  int32_t Result = FClient->Connect(
      HostOfAddress(Address), static_cast<uint16_t>(Port), Info.GetNickname(), Info.GetLoginName(),
      Info.GetPassword(), Info.GetChannel(), Info.GetSubChannel(), Info.GetChannelPassword(),
      Info.Anonymous != 0, Info.AllowServerNickname != 0, 0, ErrorText);
  TJsonLine J;
  J.Add("connect", Address).Add("result", Result);
  if (Result != 0)
    J.Add("text", ErrorCodeText(Result)).Add("serverText", ErrorText);
  Print(J.Str());
  return Result;
}

void TConsoleClient::ConnectToAddress(const std::string& Text) {
  TConnectInfo Info = FInfo;
  // The new target starts from the current connection's details, so a plain host[:port] keeps the
  // nickname, password and channel of the last connect.
  if (!ParseServerLink(Text, Info, FInfo.GetNickname()))
    Info.SetServerAddress(Text); // a plain host[:port]
  ConnectTo(Info);
}

void TConsoleClient::HandleEvent(std::unique_ptr<TEventRecord> Record) {
  int32_t Kind = Record->Kind();
  // Remote connect and disconnect requests are acted on here and never printed as events.
  if (Kind == cb_RemoteDisconnect) {
    if (FRemote->DisconnectEnabled())
      FClient->Disconnect();
    return;
  }
  if (Kind == cb_RemoteConnect) {
    // A record shorter than TKindTextRecord is dropped before the copy, so memcpy never reads past
    // the record.
    if (Record->Size() < sizeof(TKindTextRecord))
      return;
    TKindTextRecord R;
    std::memcpy(&R, Record->Data(), sizeof R);
    if (FClient->State() == csIdle)
      ConnectToAddress(R.GetText());
    else {
      FPendingConnect = R.GetText(); // once the disconnection is complete
      FClient->Disconnect();
    }
    return;
  }
  Print(ClientEventToJson(Record->Data(), Record->Size()));
  // The idle event either ends a pending quit or starts a connect that waited for the previous
  // disconnection; quitting wins when both are pending.
  if (Kind == cb_Idle) {
    if (FQuitting)
      FDone = true;
    else if (!FPendingConnect.empty()) {
      std::string Address = std::move(FPendingConnect);
      FPendingConnect.clear();
      ConnectToAddress(Address);
    }
  }
}

void TConsoleClient::HandleLine(const std::string& Input) {
  if (Input.empty())
    return;
  // Typed in UTF-8; the commands work on the client's own texts.
  const std::string Line = WireFromUtf8(Input);
  std::string Reply;
  if (!ScriptCommand(Line, Reply))
    Reply = ExecuteRemoteCommand(FRemote.get(), Line);
  Print(TJsonLine().Add("command", Line).Add("reply", Reply).Str());
}

void TConsoleClient::HandleInputEnd() {
  BeginQuit();
}

void TConsoleClient::BeginQuit() {
  if (FQuitting)
    return;
  FQuitting = true;
  // When the client is already idle there is nothing to close, and the loop ends at once. Because
  // FQuitting is set first, later calls from input end or the Quit hook have no further effect.
  if (FClient->State() == csIdle) {
    FDone = true;
    return;
  }
  // Disconnect raises the closing kinds and the loop ends on kind 50; a
  // client that never reports idle must not keep the program alive.
  FQuitDeadline = std::chrono::steady_clock::now() + DisconnectGrace;
  FClient->Disconnect();
}

std::vector<uint8_t> TConsoleClient::WhisperTargets(const std::string& Text, std::string& Error) {
  // The block is a count byte followed by one 5-byte entry per target: the kind (1 player, 0
  // channel), then the id in little-endian order. "PLAYER bob;CHANNEL Lobby" gives 2, then 1 and
  // bob's id, then 0 and the channel's id: 11 bytes.
  std::vector<uint8_t> Block{0};
  size_t Start = 0;
  // Items are split at ';', and each item at its first space. The <= test makes an empty text or a
  // trailing ';' produce an empty item, which fails as an unknown kind.
  while (Start <= Text.size()) {
    size_t End = Text.find(';', Start);
    std::string Item =
        Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
    Start = End == std::string::npos ? Text.size() + 1 : End + 1;
    size_t Space = Item.find(' ');
    std::string What = Item.substr(0, Space),
                Name = Space == std::string::npos ? "" : Item.substr(Space + 1);
    std::optional<uint32_t> Id;
    uint8_t TargetKind;
    if (What == "PLAYER") {
      TargetKind = 1;
      // Every player is checked, so when two share a nickname the last one listed is chosen.
      for (const auto& P : FRemote->Players())
        if (P.Nickname == Name)
          Id = P.Id;
    } else if (What == "CHANNEL") {
      TargetKind = 0;
      Id = FRemote->ResolveChannelName(Name);
    } else {
      Error = "ERROR -7 PARAM IS NOT VALID";
      return {};
    }
    if (!Id) {
      Error = What == "PLAYER" ? "ERROR -40 PLAYER NOT FOUND" : "ERROR -20 CHANNEL NOT FOUND";
      return {};
    }
    // The count byte holds at most 255, so any targets past that are dropped without an error.
    if (Block[0] == 255)
      break;
    Block[0]++;
    Block.push_back(TargetKind);
    for (int I = 0; I < 4; ++I)
      Block.push_back(static_cast<uint8_t>(*Id >> (8 * I)));
  }
  return Block;
}

// The console's own words for scripts: push-to-talk and whispering.
bool TConsoleClient::ScriptCommand(const std::string& Line, std::string& Reply) {
  if (Line == "TALK ON" || Line == "TALK OFF") {
    FClient->snd_SetPushToTalkPressed(Line == "TALK ON");
    Reply = "OK";
    return true;
  }
  // WHISPER OFF is matched before the WHISPER prefix; otherwise it would be read as a target list
  // and fail as an unknown kind.
  if (Line == "WHISPER OFF") {
    FClient->snd_SetWhisper({}, false);
    Reply = "OK";
    return true;
  }
  if (Line.rfind("WHISPER ", 0) == 0) {
    if (!FRemote->Connected()) {
      Reply = "ERROR -1 NOT CONNECTED";
      return true;
    }
    std::string Error;
    auto Block = WhisperTargets(Line.substr(8), Error);
    if (Block.empty()) {
      Reply = Error;
      return true;
    }
    FClient->snd_SetWhisper(std::move(Block), true);
    Reply = "OK";
    return true;
  }
  return false;
}

} // namespace orlavonix
