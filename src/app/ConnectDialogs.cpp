#include "app/ConnectDialogs.h"

#include "app/ConnectForm.h"
#include "app/DialogPlacement.h"
#include "app/QuickConnectForm.h"
#include "app/ReconnectForm.h"
#include "web/ServerListFilterForm.h"
#include "web/WeblistRetrieve.h"

namespace orlavonix {

TConnectDialogs::TConnectDialogs(std::unique_ptr<TFormDialogs> Others,
                                 std::function<std::unique_ptr<TReconnectTimer>()> Timer)
    : FOthers(Others ? std::move(Others) : std::make_unique<TFormDialogs>()),
      FMakeTimer(std::move(Timer)) {}

TConnectDialogs::~TConnectDialogs() = default;

bool TConnectDialogs::Has(TDialog D) const {
  if (D == TDialog::Connect || D == TDialog::QuickConnect || D == TDialog::Reconnect)
    return true;
  return FOthers->Has(D);
}

TfrmConnect* TConnectDialogs::ConnectForm(const TDialogContext& C) {
  if (!FConnect && C.Config) {
    // The list service's host: a setting, unless the environment names another.
    SetWeblistHostSetting(ReadWeblistHostSetting(*C.Config));
    QWidget* Main = MainFormWidget();
    FFilter = std::make_unique<TfrmServerListFilter>(*C.Config, Main);
    FFilter->SetPlacement(CenterOverMainForm);
    FConnect = std::make_unique<TfrmConnect>(*C.Config, *FFilter, Main);
    FConnect->SetPlacement(CenterOverMainForm);
    FConnect->SetDefaultNickname([this] {
      return FContext && FContext->DefaultNickname ? *FContext->DefaultNickname : std::string();
    });
  }
  return FConnect.get();
}

bool TConnectDialogs::ExecuteConnect(const TDialogContext& C, TConnectInfo& Info) {
  TfrmConnect* Form = ConnectForm(C);
  if (!Form)
    return false;
  FContext = &C;
  const bool Ok = Form->Execute(Info);
  FContext = nullptr;
  return Ok;
}

bool TConnectDialogs::ExecuteQuickConnect(const TDialogContext& C, TConnectInfo& Info) {
  if (!C.Config)
    return false;
  if (!FQuick) {
    FQuick = std::make_unique<TfrmQuickConnect>(*C.Config, MainFormWidget());
    FQuick->SetPlacement(CenterOverMainForm);
  }
  return FQuick->Execute(Info);
}

bool TConnectDialogs::ExecuteReconnect(const TDialogContext& C, TConnectInfo&) {
  if (!FReconnect) {
    FReconnect = std::make_unique<TfrmReconnect>(
        [this] {
          if (FContext && FContext->Connect)
            return FContext->Connect(true);
          FReconnectDue = true;
          return true;
        },
        MainFormWidget(), FMakeTimer());
    FReconnect->SetPlacement(CenterOverMainForm);
  }
  FContext = &C;
  FReconnectDue = false;
  FReconnect->Execute();
  FContext = nullptr;
  return FReconnectDue;
}

bool TConnectDialogs::FindBookmark(const TDialogContext& C, const std::string& Label,
                                   TConnectInfo& Info) {
  TfrmConnect* Form = ConnectForm(C);
  return Form && Form->FindBookmark(Label, Info);
}

void TConnectDialogs::ExecuteChannelDialog(const TDialogContext& C, TChannelDialogMode Mode,
                                           uint32_t ChannelId,
                                           std::span<const uint8_t, 11> Permissions) {
  FOthers->ExecuteChannelDialog(C, Mode, ChannelId, Permissions);
}
bool TConnectDialogs::ExecuteRegister(const TDialogContext& C, bool AdminMode,
                                      std::string& LoginName, std::string& Password,
                                      bool& ServerAdmin) {
  return FOthers->ExecuteRegister(C, AdminMode, LoginName, Password, ServerAdmin);
}
bool TConnectDialogs::ExecuteSendMessage(const TDialogContext& C, const std::string& Title,
                                         std::string& Text) {
  return FOthers->ExecuteSendMessage(C, Title, Text);
}
void TConnectDialogs::ShowConnectionInfo(const TDialogContext& C, const TcbConnectionInfo& Info) {
  FOthers->ShowConnectionInfo(C, Info);
}
void TConnectDialogs::ShowServerInfo(const TDialogContext& C, const TcbServerInfo& Info) {
  FOthers->ShowServerInfo(C, Info);
}
void TConnectDialogs::ShowBanList(const TDialogContext& C, const TcbBanList& List,
                                  std::span<const uint8_t> Entries) {
  FOthers->ShowBanList(C, List, Entries);
}
void TConnectDialogs::ShowLocalConnection(const TDialogContext& C) {
  FOthers->ShowLocalConnection(C);
}
void TConnectDialogs::ShowPermissions(const TDialogContext& C) {
  FOthers->ShowPermissions(C);
}
void TConnectDialogs::ShowAbout(const TDialogContext& C) {
  FOthers->ShowAbout(C);
}
void TConnectDialogs::ShowSoundSettings(const TDialogContext& C) {
  FOthers->ShowSoundSettings(C);
}
void TConnectDialogs::ShowKeyBindings(const TDialogContext& C) {
  FOthers->ShowKeyBindings(C);
}
void TConnectDialogs::ShowSettings(const TDialogContext& C) {
  FOthers->ShowSettings(C);
}
void TConnectDialogs::SetTalkIndicator(bool Talking) {
  FOthers->SetTalkIndicator(Talking);
}

} // namespace orlavonix
