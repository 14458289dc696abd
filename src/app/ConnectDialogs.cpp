/*
 * Provides the connect, quick connect and reconnect dialogs and hands every other dialog to the
 * TFormDialogs group given as Others. Each form is made on first use, parented to the main form
 * and centred over it. FContext points at the caller's context only while a dialog runs, so that
 * the form callbacks can reach the caller's nickname and connect function.
 */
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
    : TFormDialogs(std::move(Others)), FMakeTimer(std::move(Timer)) {}

TConnectDialogs::~TConnectDialogs() = default;

// Only the three connect dialogs are answered here; any other dialog is asked of the group passed
// as Others.
bool TConnectDialogs::Has(TDialog D) const {
  if (D == TDialog::Connect || D == TDialog::QuickConnect || D == TDialog::Reconnect)
    return true;
  return TFormDialogs::Has(D);
}

TfrmConnect* TConnectDialogs::ConnectForm(const TDialogContext& C) {
  // Built once, and only when C has settings. The filter form comes first because the connect form
  // takes it by reference, and FFilter, declared before FConnect, is destroyed after it.
  if (!FConnect && C.Config) {
    // The list service's host: a setting, unless the environment names another.
    SetWeblistHostSetting(ReadWeblistHostSetting(*C.Config));
    QWidget* Main = MainFormWidget();
    FFilter = std::make_unique<TfrmServerListFilter>(*C.Config, Main);
    FFilter->SetPlacement(CenterOverMainForm);
    FConnect = std::make_unique<TfrmConnect>(*C.Config, *FFilter, Main);
    FConnect->SetPlacement(CenterOverMainForm);
    // Reads FContext only when the form asks, so it gives the caller's nickname during
    // ExecuteConnect and an empty string otherwise, for example during FindBookmark.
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
  // Cleared before each run, so a countdown from an earlier call does not count for this one.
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

std::vector<std::string> TConnectDialogs::BookmarkLabels(const TDialogContext& C) {
  std::vector<std::string> Labels;
  TfrmConnect* Form = ConnectForm(C);
  if (Form == nullptr)
    return Labels;
  const std::string Text = Form->GetBookmarkLabels();
  // Splits only on CR LF: "a\r\n\r\nb" gives "a", "" and "b", a trailing CR LF adds no empty
  // label, and empty text gives none.
  for (size_t Start = 0; Start < Text.size();) {
    size_t End = Text.find("\r\n", Start);
    if (End == std::string::npos)
      End = Text.size();
    Labels.push_back(Text.substr(Start, End - Start));
    Start = End + 2;
  }
  return Labels;
}

} // namespace orlavonix
