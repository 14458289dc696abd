#include "app/FormDialogs.h"

#include "protocol/logdebug.h"

namespace orlavonix {

const char* DialogName(TDialog D) {
  switch (D) {
  case TDialog::Connect:
    return "TfrmConnect";
  case TDialog::QuickConnect:
    return "TfrmQuickConnect";
  case TDialog::Reconnect:
    return "TfrmReconnect";
  case TDialog::CreateChannel:
    return "TfrmCreateChannel";
  case TDialog::RegisterPlayer:
    return "TfrmRegisterPlayer";
  case TDialog::SendMessage:
    return "TfrmSendMessage";
  case TDialog::ConnectionInfo:
    return "TfrmShowConnectionInfo";
  case TDialog::ServerInfo:
    return "TfrmShowServerInfo";
  case TDialog::LocalConnection:
    return "TfrmShowLocalConnection";
  case TDialog::Permissions:
    return "TfrmShowPermissions";
  case TDialog::IpBans:
    return "TfrmIpBans";
  case TDialog::About:
    return "TfrmAbout";
  case TDialog::SoundSettings:
    return "TfrmSoundSettings";
  case TDialog::KeyBindings:
    return "TfrmKeybindings";
  case TDialog::Settings:
    return "TfrmSettings";
  }
  return "";
}

void TFormDialogs::LogMissing(TDialog D) {
  GlobalLog().Fmt(lkWarning, llImportant, "TMainForm.Dialogs", "dialog %1 is missing",
                  std::string(DialogName(D)));
}

bool TFormDialogs::Has(TDialog) const {
  return false;
}

bool TFormDialogs::ExecuteConnect(const TDialogContext&, TConnectInfo&) {
  LogMissing(TDialog::Connect);
  return false;
}
bool TFormDialogs::ExecuteQuickConnect(const TDialogContext&, TConnectInfo&) {
  LogMissing(TDialog::QuickConnect);
  return false;
}
bool TFormDialogs::ExecuteReconnect(const TDialogContext&, TConnectInfo&) {
  LogMissing(TDialog::Reconnect);
  return false;
}
bool TFormDialogs::FindBookmark(const TDialogContext&, const std::string&, TConnectInfo&) {
  LogMissing(TDialog::Connect);
  return false;
}
void TFormDialogs::ExecuteChannelDialog(const TDialogContext&, TChannelDialogMode, uint32_t,
                                        std::span<const uint8_t, 11>) {
  LogMissing(TDialog::CreateChannel);
}
bool TFormDialogs::ExecuteRegister(const TDialogContext&, bool, std::string&, std::string&, bool&) {
  LogMissing(TDialog::RegisterPlayer);
  return false;
}
bool TFormDialogs::ExecuteSendMessage(const TDialogContext&, const std::string&, std::string&) {
  LogMissing(TDialog::SendMessage);
  return false;
}
void TFormDialogs::ShowConnectionInfo(const TDialogContext&, const TcbConnectionInfo&) {
  LogMissing(TDialog::ConnectionInfo);
}
void TFormDialogs::ShowServerInfo(const TDialogContext&, const TcbServerInfo&) {
  LogMissing(TDialog::ServerInfo);
}
void TFormDialogs::ShowBanList(const TDialogContext&, const TcbBanList&, std::span<const uint8_t>) {
  LogMissing(TDialog::IpBans);
}
void TFormDialogs::ShowLocalConnection(const TDialogContext&) {
  LogMissing(TDialog::LocalConnection);
}
void TFormDialogs::ShowPermissions(const TDialogContext&) {
  LogMissing(TDialog::Permissions);
}
void TFormDialogs::ShowAbout(const TDialogContext&) {
  LogMissing(TDialog::About);
}
void TFormDialogs::ShowSoundSettings(const TDialogContext&) {
  LogMissing(TDialog::SoundSettings);
}
void TFormDialogs::ShowKeyBindings(const TDialogContext&) {
  LogMissing(TDialog::KeyBindings);
}
void TFormDialogs::ShowSettings(const TDialogContext&) {
  LogMissing(TDialog::Settings);
}
void TFormDialogs::SetTalkIndicator(bool) {}
void TFormDialogs::Prepare(const TDialogContext&) {}
bool TFormDialogs::VolumePosition(int&) {
  return false;
}
bool TFormDialogs::SetVolumePosition(int) {
  return false;
}
std::vector<std::string> TFormDialogs::BookmarkLabels(const TDialogContext&) {
  return {};
}

} // namespace orlavonix
