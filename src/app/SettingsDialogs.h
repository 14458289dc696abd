#pragma once

// The settings and key binding dialogs as the main window opens them: created once, at the
// start, from the window's long-lived objects.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/FormDialogs.h"

namespace orlavonix {

class TSettingsProgram;
class TfrmChooseKey;
class TfrmKeybindings;
class TfrmMakeKeyCombo;
class TfrmSettings;
class TfrmSoundSettings;

class TSettingsDialogs {
public:
  // Every object of Context that the dialogs use must be set.
  TSettingsDialogs(const TDialogContext& Context, TSettingsProgram& Program,
                   std::function<std::vector<std::string>()> BookmarkLabels);
  ~TSettingsDialogs();

  TfrmSoundSettings& SoundSettings() { return *FSoundSettings; }
  TfrmKeybindings& KeyBindings() { return *FKeyBindings; }
  TfrmSettings& Settings() { return *FSettings; }
  TfrmChooseKey& ChooseKey() { return *FChooseKey; }
  TfrmMakeKeyCombo& MakeKeyCombo() { return *FMakeKeyCombo; }

private:
  std::unique_ptr<TfrmChooseKey> FChooseKey;
  std::unique_ptr<TfrmMakeKeyCombo> FMakeKeyCombo;
  std::unique_ptr<TfrmKeybindings> FKeyBindings;
  std::unique_ptr<TfrmSoundSettings> FSoundSettings;
  std::unique_ptr<TfrmSettings> FSettings;
};

// The main window's dialog set with the settings dialogs in it. Created before the window;
// the dialogs come into being when the window hands over its objects (Prepare). Every
// other dialog goes to Others, so dialog groups stack.
class TSettingsFormDialogs : public TFormDialogs {
public:
  explicit TSettingsFormDialogs(std::unique_ptr<TFormDialogs> Others = nullptr);
  ~TSettingsFormDialogs() override;

  bool Has(TDialog D) const override;
  void Prepare(const TDialogContext& C) override;
  void ShowSoundSettings(const TDialogContext& C) override;
  void ShowKeyBindings(const TDialogContext& C) override;
  void ShowSettings(const TDialogContext& C) override;
  void SetTalkIndicator(bool Talking) override;
  bool VolumePosition(int& Position) override;
  bool SetVolumePosition(int Position) override;

  // Handed on to Others.
  bool ExecuteConnect(const TDialogContext& C, TConnectInfo& Info) override;
  bool ExecuteQuickConnect(const TDialogContext& C, TConnectInfo& Info) override;
  bool ExecuteReconnect(const TDialogContext& C, TConnectInfo& Info) override;
  bool FindBookmark(const TDialogContext& C, const std::string& Label, TConnectInfo& Info) override;
  void ExecuteChannelDialog(const TDialogContext& C, TChannelDialogMode Mode, uint32_t ChannelId,
                            std::span<const uint8_t, 11> Permissions) override;
  bool ExecuteRegister(const TDialogContext& C, bool AdminMode, std::string& LoginName,
                       std::string& Password, bool& ServerAdmin) override;
  bool ExecuteSendMessage(const TDialogContext& C, const std::string& Title,
                          std::string& Text) override;
  void ShowConnectionInfo(const TDialogContext& C, const TcbConnectionInfo& Info) override;
  void ShowServerInfo(const TDialogContext& C, const TcbServerInfo& Info) override;
  void ShowBanList(const TDialogContext& C, const TcbBanList& List,
                   std::span<const uint8_t> Entries) override;
  void ShowLocalConnection(const TDialogContext& C) override;
  void ShowPermissions(const TDialogContext& C) override;
  void ShowAbout(const TDialogContext& C) override;
  std::vector<std::string> BookmarkLabels(const TDialogContext& C) override;

  TSettingsDialogs* Dialogs() const { return FDialogs.get(); }

private:
  std::unique_ptr<TFormDialogs> FOthers;
  std::unique_ptr<TSettingsDialogs> FDialogs;
};

} // namespace orlavonix
