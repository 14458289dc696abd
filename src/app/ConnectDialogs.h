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
  void ShowSoundSettings(const TDialogContext& C) override;
  void ShowKeyBindings(const TDialogContext& C) override;
  void ShowSettings(const TDialogContext& C) override;
  void SetTalkIndicator(bool Talking) override;

  // The connect dialog, made over C's settings on first use; null without settings.
  TfrmConnect* ConnectForm(const TDialogContext& C);

private:
  std::unique_ptr<TFormDialogs> FOthers;
  std::function<std::unique_ptr<TReconnectTimer>()> FMakeTimer;
  const TDialogContext* FContext = nullptr; // the call in progress
  std::unique_ptr<TfrmServerListFilter> FFilter;
  std::unique_ptr<TfrmConnect> FConnect;
  std::unique_ptr<TfrmQuickConnect> FQuick;
  std::unique_ptr<TfrmReconnect> FReconnect;
  bool FReconnectDue = false;
};

} // namespace orlavonix
