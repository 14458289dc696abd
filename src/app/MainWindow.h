#pragma once

// TMainForm: the main window. It owns the connection and every long-lived object, keeps
// the action table, and coordinates the tree, the views, the dialogs and the reactions
// to client events (MainReactions.cpp).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QMainWindow>
#include <QPalette>

#include "app/ActionRules.h"
#include "app/FormDialogs.h"
#include "app/SettingsForm.h"
#include "audio/SoundDeviceChoice.h"
#include "config/ConnectInfo.h"
#include "integration/CallbackSync.h"
#include "keys/KeyProgram.h"
#include "voice/ClientSoundBase.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QStatusBar;
class QToolButton;
class QTimer;
class QWidget;

namespace orlavonix {

class TChannelTree;
class TChatLine;
class TClientRemoteProgram;
class TClient;
class TClientKeyClient;
class TConfigFile;
class TDesktopComforts;
class TImageCache;
class TImageWebGet;
class TInfoView;
class TKeyNotificationRoad;
class TLinuxKeyPress;
class TLinuxSound;
class TMessageLog;
class TPlayerVolumes;
class TSleepWatch;
class TSocketCom;
class TSoundNotifications;
class TSyncCallRoad;
class TWaveSaver;
class TWebGet;
class TWindowToolbar;

// Message boxes, input boxes and the file dialog of the window: tests answer them.
class TStandardPrompts {
public:
  virtual ~TStandardPrompts() = default;
  // "Yes" proceeds.
  virtual bool Confirm(const std::string& Text);
  // "OK" proceeds with Text.
  virtual bool AskText(const std::string& Caption, const std::string& Prompt, std::string& Text,
                       bool Password = false);
  virtual void ShowError(const std::string& Text);
  virtual void ShowInfo(const std::string& Text);
  // The file to record to, in Dir; false when cancelled.
  virtual bool AskSaveFile(const std::string& Dir, std::string& FileName);
  // A web page or file in the browser; false when no browser could be started.
  virtual bool OpenURL(const std::string& Url);
};

struct TMainFormOptions {
  // Start-up parameters (without the program name).
  std::vector<std::string> Args;
  // The user data directory with its trailing "/".
  std::string DataDir;
  // Where the program file lives, with its trailing "/" (manual, default sounds).
  std::string ProgramDir;
  // The debug log was opened by the start-up option; the stored level does not apply.
  bool DebugOption = false;
  // The local command socket; empty: none.
  std::string SocketPath;
  // Global keys: the key sampler on the X display, or the portal's shortcuts (below); off, the
  // window reads no keys outside its own windows (tests).
  bool KeySampler = true;
  // In a Wayland session or without an X display, bind push-to-talk and the mute toggles
  // through the desktop's global-shortcuts portal (the sampler runs only when that fails).
  bool PortalShortcuts = true;
  // Sound backends by kind.
  TSoundBackendFactory SoundFactory;
  // A sound device for this run instead of the stored one (kind -1: the stored one).
  int32_t SoundKind = -1;
  std::string SoundName;
  // What the machine offers when no device is stored yet; empty: ask the system.
  std::optional<TSoundDeviceProbe> SoundProbe;
  // The version file when the settings name none.
  std::string DefaultVersionUrl;
  // Check for a new version at start.
  bool UpdateCheck = true;
  // Open "ZQClient.log" in the data directory unless a file log is open already; tests keep
  // their own capture log instead.
  bool LogFile = true;
};

class TMainForm : public QMainWindow, public TKeyProgram, public TSettingsProgram {
  Q_OBJECT
public:
  TMainForm(TMainFormOptions Options, std::unique_ptr<TFormDialogs> Dialogs,
            std::unique_ptr<TStandardPrompts> Prompts);
  ~TMainForm() override;

  // ---- Used by other parts ----
  void AddMessage(uint32_t Color, bool Bold, std::string_view Text);
  bool Connect(bool Silent);
  void SetDisconnectedState();
  void ZQCallback(std::unique_ptr<TEventRecord> Item);
  void PlayerFlagsChanged(uint32_t PlayerId);
  void PlayerPrivilegesChanged(uint32_t PlayerId);
  // Posts a record to the window's own queue (handled after the current handler).
  bool ClientCallback(const void* Data, int32_t Size);

