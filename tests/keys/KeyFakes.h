/*
 * Stands in for the connection and the main window so key bindings can be tested without a running
 * program. TFakeKeyClient answers queries from its public fields, and TFakeKeyProgram answers from
 * its toggle and slider fields. Both append one text line per command to the caller's TCallLog, so
 * a test can compare the whole call order at once. TScriptedInterceptor lets a test push key
 * states through the base interceptor, and TTestKeyPress installs it. Kb, Mouse, NoKey and
 * MakeCombo build bindings whose key names are "k<code>" and "m<code>".
 */
#pragma once
// Test doubles for the two edges of the key bindings that need a running
// program: the connection object's view and the main window's actions. Both
// write what they are asked to do into one shared log, in call order.

#include <cstring>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "base/Format.h"
#include "integration/CallbackInterface.h"
#include "keys/ClientKeyPressBase.h"

namespace orlavonix::test {

using TCallLog = std::vector<std::string>;

// "P3 C5": the targets of a whisper block in order.
inline std::string DescribeWhisperBlock(const std::vector<uint8_t>& Block) {
  // An empty block, meaning no whisper targets, prints as "-" so the log line always has a token
  // there.
  if (Block.empty())
    return "-";
  std::string S;
  TByteReader R(Block.data(), Block.size());
  // Layout read here: one count byte, then for each target a kind byte and a 32-bit id. Kind 1
  // prints as P, 0 as C, and anything else as ?.
  const uint8_t N = R.U8();
  for (uint8_t I = 0; I < N; ++I) {
    const uint8_t Kind = R.U8();
    const uint32_t Id = R.U32();
    if (!S.empty())
      S += ' ';
    S += (Kind == 1 ? "P" : Kind == 0 ? "C" : "?") + std::to_string(Id);
  }
  // Bytes left after the counted targets are flagged rather than ignored, so a block whose count
  // is wrong shows up in the log.
  if (!R.AtEnd())
    S += " +trailing";
  return S;
}

class TFakeKeyClient : public TKeyClient {
public:
  explicit TFakeKeyClient(TCallLog& Log) : FLog(Log) {}

  // Public fields let a test set what the bindings see; the defaults are a connected player with
  // id 100 in no channel (-1).
  bool Connected = true;
  uint32_t OwnId = 100;
  int32_t OwnChannel = -1;
  int32_t OwnParent = -1;
  int32_t LastWhispererId = -1;
  std::vector<TKeyChannel> Channels;
  std::vector<TKeyPlayer> Players;
  std::vector<uint8_t> LastBlock;
  bool LastWhispering = false;
  bool PushToTalk = false;

  bool IsConnected() const override { return Connected; }
  uint32_t OwnPlayerId() const override { return OwnId; }
  int32_t OwnChannelId() const override { return OwnChannel; }
  int32_t OwnChannelParentId() const override { return OwnParent; }
  int32_t LastWhisperer() const override { return LastWhispererId; }
  std::vector<TKeyChannel> ListChannels() const override { return Channels; }
  std::vector<TKeyPlayer> ListPlayers() const override { return Players; }

  void snd_SetPushToTalkPressed(bool Pressed) override {
    PushToTalk = Pressed;
    FLog.push_back(Pressed ? "ptt on" : "ptt off");
  }
  // The log line is built before Targets is moved into LastBlock; the other order would describe
  // an emptied vector.
  void snd_SetWhisper(std::vector<uint8_t> Targets, bool Whispering) override {
    FLog.push_back("whisper " + DescribeWhisperBlock(Targets) + (Whispering ? " on" : " off"));
    LastBlock = std::move(Targets);
    LastWhispering = Whispering;
  }
  void PlayerSwitchChannel(uint32_t ChannelId, const std::string& Password) override {
    FLog.push_back("switch " + std::to_string(ChannelId) + " '" + Password + "'");
  }

  // Puts the own player into a channel of the registry.
  void EnterChannel(uint32_t Id) {
    // OwnParent stays -1 when Id is not in Channels, so Channels must be filled before entering a
    // channel for a parent to be found.
    OwnChannel = static_cast<int32_t>(Id);
    OwnParent = -1;
    for (const auto& C : Channels)
      if (C.Id == Id)
        OwnParent = C.ParentId;
  }

private:
  TCallLog& FLog;
};

class TFakeKeyProgram : public TKeyProgram {
public:
  explicit TFakeKeyProgram(TCallLog& Log) : FLog(Log) {}

