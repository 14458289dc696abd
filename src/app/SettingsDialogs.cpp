#include "app/SettingsDialogs.h"

#include "app/DialogPlacement.h"
#include "app/SettingsForm.h"
#include "app/SoundSettingsForm.h"
#include "client/ClientProtocol.h"
#include "keys/ChooseKeyForm.h"
#include "keys/KeyBindingsForm.h"
#include "keys/MakeKeyComboFrm.h"

namespace orlavonix {

TSettingsDialogs::TSettingsDialogs(const TDialogContext& C, TSettingsProgram& Program,
                                   std::function<std::vector<std::string>()> BookmarkLabels) {
  TKeyComboNameLists Names;
  Names.ChannelNames = [&Program] { return Program.ChannelNames(); };
  Names.PlayerNicks = [Client = C.Client] {
    std::vector<std::string> Nicks;
    for (const TPlayerRecord& P : Client->ListPlayers())
      Nicks.push_back(PlayerNick(P));
    return Nicks;
  };
  Names.BookmarkLabels = std::move(BookmarkLabels);
  FChooseKey = std::make_unique<TfrmChooseKey>(*C.KeyPress, CenterOverMainForm);
  FMakeKeyCombo =
      std::make_unique<TfrmMakeKeyCombo>(*C.KeyPress, *FChooseKey, Names, CenterOverMainForm);
  FKeyBindings =
      std::make_unique<TfrmKeybindings>(*C.KeyPress, *FMakeKeyCombo, *C.Config, CenterOverMainForm);
  FSoundSettings =
      std::make_unique<TfrmSoundSettings>(*C.Client, *C.KeyPress, *C.Config, *FChooseKey);
  FSettings = std::make_unique<TfrmSettings>(*C.Sound, *C.SoundNotifications, *C.Client, *C.Config,
                                             Program);
}

TSettingsDialogs::~TSettingsDialogs() = default;

TSettingsFormDialogs::TSettingsFormDialogs(std::unique_ptr<TFormDialogs> Others)
    : FOthers(Others ? std::move(Others) : std::make_unique<TFormDialogs>()) {}
TSettingsFormDialogs::~TSettingsFormDialogs() = default;

bool TSettingsFormDialogs::Has(TDialog D) const {
  if (D == TDialog::SoundSettings || D == TDialog::KeyBindings || D == TDialog::Settings)
    return true;
  return FOthers->Has(D);
}

void TSettingsFormDialogs::Prepare(const TDialogContext& C) {
  FOthers->Prepare(C);
  if (FDialogs || !C.Client || !C.Config || !C.Sound || !C.SoundNotifications || !C.KeyPress ||
      !C.SettingsProgram)
    return;
  FDialogs = std::make_unique<TSettingsDialogs>(C, *C.SettingsProgram,
                                                [this, C] { return BookmarkLabels(C); });
}

void TSettingsFormDialogs::ShowSoundSettings(const TDialogContext& C) {
  Prepare(C);
  if (FDialogs)
    FDialogs->SoundSettings().Execute();
  else
    FOthers->ShowSoundSettings(C);
}

void TSettingsFormDialogs::ShowKeyBindings(const TDialogContext& C) {
  Prepare(C);
  if (FDialogs)
    FDialogs->KeyBindings().Execute();
  else
    FOthers->ShowKeyBindings(C);
}

void TSettingsFormDialogs::ShowSettings(const TDialogContext& C) {
  Prepare(C);
  if (FDialogs)
    FDialogs->Settings().Execute();
  else
    FOthers->ShowSettings(C);
}

void TSettingsFormDialogs::SetTalkIndicator(bool Talking) {
  if (FDialogs)
    FDialogs->SoundSettings().ShowTalking(Talking);
  else
    FOthers->SetTalkIndicator(Talking);
}

bool TSettingsFormDialogs::VolumePosition(int& Position) {
  if (!FDialogs)
    return FOthers->VolumePosition(Position);
  Position = FDialogs->SoundSettings().VolumePosition();
  return true;
}

bool TSettingsFormDialogs::SetVolumePosition(int Position) {
  if (!FDialogs)
    return FOthers->SetVolumePosition(Position);
  // Through the slider, whose change handler applies the gain.
  FDialogs->SoundSettings().SetVolumeValue(Position * 10);
  return true;
}

bool TSettingsFormDialogs::ExecuteConnect(const TDialogContext& C, TConnectInfo& Info) {
  return FOthers->ExecuteConnect(C, Info);
}
bool TSettingsFormDialogs::ExecuteQuickConnect(const TDialogContext& C, TConnectInfo& Info) {
  return FOthers->ExecuteQuickConnect(C, Info);
}
bool TSettingsFormDialogs::ExecuteReconnect(const TDialogContext& C, TConnectInfo& Info) {
  return FOthers->ExecuteReconnect(C, Info);
}
bool TSettingsFormDialogs::FindBookmark(const TDialogContext& C, const std::string& Label,
                                        TConnectInfo& Info) {
  return FOthers->FindBookmark(C, Label, Info);
}
void TSettingsFormDialogs::ExecuteChannelDialog(const TDialogContext& C, TChannelDialogMode Mode,
                                                uint32_t ChannelId,
                                                std::span<const uint8_t, 11> Permissions) {
  FOthers->ExecuteChannelDialog(C, Mode, ChannelId, Permissions);
}
bool TSettingsFormDialogs::ExecuteRegister(const TDialogContext& C, bool AdminMode,
                                           std::string& LoginName, std::string& Password,
                                           bool& ServerAdmin) {
  return FOthers->ExecuteRegister(C, AdminMode, LoginName, Password, ServerAdmin);
}
bool TSettingsFormDialogs::ExecuteSendMessage(const TDialogContext& C, const std::string& Title,
                                              std::string& Text) {
  return FOthers->ExecuteSendMessage(C, Title, Text);
}
void TSettingsFormDialogs::ShowConnectionInfo(const TDialogContext& C,
                                              const TcbConnectionInfo& Info) {
  FOthers->ShowConnectionInfo(C, Info);
}
void TSettingsFormDialogs::ShowServerInfo(const TDialogContext& C, const TcbServerInfo& Info) {
  FOthers->ShowServerInfo(C, Info);
}
void TSettingsFormDialogs::ShowBanList(const TDialogContext& C, const TcbBanList& List,
                                       std::span<const uint8_t> Entries) {
  FOthers->ShowBanList(C, List, Entries);
}
void TSettingsFormDialogs::ShowLocalConnection(const TDialogContext& C) {
  FOthers->ShowLocalConnection(C);
}
void TSettingsFormDialogs::ShowPermissions(const TDialogContext& C) {
  FOthers->ShowPermissions(C);
}
void TSettingsFormDialogs::ShowAbout(const TDialogContext& C) {
  FOthers->ShowAbout(C);
}
std::vector<std::string> TSettingsFormDialogs::BookmarkLabels(const TDialogContext& C) {
  return FOthers->BookmarkLabels(C);
}

} // namespace orlavonix
