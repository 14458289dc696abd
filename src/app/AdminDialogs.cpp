/*
 * Provides the administration and information dialogs to the main window. Has answers true for the
 * nine dialogs this group owns and passes any other to the base, and so on to the next group in
 * the chain. Each form is created on its first call, parented to the main form's widget, and kept
 * for every later call. Calls whose form needs a client return without showing anything when the
 * context carries none. The register, message, server info and about dialogs work without a
 * client.
 */
#include "app/AdminDialogs.h"

#include <cstring>

#include "app/ClientRoutines.h"
#include "app/CreateChannelForm.h"
#include "app/DialogPlacement.h"
#include "app/HelpAboutForm.h"
#include "app/PermissionsForm.h"
#include "app/RegisterForm.h"
#include "app/ShowConnectionInfoForm.h"
#include "app/ShowLocalConnection.h"
#include "app/ShowServerInfoForm.h"
#include "app/TreeClientView.h"
#include "app/XSendMessageForm.h"
#include "app/ipBansForm.h"
#include "client/ClientProtocol.h"

namespace orlavonix {

TAdminDialogs::TAdminDialogs(std::unique_ptr<TFormDialogs> Next) : TFormDialogs(std::move(Next)) {}

TAdminDialogs::~TAdminDialogs() = default;

bool TAdminDialogs::Has(TDialog D) const {
  switch (D) {
  case TDialog::CreateChannel:
  case TDialog::RegisterPlayer:
  case TDialog::SendMessage:
  case TDialog::ConnectionInfo:
  case TDialog::ServerInfo:
  case TDialog::LocalConnection:
  case TDialog::Permissions:
  case TDialog::IpBans:
  case TDialog::About:
    return true;
  default:
    return TFormDialogs::Has(D);
  }
}

void TAdminDialogs::ExecuteChannelDialog(const TDialogContext& C, TChannelDialogMode Mode,
                                         uint32_t ChannelId,
                                         std::span<const uint8_t, 11> Permissions) {
  if (!C.Client)
    return;
  // The form is built with the client of the first call and reused afterwards.
  if (!FChannel)
    FChannel = std::make_unique<TfrmCreateChannel>(*C.Client, MainFormWidget());
  TPermissionSet P{};
  // Copies the permission bytes into the set type the form takes.
  std::memcpy(P.data(), Permissions.data(), P.size());
  switch (Mode) {
  case TChannelDialogMode::Create:
    FChannel->CreateChannel(P);
    return;
  case TChannelDialogMode::CreateSub:
    // The sub-channel form is given the parent channel's name and id.
    FChannel->CreateSubChannel(C.Client->GetChannelName(ChannelId), ChannelId, P);
    return;
  case TChannelDialogMode::Edit: {
    TChannelRecord R{};
    // Nothing opens when the client does not know the channel id.
    if (C.Client->GetChannel(ChannelId, R))
      FChannel->EditChannel(R.Info, P);
    return;
  }
  }
}

bool TAdminDialogs::ExecuteRegister(const TDialogContext&, bool AdminMode, std::string& LoginName,
                                    std::string& Password, bool& ServerAdmin) {
  if (!FRegister)
    FRegister = std::make_unique<TfrmRegisterPlayer>(MainFormWidget());
  // On cancel it returns false and leaves the output arguments unchanged.
  if (!FRegister->Execute(AdminMode))
    return false;
  LoginName = FRegister->LoginName;
  Password = FRegister->Password;
  ServerAdmin = FRegister->ServerAdmin;
  return true;
}

bool TAdminDialogs::ExecuteSendMessage(const TDialogContext&, const std::string& Title,
                                       std::string& Text, uint32_t& Colour) {
  if (!FMessage)
    FMessage = std::make_unique<TfrmSendMessage>(MainFormWidget());
  if (!FMessage->Execute(Title))
    return false;
  Text = FMessage->Text;
  Colour = FMessage->Colour;
  return true;
}

void TAdminDialogs::ShowConnectionInfo(const TDialogContext& C, const TcbConnectionInfo& Info) {
  if (!C.Client)
    return;
  if (!FConnectionInfo)
    FConnectionInfo = std::make_unique<TfrmShowConnectionInfo>(MainFormWidget());
  FConnectionInfo->Execute(Info, *C.Client);
}

void TAdminDialogs::ShowServerInfo(const TDialogContext&, const TcbServerInfo& Info) {
  if (!FServerInfo)
    FServerInfo = std::make_unique<TfrmShowServerInfo>(MainFormWidget());
  FServerInfo->Execute(Info);
}

void TAdminDialogs::ShowBanList(const TDialogContext& C, const TcbBanList& List,
                                std::span<const uint8_t> Entries) {
  if (!C.Client)
    return;
  if (!FBans) {
    TClient* Client = C.Client;
    // The bans form gets a callback that reads the own permissions with channel -1 each time it
    // asks, through the client pointer taken here.
    FBans = std::make_unique<TfrmIpBans>(
        *Client, [Client] { return OwnPermissionsFor(*Client, -1); }, MainFormWidget());
  }
  // The form takes one flat buffer: the bytes of the List header followed directly by the entry
  // bytes.
  std::vector<uint8_t> Record(sizeof List + Entries.size());
  std::memcpy(Record.data(), &List, sizeof List);
  if (!Entries.empty())
    std::memcpy(Record.data() + sizeof List, Entries.data(), Entries.size());
  FBans->ShowBanList(Record.data(), Record.size());
}

void TAdminDialogs::ShowLocalConnection(const TDialogContext& C) {
  if (!C.Client)
    return;
  if (!FLocal)
    FLocal = std::make_unique<TfrmShowLocalConnection>(*C.Client, MainFormWidget());
  FLocal->Execute();
}

void TAdminDialogs::ShowPermissions(const TDialogContext& C) {
  if (!C.Client)
    return;
  if (!FPermissions)
    FPermissions = std::make_unique<TfrmShowPermissions>(*C.Client, MainFormWidget());
  FPermissions->Execute();
}

void TAdminDialogs::ShowAbout(const TDialogContext&) {
  if (!FAbout)
    FAbout = std::make_unique<TfrmAbout>(MainFormWidget());
  FAbout->Execute();
}

} // namespace orlavonix
