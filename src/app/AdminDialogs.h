#pragma once

// The administration and information dialogs behind the main window's dialog interface. The
// dialogs it does not bring (connect, settings) go to Next, so dialog groups stack:
// TAdminDialogs(std::make_unique<TOtherDialogs>(...)).

#include <memory>

#include "app/FormDialogs.h"

namespace orlavonix {

class TfrmCreateChannel;
class TfrmRegisterPlayer;
class TfrmSendMessage;
class TfrmShowConnectionInfo;
class TfrmShowServerInfo;
class TfrmShowLocalConnection;
class TfrmShowPermissions;
class TfrmIpBans;
class TfrmAbout;

class TAdminDialogs : public TFormDialogs {
public:
  explicit TAdminDialogs(std::unique_ptr<TFormDialogs> Next = nullptr);
  ~TAdminDialogs() override;

  bool Has(TDialog D) const override;

  void ExecuteChannelDialog(const TDialogContext& C, TChannelDialogMode Mode, uint32_t ChannelId,
                            std::span<const uint8_t, 11> Permissions) override;
  bool ExecuteRegister(const TDialogContext& C, bool AdminMode, std::string& LoginName,
                       std::string& Password, bool& ServerAdmin) override;
  bool ExecuteSendMessage(const TDialogContext& C, const std::string& Title, std::string& Text,
                          uint32_t& Colour) override;
  void ShowConnectionInfo(const TDialogContext& C, const TcbConnectionInfo& Info) override;
  void ShowServerInfo(const TDialogContext& C, const TcbServerInfo& Info) override;
  void ShowBanList(const TDialogContext& C, const TcbBanList& List,
                   std::span<const uint8_t> Entries) override;
  void ShowLocalConnection(const TDialogContext& C) override;
  void ShowPermissions(const TDialogContext& C) override;
  void ShowAbout(const TDialogContext& C) override;

  // The forms, created on first use (the client they read exists only once the main window
  // runs); for tests.
  TfrmCreateChannel* ChannelForm() const { return FChannel.get(); }
  TfrmIpBans* BansForm() const { return FBans.get(); }

private:
  std::unique_ptr<TfrmCreateChannel> FChannel;
  std::unique_ptr<TfrmRegisterPlayer> FRegister;
  std::unique_ptr<TfrmSendMessage> FMessage;
  std::unique_ptr<TfrmShowConnectionInfo> FConnectionInfo;
  std::unique_ptr<TfrmShowServerInfo> FServerInfo;
  std::unique_ptr<TfrmShowLocalConnection> FLocal;
  std::unique_ptr<TfrmShowPermissions> FPermissions;
  std::unique_ptr<TfrmIpBans> FBans;
  std::unique_ptr<TfrmAbout> FAbout;
};

} // namespace orlavonix
