#pragma once

#include <functional>
#include <memory>

#include "app/FormDialogs.h"
#include "app/ReconnectForm.h"

namespace orlavonix {

class TfrmConnect;
class TfrmQuickConnect;
class TfrmServerListFilter;

// The connect, quick connect and reconnect dialogs for the main window. Every other dialog
// goes to Others, so dialog groups stack: each brings its own and hands on the rest.
class TConnectDialogs : public TFormDialogs {
public:
  // Timer makes the reconnect countdown's beat (tests give a hand-driven one).
  explicit TConnectDialogs(
      std::unique_ptr<TFormDialogs> Others = nullptr,
      std::function<std::unique_ptr<TReconnectTimer>()> Timer = MakeSecondTimer);
  ~TConnectDialogs() override;

  bool Has(TDialog D) const override;
  bool ExecuteConnect(const TDialogContext& C, TConnectInfo& Info) override;
  bool ExecuteQuickConnect(const TDialogContext& C, TConnectInfo& Info) override;
  // Counts down and reconnects through C.Connect (silently), again after each failure;
  // false then, as the connection is already made. Without C.Connect it answers true
  // once the countdown ran out, for the window to connect.
  bool ExecuteReconnect(const TDialogContext& C, TConnectInfo& Info) override;
  bool FindBookmark(const TDialogContext& C, const std::string& Label, TConnectInfo& Info) override;
  std::vector<std::string> BookmarkLabels(const TDialogContext& C) override;

  // The connect dialog, made over C's settings on first use; null without settings.
  TfrmConnect* ConnectForm(const TDialogContext& C);

private:
  std::function<std::unique_ptr<TReconnectTimer>()> FMakeTimer;
  const TDialogContext* FContext = nullptr; // the call in progress
  std::unique_ptr<TfrmServerListFilter> FFilter;
  std::unique_ptr<TfrmConnect> FConnect;
  std::unique_ptr<TfrmQuickConnect> FQuick;
  std::unique_ptr<TfrmReconnect> FReconnect;
  bool FReconnectDue = false;
};

} // namespace orlavonix
