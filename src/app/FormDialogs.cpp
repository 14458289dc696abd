/*
 * Gives the base dialog group its behaviour: every call goes to the next group when there is one,
 * so only the last link falls back. There, Execute and lookup calls log the dialog as missing and
 * answer false, and Show calls only log. The talk indicator, Prepare, the volume slider and the
 * bookmark labels stay silent and return false or an empty list. LogMissing names the dialog
 * through DialogName.
 */
#include "app/FormDialogs.h"

#include "protocol/logdebug.h"

namespace orlavonix {

// Maps each dialog to the name written in the missing-dialog warning.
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
  // Reached only by a value outside the enumeration, which gets an empty name.
  return "";
}

// Writes an important warning under the source TMainForm.Dialogs, with the dialog's name as its
// one argument.
void TFormDialogs::LogMissing(TDialog D) {
  GlobalLog().Fmt(lkWarning, llImportant, "TMainForm.Dialogs", "dialog %1 is missing",
                  std::string(DialogName(D)));
}

bool TFormDialogs::Has(TDialog D) const {
  // Only a derived group answers for itself; the base only asks the next one, so the answer is
  // false when no group in the chain claims the dialog.
  if (FNext)
    return FNext->Has(D);
  return false;
}

bool TFormDialogs::ExecuteConnect(const TDialogContext& C, TConnectInfo& Info) {
  if (FNext)
    return FNext->ExecuteConnect(C, Info);
  LogMissing(TDialog::Connect);
  return false;
}
bool TFormDialogs::ExecuteQuickConnect(const TDialogContext& C, TConnectInfo& Info) {
  if (FNext)
    return FNext->ExecuteQuickConnect(C, Info);
  LogMissing(TDialog::QuickConnect);
  return false;
}
bool TFormDialogs::ExecuteReconnect(const TDialogContext& C, TConnectInfo& Info) {
  if (FNext)
    return FNext->ExecuteReconnect(C, Info);
  LogMissing(TDialog::Reconnect);
  return false;
}
bool TFormDialogs::FindBookmark(const TDialogContext& C, const std::string& Label,
                                TConnectInfo& Info) {
  if (FNext)
    return FNext->FindBookmark(C, Label, Info);
  // The bookmark lookup has no entry of its own in TDialog, so the end of the chain reports it as
  // the Connect dialog and leaves Info untouched.
  LogMissing(TDialog::Connect);
  return false;
}
void TFormDialogs::ExecuteChannelDialog(const TDialogContext& C, TChannelDialogMode Mode,
                                        uint32_t ChannelId,
                                        std::span<const uint8_t, 11> Permissions) {
  if (FNext) {
    FNext->ExecuteChannelDialog(C, Mode, ChannelId, Permissions);
    return;
  }
  // All three modes, creating, creating a sub-channel and editing, are reported as CreateChannel.
  LogMissing(TDialog::CreateChannel);
}
bool TFormDialogs::ExecuteRegister(const TDialogContext& C, bool AdminMode, std::string& LoginName,
                                   std::string& Password, bool& ServerAdmin) {
  if (FNext)
    return FNext->ExecuteRegister(C, AdminMode, LoginName, Password, ServerAdmin);
  LogMissing(TDialog::RegisterPlayer);
  return false;
}
bool TFormDialogs::ExecuteSendMessage(const TDialogContext& C, const std::string& Title,
                                      std::string& Text, uint32_t& Colour) {
  if (FNext)
    return FNext->ExecuteSendMessage(C, Title, Text, Colour);
  LogMissing(TDialog::SendMessage);
  return false;
}
void TFormDialogs::ShowConnectionInfo(const TDialogContext& C, const TcbConnectionInfo& Info) {
  if (FNext) {
    FNext->ShowConnectionInfo(C, Info);
    return;
  }
  LogMissing(TDialog::ConnectionInfo);
}
void TFormDialogs::ShowServerInfo(const TDialogContext& C, const TcbServerInfo& Info) {
  if (FNext) {
    FNext->ShowServerInfo(C, Info);
    return;
  }
  LogMissing(TDialog::ServerInfo);
}
void TFormDialogs::ShowBanList(const TDialogContext& C, const TcbBanList& List,
                               std::span<const uint8_t> Entries) {
  if (FNext) {
    FNext->ShowBanList(C, List, Entries);
    return;
  }
  LogMissing(TDialog::IpBans);
}
void TFormDialogs::ShowLocalConnection(const TDialogContext& C) {
  if (FNext) {
    FNext->ShowLocalConnection(C);
    return;
  }
  LogMissing(TDialog::LocalConnection);
}
void TFormDialogs::ShowPermissions(const TDialogContext& C) {
  if (FNext) {
    FNext->ShowPermissions(C);
    return;
  }
  LogMissing(TDialog::Permissions);
}
void TFormDialogs::ShowAbout(const TDialogContext& C) {
  if (FNext) {
    FNext->ShowAbout(C);
    return;
  }
  LogMissing(TDialog::About);
}
void TFormDialogs::ShowSoundSettings(const TDialogContext& C) {
  if (FNext) {
    FNext->ShowSoundSettings(C);
    return;
  }
  LogMissing(TDialog::SoundSettings);
}
void TFormDialogs::ShowKeyBindings(const TDialogContext& C) {
  if (FNext) {
    FNext->ShowKeyBindings(C);
    return;
  }
  LogMissing(TDialog::KeyBindings);
}
void TFormDialogs::ShowSettings(const TDialogContext& C) {
  if (FNext) {
    FNext->ShowSettings(C);
    return;
  }
  LogMissing(TDialog::Settings);
}
void TFormDialogs::SetTalkIndicator(bool Talking) {
  // Unlike the dialog calls, this call and Prepare do nothing at the chain's end and log nothing.
  if (FNext)
    FNext->SetTalkIndicator(Talking);
}
void TFormDialogs::Prepare(const TDialogContext& C) {
  if (FNext)
    FNext->Prepare(C);
}
bool TFormDialogs::VolumePosition(int& Position) {
  // False at the end of the chain, with Position left untouched; otherwise the next group's
  // answer.
  return FNext && FNext->VolumePosition(Position);
}
bool TFormDialogs::SetVolumePosition(int Position) {
  return FNext && FNext->SetVolumePosition(Position);
}
std::vector<std::string> TFormDialogs::BookmarkLabels(const TDialogContext& C) {
  if (FNext)
    return FNext->BookmarkLabels(C);
  // An empty list at the end of the chain, as if no bookmark were stored.
  return {};
}

} // namespace orlavonix
