/*
 * A TRemoteProgram that tests fill and inspect. Public fields supply what each query returns, and
 * each action appends one text to Calls, so a test can compare the whole sequence. OwnFlags
 * prefers a private flags word once a mute toggle has set it. Before that, it falls back to the
 * own player's Flags in PlayerList, and then to 0. Toggles change only that word and never
 * PlayerList.
 */
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/Format.h"
#include "integration/CallbackSync.h"
#include "integration/RemoteControl.h"

namespace orlavonix::test {

// A program that records what the commands ask of it, one text per call.
class TFakeRemoteProgram : public TRemoteProgram {
public:
  bool IsConnected = true;
  bool CanDisconnect = true;
  std::vector<TRemoteChannel> ChannelList;
  std::vector<TRemotePlayer> PlayerList;
  // With no id, OwnFlags gives 0 until a toggle sets the flags word.
  std::optional<uint32_t> Me;
  // Looked up by exact key, so names here are case-sensitive.
  std::map<std::string, uint32_t> ChannelNames;
  std::vector<uint32_t> Speaking;
  TRemoteServerInfo Server;
  std::vector<std::string> Calls;
  bool MicMuted = false;
  bool Talk = false;

  // Returns the first match as a pointer into PlayerList, which stays usable only while the list
  // is unchanged.
  TRemotePlayer* Find(uint32_t Id) {
    for (auto& P : PlayerList)
      if (P.Id == Id)
        return &P;
    return nullptr;
  }

  // Records the kind and size. A record of exactly sizeof(TKindTextRecord) bytes is copied out and
  // its text is appended in quotes.
  void PostRecord(const void* Data, int32_t Size) override {
    TEventRecord R(Data, static_cast<size_t>(Size));
    std::string Call = Format("post %d size %d", R.Kind(), Size);
    if (Size == sizeof(TKindTextRecord)) {
      TKindTextRecord T;
      std::memcpy(&T, Data, sizeof T);
      Call += " \"" + T.GetText() + "\"";
    }
    Calls.push_back(Call);
  }
  void Quit() override { Calls.push_back("quit"); }
  bool DisconnectEnabled() override { return CanDisconnect; }
  // Changes only the flags word; there is no separate output state.
  void ToggleOutputMuted() override { Toggle(pfOutputMuted, "toggle output"); }
  void ToggleInputMuted() override {
    // Flipped as well as the flags word, so InputMuted and OwnFlags both report the toggle.
    MicMuted = !MicMuted;
    Toggle(pfInputMuted, "toggle input");
  }
  bool InputMuted() override { return MicMuted; }
  uint16_t OwnFlags() override {
    if (FlagsWord)
      return *FlagsWord;
    const TRemotePlayer* P = Me ? Find(*Me) : nullptr;
    return P ? P->Flags : 0;
  }
  bool TalkHeld() override { return Talk; }
  void SetTalkHeld(bool Held) override {
    Talk = Held;
    Calls.push_back(Held ? "talk on" : "talk off");
  }
  bool Connected() override { return IsConnected; }
  std::optional<uint32_t> ResolveChannelName(const std::string& Name) override {
    auto It = ChannelNames.find(Name);
    if (It == ChannelNames.end())
      return std::nullopt;
    return It->second;
  }
  std::vector<TRemoteChannel> Channels() override { return ChannelList; }
  std::vector<TRemotePlayer> Players() override { return PlayerList; }
  std::optional<uint32_t> OwnPlayerId() override { return Me; }
  TRemoteServerInfo ServerInfo() override { return Server; }
  std::vector<uint32_t> Speakers() override { return Speaking; }
  void SwitchChannel(uint32_t Id, const std::string& Password) override {
    Calls.push_back(Format("switch %u \"%s\"", Id, Password));
  }
  void SetOwnFlags(uint16_t Flags) override { Calls.push_back(Format("flags %d", Flags)); }
  void SetVoiceRequestReason(const std::string& Reason) override {
    Calls.push_back("reason \"" + Reason + "\"");
  }
  void GrantOperator(uint32_t Id, TGrantRevoke G) override {
    Calls.push_back(Format("operator %u %d", Id, static_cast<int>(G)));
  }
  void GrantVoice(uint32_t Id, TGrantRevoke G) override {
    Calls.push_back(Format("voice %u %d", Id, static_cast<int>(G)));
  }
  void KickFromServer(uint32_t Id, const std::string& Reason) override {
    Calls.push_back(Format("kick server %u \"%s\"", Id, Reason));
  }
  void KickFromChannel(uint32_t Id, const std::string& Reason) override {
    Calls.push_back(Format("kick channel %u \"%s\"", Id, Reason));
  }
  void SendChannelMessage(uint32_t Id, const std::string& Text) override {
    Calls.push_back(Format("text %u \"%s\"", Id, Text));
  }

private:
  // The toggles change the client's own flags word at once; the player list shows the change
  // only when the server has confirmed it, as with the real client.
  void Toggle(TPlayerFlag F, const char* Call) {
    Calls.push_back(Call);
    // XOR flips just this bit, so two toggles restore the word. Example: with player Flags 0, a
    // toggle gives Bit(F), and the next gives 0 again.
    FlagsWord = static_cast<uint16_t>(OwnFlags() ^ Bit(F));
  }
  // Empty until the first toggle; from then on it shadows the PlayerList flags.
  std::optional<uint16_t> FlagsWord;
};

} // namespace orlavonix::test
