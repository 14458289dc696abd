#pragma once

// The dialogs the main window opens, behind one interface so the window builds and is tested
// before (and without) them. The base class stands for "no dialog": Has() is false for every
// dialog, the window keeps the actions that need one disabled, and a reaction that would open
// one logs that it is missing. A dialog library derives from it and overrides Has() and the
// methods of the dialogs it brings.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/ConnectInfo.h"

namespace orlavonix {

class TClient;
class TConfigFile;
class TLinuxSound;
class TSoundNotifications;
class TClientKeyPressBase;
class TSettingsProgram;
struct TcbConnectionInfo;
struct TcbServerInfo;
struct TcbBanList;

enum class TDialog : uint8_t {
  Connect,
  QuickConnect,
  Reconnect,
  CreateChannel,
  RegisterPlayer,
  SendMessage,
  ConnectionInfo,
  ServerInfo,
  LocalConnection,
  Permissions,
  IpBans,
  About,
  SoundSettings,
  KeyBindings,
  Settings,
};
const char* DialogName(TDialog D);

// What the dialogs may read and change of the main window's objects. Pointers are not owned
// and stay valid while the main window lives; any may be null in tests.
struct TDialogContext {
  TClient* Client = nullptr;
  TConfigFile* Config = nullptr;
  TLinuxSound* Sound = nullptr;
  TSoundNotifications* SoundNotifications = nullptr;
  TClientKeyPressBase* KeyPress = nullptr;
  TConnectInfo* ConnectInfo = nullptr; // the record the next connection uses
  std::string* DefaultNickname = nullptr;
  // The window's Connect (the argument: silently); empty in tests without a window.
  std::function<bool(bool Silent)> Connect;
  TSettingsProgram* SettingsProgram = nullptr; // the main window's side of the options dialog
};

enum class TChannelDialogMode : uint8_t { Create, CreateSub, Edit };

// Dialog groups stack: each overrides the dialogs it brings, and every call it does not
// override goes to the next group, or, at the end of the chain, logs the dialog as missing.
class TFormDialogs {
public:
  explicit TFormDialogs(std::unique_ptr<TFormDialogs> Next = nullptr) : FNext(std::move(Next)) {}
  virtual ~TFormDialogs() = default;
  TFormDialogs(const TFormDialogs&) = delete;
  TFormDialogs& operator=(const TFormDialogs&) = delete;

  virtual bool Has(TDialog D) const;

  // Connect dialogs: true when the user chose to connect; the record is then filled.
  virtual bool ExecuteConnect(const TDialogContext& C, TConnectInfo& Info);
  virtual bool ExecuteQuickConnect(const TDialogContext& C, TConnectInfo& Info);
  // Reconnect offer after a lost connection: true to connect again with Info. A dialog that
  // connects through the context's Connect itself answers false.
  virtual bool ExecuteReconnect(const TDialogContext& C, TConnectInfo& Info);
  // The stored bookmark with this label; false when there is none.
  virtual bool FindBookmark(const TDialogContext& C, const std::string& Label, TConnectInfo& Info);

  // Channel dialog: creates, creates below ParentId, or edits ChannelId, through the client.
  // Permissions is the own permission set (11 bytes) for the channel concerned.
  virtual void ExecuteChannelDialog(const TDialogContext& C, TChannelDialogMode Mode,
                                    uint32_t ChannelId, std::span<const uint8_t, 11> Permissions);
  // Registration dialog; on OK the window sends the request.
  virtual bool ExecuteRegister(const TDialogContext& C, bool AdminMode, std::string& LoginName,
                               std::string& Password, bool& ServerAdmin);
  // Text message dialog titled Title; on OK the window sends Text in Colour (blue-green-red).
  virtual bool ExecuteSendMessage(const TDialogContext& C, const std::string& Title,
                                  std::string& Text, uint32_t& Colour);

  // Information windows opened by answers of the server.
  virtual void ShowConnectionInfo(const TDialogContext& C, const TcbConnectionInfo& Info);
  virtual void ShowServerInfo(const TDialogContext& C, const TcbServerInfo& Info);
  // The ban list record and the entry bytes behind it.
  virtual void ShowBanList(const TDialogContext& C, const TcbBanList& List,
                           std::span<const uint8_t> Entries);
  virtual void ShowLocalConnection(const TDialogContext& C);
  virtual void ShowPermissions(const TDialogContext& C);
  virtual void ShowAbout(const TDialogContext& C);

  // Settings dialogs.
  virtual void ShowSoundSettings(const TDialogContext& C);
  virtual void ShowKeyBindings(const TDialogContext& C);
  virtual void ShowSettings(const TDialogContext& C);
  // The own player started or stopped talking: the sound settings dialog's indicator.
  virtual void SetTalkIndicator(bool Talking);
  // The window's objects exist and the settings are loaded: dialogs that must exist from
  // the start are created here.
  virtual void Prepare(const TDialogContext& C);
  // The output volume slider of the sound settings dialog (0..20); false without one.
  virtual bool VolumePosition(int& Position);
  virtual bool SetVolumePosition(int Position);
  // The server bookmark labels in their tree order.
  virtual std::vector<std::string> BookmarkLabels(const TDialogContext& C);

protected:
  // Logs that the dialog is not built into this program.
  static void LogMissing(TDialog D);

private:
  std::unique_ptr<TFormDialogs> FNext;
};

} // namespace orlavonix