  // ---- State for tests and the dialogs ----
  TClient& Client() { return *FClient; }
  TChannelTree& Tree() { return *FTree; }
  TMessageLog& Messages() { return *FMessages; }
  TChatLine& ChatLine() { return *FChatLine; }
  TWindowToolbar& Toolbar() { return *FToolbar; }
  TInfoView& Info() { return *FInfo; }
  TConnectInfo& ConnectInfo() { return FConnectInfo; }
  const TActionStates& ActionStates() const { return FActions; }
  QAction* Action(TActionId Id) const { return FActionObjects[static_cast<size_t>(Id)]; }
  QMenu* Menu(TMenuId Id) const { return FMenus[static_cast<size_t>(Id)]; }
  TSoundNotifications* SoundNotifications() const { return FSoundNotifications.get(); }
  TLinuxSound* Sound() const { return FSound.get(); }
  TConfigFile* Config() const { return FConfig.get(); }
  TPlayerVolumes* PlayerVolumes() const { return FPlayerVolumes.get(); }
  TSocketCom* SocketCom() const { return FSocketCom.get(); }
  TLinuxKeyPress* KeyPress() const { return FKeyPress.get(); }
  TDesktopComforts* Comforts() const { return FComforts.get(); }
  TSleepWatch* SleepWatch() const { return FSleep.get(); }
  bool PendingConnect() const { return FPendingConnect; }
  bool ReconnectPending() const { return FReconnectPending; }
  bool Closing() const { return FClosing; }
  // Start-up failed past the point of no return (image cache, remote commands, start-up link).
  bool Failed() const { return FFailed; }
  int32_t DebugLevel() const { return FDebugLevel; }
  const std::string& DefaultNickname() const { return FDefaultNickname; }
  QLabel* HosterPicture() const { return FHosterGFX; }
  QString StatusText(int Panel) const;
  // Events still waiting on the window's queue.
  size_t PendingEvents() const;
  // Runs the events waiting now (tests drive the queue without a running loop).
  void ProcessPendingEvents();
  // The version file finished downloading (true: Text holds it).
  void OnVersionFile(bool Success, const std::string& Text);
  void ShowHosterImage(const std::string& Url);
  bool Recording() const;
  void StartRecording(const std::string& FileName);
  void StopRecording();
  // The desktop option that lets the remembered per-player volumes apply.
  void SetPlayerVolumesEnabled(bool On);

  // ---- What the tray, the portal's shortcuts and the remote commands run ----
  // Closes the window as the user would; after the current handler has returned.
  void Quit();
  void ToggleOutputMuted();
  void ToggleInputMuted();
  bool InputMuted();
  bool TalkHeld();
  void SetTalkHeld(bool Held);

  // ---- TKeyProgram ----
  bool ToggleEnabled(TToggleAction Action) override;
  void RunToggle(TToggleAction Action) override;
  int VolumeSliderPosition() override;
  void SetVolumeSliderPosition(int Position) override;
  void PostRecord(const void* Data, size_t Size) override;
  void ShowError(const std::string& Message) override;

  // ---- TSettingsProgram (the options dialog) ----
  bool BlockWhispersDefault() const override { return FBlockWhispersDefault; }
  void SetBlockWhispersDefault(bool Block) override { FBlockWhispersDefault = Block; }
  std::string DefaultGuestName() const override { return FDefaultNickname; }
  void SetDefaultGuestName(const std::string& Nick) override;
  int32_t LogLevel() const override { return FDebugLevel; }
  void SetLogLevel(int32_t Level) override;
  void StoreMainFormSection() override;
  void RunSpeakerMute() override { ToggleOutputMute(); }
  void RunMicrophoneMute() override { ToggleInputMute(); }
  void SendOwnFlags() override { ApplyOwnFlags(); }
  void AddErrorMessage(const std::string& Text) override;
  std::vector<std::string> ChannelNames() override;
  std::vector<std::string> DesktopShortcutLines() override;
  bool CanConfigureDesktopShortcuts() override;
  void ConfigureDesktopShortcuts() override;
  int ColourSchemeChoice() const override;
  void SetColourSchemeChoice(int Choice) override;
  int SpeechChoice() const override;
  void SetSpeechChoice(int Choice) override;

