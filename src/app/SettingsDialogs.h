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

  TSettingsDialogs* Dialogs() const { return FDialogs.get(); }

private:
  std::unique_ptr<TSettingsDialogs> FDialogs;
};

} // namespace orlavonix
