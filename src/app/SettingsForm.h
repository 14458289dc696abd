#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "app/SettingsRules.h"
#include "config/ConfigSections.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace orlavonix {

class TClient;
class TConfigFile;
class TLinuxSound;
class TSoundNotifications;
struct TDesktopSoundDevice;
class TDesktopDeviceWatch;

// What the options dialog needs from the main window.
class TSettingsProgram {
public:
  virtual ~TSettingsProgram() = default;
  virtual bool BlockWhispersDefault() const = 0;
  virtual void SetBlockWhispersDefault(bool Block) = 0;
  virtual std::string DefaultGuestName() const = 0;
  virtual void SetDefaultGuestName(const std::string& Nick) = 0;
  virtual int32_t LogLevel() const = 0;
  virtual void SetLogLevel(int32_t Level) = 0;
  // Writes the main window section ("MainForm Linux V2.0 beta 6") into the store.
  virtual void StoreMainFormSection() = 0;
  // The speaker and microphone mute actions and the own-flags update after login.
  virtual void RunSpeakerMute() = 0;
  virtual void RunMicrophoneMute() = 0;
  virtual void SendOwnFlags() = 0;
  // A line in the message log, shown as an error.
  virtual void AddErrorMessage(const std::string& Text) = 0;
  // The channel names in the order of the channel tree; empty unless logged in.
  virtual std::vector<std::string> ChannelNames() { return {}; }
  // The desktop's global shortcuts as bound ("Talk: Ctrl+Shift+T", UTF-8); empty without them.
  virtual std::vector<std::string> DesktopShortcutLines() { return {}; }
  // The desktop's own dialog to change them, where it has one.
  virtual bool CanConfigureDesktopShortcuts() { return false; }
  virtual void ConfigureDesktopShortcuts() {}
  // The window's look (0 follow the desktop, 1 light, 2 dark) and when incoming messages are
  // spoken (0 never, 1 while the window is not active, 2 always); stored by the setters.
  virtual int ColourSchemeChoice() const { return 0; }
  virtual void SetColourSchemeChoice(int) {}
  virtual int SpeechChoice() const { return 0; }
  virtual void SetSpeechChoice(int) {}
};

// The options dialog: sound device, event sounds, bandwidth, various options. Changes
// take effect on "Apply" or "Ok".
class TfrmSettings : public QDialog {
  Q_OBJECT
public:
  TfrmSettings(TLinuxSound& Sound, TSoundNotifications& Sounds, TClient& Client,
               TConfigFile& Config, TSettingsProgram& Program, QWidget* Parent = nullptr);
  ~TfrmSettings() override;

  void Execute();
  void Apply();

  // Modal boxes and the file chooser, replaceable where no person sits at the screen.
  using TInfoBox = std::function<void(const QString& Text)>;
  using TWaveChooser = std::function<QString(const QString& Dir)>;
  void SetInfoBox(TInfoBox Box) { FInfoBox = std::move(Box); }
  void SetWaveChooser(TWaveChooser Chooser) { FWaveChooser = std::move(Chooser); }
  // The desktop's sources and sinks, asked each time the dialog opens. Without one, the
  // dialog follows the sound server's own lists while it is open (TDesktopDeviceWatch).
  using TDesktopLister = std::function<std::vector<TDesktopSoundDevice>(std::string& Error)>;
  void SetDesktopLister(TDesktopLister Lister) { FDesktopLister = std::move(Lister); }

  bool SoundsChanged() const { return FSoundsChanged; }
  bool OtherChanged() const { return FOtherChanged; }
  bool BandwidthChanged() const { return FBandwidthChanged; }
  const std::array<std::string, EventSoundCount>& FileList() const { return FFileList; }

private:
  void BuildSoundDevicesPage(QTabWidget* Pages);
  void BuildSoundsPage(QTabWidget* Pages);
  void BuildBandwidthPage(QTabWidget* Pages);
  void BuildOtherPage(QTabWidget* Pages);
  QComboBox* MakeBandwidthBox(const char* Name);

  void LoadSoundsPage(bool Defaults);
  void LoadBandwidthPage();
  void RefreshBytesLabels();
  void SetBandwidthText(QComboBox* Box, int32_t Value);
  int SelectedEvent() const;
  void EventSelected();
  void SetSelectedFile(const std::string& File);
  std::string DefaultFileOf(int Event) const;
  void Changed(bool* Flag);
  void ReopenDevices(int32_t Kind, const std::string& Name, int32_t Size);
  void LoadDesktopDevices();
  // Fills the source and sink lists; Chosen's names stay chosen, shown as not present
  // when the server lacks them.
  void FillDesktopDevices(const std::vector<TDesktopSoundDevice>& Devices, const std::string& Error,
                          const std::string& Source, const std::string& Sink);
  // The watch's newest lists, keeping what the lists show chosen now.
  void RefreshDesktopDevices();

  void btnBrowseClick();
  void btnClearClick();
  void btnDefaultClick();
  void btnDefaultAllClick();
  void btnCheckFileClick();

  TLinuxSound& FSound;
  TSoundNotifications& FSounds;
  TClient& FClient;
  TConfigFile& FConfig;
  TSettingsProgram& FProgram;

  bool FSoundsChanged = false;
  bool FOtherChanged = false;
  bool FBandwidthChanged = false;
  bool FLoading = false;
  std::array<std::string, EventSoundCount> FFileList;
  int32_t FUpload = 0;
  int32_t FDownload = 0;

  QTabWidget* FPages = nullptr;
  QRadioButton* FrbSoundDefault = nullptr;
  QRadioButton* FrbSoundOther = nullptr;
  QRadioButton* FrbSoundNetwork = nullptr;
  QLineEdit* FedSoundOther = nullptr;
  QRadioButton* FrbSoundDesktop = nullptr;
  QComboBox* FcbDesktopSource = nullptr;
  QComboBox* FcbDesktopSink = nullptr;
  QLabel* FlbDesktopState = nullptr;
  QSlider* FtbSoundBuffer = nullptr;

  QTreeWidget* FtvActions = nullptr;
  QCheckBox* FcbDisableSounds = nullptr;
  QPushButton* FbtnDefaultAll = nullptr;
  QGroupBox* FgbWaveFile = nullptr;
  QLineEdit* FedFilename = nullptr;
  QPushButton* FbtnDefault = nullptr;
  QPushButton* FbtnCheckFile = nullptr;
  QPushButton* FbtnBrowse = nullptr;
  QPushButton* FbtnClear = nullptr;
  QLabel* FlbCheckResult = nullptr;
  QSlider* FtbVolume = nullptr;

  QComboBox* FcbUpload = nullptr;
  QComboBox* FcbDownload = nullptr;
  QLabel* FlbUploadBytes = nullptr;
  QLabel* FlbDownloadBytes = nullptr;

  QLineEdit* FedDefaultGuestName = nullptr;
  QCheckBox* FcbBlockWhispers = nullptr;
  std::array<QRadioButton*, 4> FrbLog{};
  QComboBox* FcbColourScheme = nullptr;
  QComboBox* FcbSpeech = nullptr;

  QPushButton* FbtnOk = nullptr;
  QPushButton* FbtnCancel = nullptr;
  QPushButton* FbtnApply = nullptr;

  TInfoBox FInfoBox;
  TWaveChooser FWaveChooser;
  TDesktopLister FDesktopLister;
  std::unique_ptr<TDesktopDeviceWatch> FDesktopWatch; // while the dialog is open
};

} // namespace orlavonix