  // The dark or the light look, at once: palette, tree, documents.
  void ApplyLook(bool Dark);
  // Speaks Text when the speech option wants it now (TDesktopLook).
  void Announce(const QString& Text);

protected:
  bool event(QEvent* E) override;
  bool eventFilter(QObject* Watched, QEvent* E) override;
  void closeEvent(QCloseEvent* E) override;

private:
  // ---- FormCreate and FormDestroy ----
  void FormCreate();
  void BuildLayout();
  void BuildActions();
  void BuildMenus();
  void BuildToolbar();
  void LoadSettings();
  void FormClose();
  void FormDestroy();
  void StartUpdateCheck();

  // ---- Actions ----
  void ApplyActionStates();
  void RunAction(TActionId Id);
  void UpdateSelfActions();
  void ApplyOwnFlags();
  void EnableConnectedMenus();
  void SelectionChanged();
  void ShowContextMenu(int Kind, const QPoint& GlobalPos);
  TDialogContext DialogContext();
  bool SelectedChannel(uint32_t& Id);
  bool SelectedPlayer(uint32_t& Id);
  void ToggleChannelPrivilege(uint8_t Privilege);
  // Opens a page in the browser; says so in the message log when none could be started.
  void OpenPage(const std::string& Url);
  // Logs an exception that escaped a handler and shows it in an error box.
  void OnException(const std::exception& E);
  void WaitForClosingSound();
  void CloseForQuit();
  // The message box's target and the toolbar's talk indicator follow the connection.
  void FollowChatLine();
  void FollowTalkState();
  void ToggleOwnFlag(uint16_t Flag);
  void ToggleInputMute();
  void ToggleOutputMute();
  void SwitchToSelectedChannel();
  void SendMessageDialog(const std::string& Title, uint8_t Kind, uint32_t Target);

  // ---- Reactions (MainReactions.cpp) ----
  void PlaySound(int32_t Event);
  void PlaySoundUnlessAway(int32_t Event);
  void AskChannelPassword(uint32_t ChannelId);
  void OwnChannelChanged(uint32_t NewChannelId);
  void WalkChannels(bool Forward);
  void ConnectOrChain();
  void RefreshInfoIfSelected(int32_t ChannelId);
  void OnError(const uint8_t* Data, size_t Size);
  void OnClose(const uint8_t* Data, size_t Size);
  void OnConnecting(const uint8_t* Data, size_t Size);
  void OnNewChannel(const uint8_t* Data, size_t Size);
  void OnDeleteChannel(const uint8_t* Data, size_t Size);
  void OnNewPlayer(const uint8_t* Data, size_t Size);
  void OnDeletePlayer(const uint8_t* Data, size_t Size);
  void OnPlayerSwitchChannel(const uint8_t* Data, size_t Size);
  void OnInitDone(const uint8_t* Data, size_t Size);
  void OnChannelChanged(const uint8_t* Data, size_t Size);
  void OnPlayerFlagsChanged(const uint8_t* Data, size_t Size);
  void OnChannelPrivilegeChanged(const uint8_t* Data, size_t Size);
  void OnPlayerPrivilegeChanged(const uint8_t* Data, size_t Size);
  void OnTextMessage(const uint8_t* Data, size_t Size);
  void OnSpeakStartStop(const uint8_t* Data, size_t Size);
  void OnPlayerMoved(const uint8_t* Data, size_t Size);
  void OnStartupParameters();
  void OnRemoteConnect(const uint8_t* Data, size_t Size);
  void OnConnectBookmark(const uint8_t* Data, size_t Size);
  void OnIdle();
  // logind's sleep and resume (SleepWatch.h).
  void LeaveForSleep();
  void ResumeAfterSleep();
  // The sound engine's word on its device (TLinuxSound::SetDeviceState), on this thread.
  void SoundStateChanged(bool Working, const std::string& Reason);
  bool ConnectionOpen() const;