  // ToggleEnabled indexes this array by the numeric TToggleAction, so only values 0 to 4 are valid
  // here.
  bool Enabled[5] = {true, true, true, true, true};
  int Slider = 10;
  std::vector<std::string> Errors;

  bool ToggleEnabled(TToggleAction A) override { return Enabled[static_cast<int>(A)]; }
  void RunToggle(TToggleAction A) override {
    FLog.push_back("toggle " + std::to_string(static_cast<int>(A)));
  }
  int VolumeSliderPosition() override { return Slider; }
  void SetVolumeSliderPosition(int Position) override {
    Slider = Position;
    FLog.push_back("volume " + std::to_string(Position));
  }
  // Logs the record's leading 32-bit kind and its size. Only a record exactly the size of
  // TKindTextRecord also gets its text, read as a short string starting 4 bytes in. Data must hold
  // at least 4 bytes.
  void PostRecord(const void* Data, size_t Size) override {
    int32_t Kind = 0;
    std::memcpy(&Kind, Data, sizeof(Kind));
    std::string S = "post " + std::to_string(Kind) + " size " + std::to_string(Size);
    if (Size == sizeof(TKindTextRecord))
      S += " '" + GetShortString(static_cast<const uint8_t*>(Data) + 4, 255) + "'";
    FLog.push_back(S);
  }
  // Errors keeps the messages alone for direct comparison, while the shared log keeps them in
  // order with the other calls.
  void ShowError(const std::string& Message) override {
    Errors.push_back(Message);
    FLog.push_back("error " + Message);
  }

private:
  TCallLog& FLog;
};

// An interceptor driven by the test: reports go through the same state-table
// filter as the X11 one.
class TScriptedInterceptor : public TKeyInterceptorBase {
public:
  using TKeyInterceptorBase::TKeyInterceptorBase;
  // Names take the form "layout-<type>-<code>", so a test can tell a name produced by the
  // interceptor from the "k"/"m" names that Kb and Mouse give.
  std::string KeyName(uint8_t InputType, uint8_t KeyCode) override {
    return Format("layout-%d-%d", InputType, KeyCode);
  }
  // Any input type other than the keyboard is passed on as a mouse change.
  void Key(uint8_t InputType, uint8_t KeyCode, bool Pressed) {
    if (InputType == itKeyboard)
      KeyboardChange(KeyCode, Pressed);
    else
      MouseChange(KeyCode, Pressed);
  }
};

class TTestKeyPress : public TClientKeyPressBase {
public:
  using TClientKeyPressBase::TClientKeyPressBase;
  // The old interceptor is released first in every case. Kind 1 then installs the scripted one;
  // any other kind leaves none.
  void AssignInterceptor(int Kind) override {
    FInterceptor.reset();
    if (Kind == 1)
      FInterceptor = std::make_unique<TScriptedInterceptor>(*this);
  }
  // Only valid after AssignInterceptor(1); with no interceptor, or one of another type, the cast
  // yields an unusable reference.
  TScriptedInterceptor& Keys() { return static_cast<TScriptedInterceptor&>(*FInterceptor); }
};

inline TKeySpec Kb(uint8_t Code) {
  return TKeySpec::Make(itKeyboard, Code, "k" + std::to_string(Code));
}
inline TKeySpec Mouse(uint8_t Code) {
  return TKeySpec::Make(itMouse, Code, "m" + std::to_string(Code));
}
inline TKeySpec NoKey() {
  return TKeySpec::None();
}

inline std::unique_ptr<TKeyCombo> MakeCombo(TKeySpec K1, TKeySpec K2, TKeySpec K3, int32_t Action,
                                            std::string_view Params = {}) {
  // Returns an owned combo ready to hand to AddCombo.
  auto C = std::make_unique<TKeyCombo>();
  C->SetData(K1, K2, K3, Action, Params);
  return C;
}

} // namespace orlavonix::test
