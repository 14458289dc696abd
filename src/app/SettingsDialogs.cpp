/*
 * Creates the settings and key-binding dialogs and routes the main window's dialog requests to
 * them. TSettingsDialogs builds the forms in dependency order: the key chooser, then the key-combo
 * maker on top of it, then the key-bindings, sound-settings and settings forms.
 * TSettingsFormDialogs creates that set in Prepare, once every context object it needs is present.
 * It sends the three Show calls, the talk indicator and the volume calls to those dialogs when
 * they exist, and otherwise to the TFormDialogs base, which was given Others.
 */
#include "app/SettingsDialogs.h"

#include "app/DialogPlacement.h"
#include "app/SettingsForm.h"
#include "app/SoundSettingsForm.h"
#include "client/ClientProtocol.h"
#include "keys/ChooseKeyForm.h"
#include "keys/KeyBindingsForm.h"
#include "keys/MakeKeyComboFrm.h"
#include "voice/LinuxSound.h"

namespace orlavonix {

TSettingsDialogs::TSettingsDialogs(const TDialogContext& C, TSettingsProgram& Program,
                                   std::function<std::vector<std::string>()> BookmarkLabels) {
  TKeyComboNameLists Names;
  // The name lists are read each time they are asked for, so the key-combo dialog sees the
  // channels, players and bookmarks current at that moment.
  Names.ChannelNames = [&Program] { return Program.ChannelNames(); };
  Names.PlayerNicks = [Client = C.Client] {
    std::vector<std::string> Nicks;
    for (const TPlayerRecord& P : Client->ListPlayers())
      Nicks.push_back(PlayerNick(P));
    return Nicks;
  };
  Names.BookmarkLabels = std::move(BookmarkLabels);
  // Each form is created after the forms it holds references to: the combo maker uses the chooser,
  // and the bindings form uses the combo maker. The members are declared in this same order, so
  // they are destroyed in reverse, dependents first.
  FChooseKey = std::make_unique<TfrmChooseKey>(*C.KeyPress, CenterOverMainForm);
  FMakeKeyCombo =
      std::make_unique<TfrmMakeKeyCombo>(*C.KeyPress, *FChooseKey, Names, CenterOverMainForm);
  FKeyBindings =
      std::make_unique<TfrmKeybindings>(*C.KeyPress, *FMakeKeyCombo, *C.Config, CenterOverMainForm);
  // The bindings form reaches the desktop shortcut lines and actions only through these three
  // callbacks into Program.
  FKeyBindings->SetDesktopShortcuts({[&Program] {
                                       QStringList L;
                                       for (const auto& Line : Program.DesktopShortcutLines())
                                         L << QString::fromStdString(Line);
                                       return L;
                                     },
                                     [&Program] { return Program.CanConfigureDesktopShortcuts(); },
                                     [&Program] { Program.ConfigureDesktopShortcuts(); }});
  FSoundSettings = std::make_unique<TfrmSoundSettings>(*C.Client, *C.KeyPress, *C.Config,
                                                       *FChooseKey, C.Sound->CleanVoice());
  FSettings = std::make_unique<TfrmSettings>(*C.Sound, *C.SoundNotifications, *C.Client, *C.Config,
                                             Program);
}

// Defined here, where the form types are complete, so the unique_ptr members can delete them.
TSettingsDialogs::~TSettingsDialogs() = default;

TSettingsFormDialogs::TSettingsFormDialogs(std::unique_ptr<TFormDialogs> Others)
    : TFormDialogs(std::move(Others)) {}
TSettingsFormDialogs::~TSettingsFormDialogs() = default;

bool TSettingsFormDialogs::Has(TDialog D) const {
  if (D == TDialog::SoundSettings || D == TDialog::KeyBindings || D == TDialog::Settings)
    return true;
  return TFormDialogs::Has(D);
}

// The dialogs are created at most once. Later calls, and calls while any required object is still
// null, only pass on to the base. The bookmark callback keeps this and a copy of C.
void TSettingsFormDialogs::Prepare(const TDialogContext& C) {
  TFormDialogs::Prepare(C);
  if (FDialogs || !C.Client || !C.Config || !C.Sound || !C.SoundNotifications || !C.KeyPress ||
      !C.SettingsProgram)
    return;
  FDialogs = std::make_unique<TSettingsDialogs>(C, *C.SettingsProgram,
                                                [this, C] { return BookmarkLabels(C); });
}

// Prepare first, so the first Show after the window hands over its objects creates the dialogs;
// without them the base handles the request.
void TSettingsFormDialogs::ShowSoundSettings(const TDialogContext& C) {
  Prepare(C);
  if (FDialogs)
    FDialogs->SoundSettings().Execute();
  else
    TFormDialogs::ShowSoundSettings(C);
}

void TSettingsFormDialogs::ShowKeyBindings(const TDialogContext& C) {
  Prepare(C);
  if (FDialogs)
    FDialogs->KeyBindings().Execute();
  else
    TFormDialogs::ShowKeyBindings(C);
}

void TSettingsFormDialogs::ShowSettings(const TDialogContext& C) {
  Prepare(C);
  if (FDialogs)
    FDialogs->Settings().Execute();
  else
    TFormDialogs::ShowSettings(C);
}

// The talk indicator lives on the sound-settings form, so the base only handles it when no dialogs
// exist.
void TSettingsFormDialogs::SetTalkIndicator(bool Talking) {
  if (FDialogs)
    FDialogs->SoundSettings().ShowTalking(Talking);
  else
    TFormDialogs::SetTalkIndicator(Talking);
}

// With the dialogs present this reports the sound-settings slider position and always succeeds.
bool TSettingsFormDialogs::VolumePosition(int& Position) {
  if (!FDialogs)
    return TFormDialogs::VolumePosition(Position);
  Position = FDialogs->SoundSettings().VolumePosition();
  return true;
}

// The position is multiplied by 10 for the slider, so position 5 sets slider value 50.
bool TSettingsFormDialogs::SetVolumePosition(int Position) {
  if (!FDialogs)
    return TFormDialogs::SetVolumePosition(Position);
  // Through the slider, whose change handler applies the gain.
  FDialogs->SoundSettings().SetVolumeValue(Position * 10);
  return true;
}

} // namespace orlavonix