  TMainFormOptions FOptions;
  std::unique_ptr<TFormDialogs> FDialogs;
  std::unique_ptr<TStandardPrompts> FPrompts;

  // Widgets (owned by Qt's parent chain).
  QWidget* FPanel2 = nullptr;
  QSplitter* FSplitter1 = nullptr;
  QSplitter* FSplitter2 = nullptr;
  QLabel* FHosterGFX = nullptr;
  QLabel* FStatus0 = nullptr;
  QLabel* FStatus1 = nullptr;
  // "No sound", shown while no sound device works; a click opens the options.
  QToolButton* FSoundMark = nullptr;
  // The message log's line about it, said again after each connect clears the log.
  QString FSoundProblem;
  TChannelTree* FTree = nullptr;
  TInfoView* FInfo = nullptr;
  TMessageLog* FMessages = nullptr;
  TChatLine* FChatLine = nullptr;
  TWindowToolbar* FToolbar = nullptr;
  std::array<QAction*, ActionCount> FActionObjects{};
  std::array<QMenu*, MenuCount> FMenus{};
  QMenu* FChannelMenu = nullptr;
  QMenu* FPlayerMenu = nullptr;
  QMenu* FServerMenu = nullptr;
  TActionStates FActions;

  // Long-lived objects, in creation order; FormDestroy frees them in its own order.
  std::unique_ptr<TSyncCallRoad> FSync;
  std::unique_ptr<TCallbackSynchronizer> FCallbackSynchronizer;
  std::unique_ptr<TClient> FClient;
  std::unique_ptr<TWaveSaver> FWaveSaver;
  std::unique_ptr<TLinuxSound> FSound;
  std::unique_ptr<TSoundNotifications> FSoundNotifications;
  std::unique_ptr<TClientKeyClient> FKeyClient;
  std::unique_ptr<TKeyNotificationRoad> FKeyRoad;
  std::unique_ptr<TLinuxKeyPress> FKeyPress;
  std::unique_ptr<TConfigFile> FConfig;
  std::unique_ptr<TSocketCom> FSocketCom;
  std::unique_ptr<TClientRemoteProgram> FRemote;
  std::unique_ptr<TImageCache> FImageCache;
  std::unique_ptr<TImageWebGet> FHosterGet;
  std::unique_ptr<TWebGet> FVersionGet;
  std::unique_ptr<TDesktopComforts> FComforts;
  std::unique_ptr<TSleepWatch> FSleep;
  // The application's palette before the first dark look.
  std::optional<QPalette> FLightPalette;

  std::unique_ptr<TPlayerVolumes> FPlayerVolumes;

  TConnectInfo FConnectInfo{};
  std::string FDefaultNickname;
  int32_t FDebugLevel = 2;
  bool FBlockWhispersDefault = false;
  bool FPlatformOption = false;
  bool FPendingConnect = false;
  bool FReconnectPending = false;
  // The connection was left because the machine went to sleep.
  bool FLeftForSleep = false;
  bool FSilentDisconnect = false;
  bool FClosing = false;
  // Quit chosen (not the window's close button): the tray never keeps the program then.
  bool FQuitting = false;
  bool FCloseWaiting = false;
  bool FDestroyed = false;
  bool FFailed = false;
  int32_t FOutputVolume = 10;
  std::string FRecordDir;
  std::string FBannerLinkUrl;
  std::vector<uint32_t> FSpeakers;
  // Dispatches queued synchronous calls; posted by worker threads.
  void RunSyncCalls();
  // Records are handled in slices of at most a few milliseconds from a zero timer, so that a
  // flood of them (a login with thousands of players) never keeps timers and painting waiting.
  void DrainRecords();
  QTimer* FDrainTimer = nullptr;
  size_t FOwedRecords = 0;
};

} // namespace orlavonix
