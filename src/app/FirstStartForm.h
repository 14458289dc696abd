#pragma once

// The first-start setup: three short pages (sound, talking, you), each skippable, the whole
// dismissed with Escape. TFirstStart decides at start-up whether it shows, offers it again
// from the Settings menu and writes what it leads to.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QWidget>

#include "app/FirstStartRules.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;

namespace orlavonix {

class TClient;
class TClientKeyPressBase;
class TConfigFile;
class TLinuxSound;
class TSettingsProgram;
class TfrmChooseKey;
class TfrmSoundSettings;

// The microphone's level as a bar on the voice activation scale (MeterFraction), with an
// optional mark the user drags (or moves with the arrow keys) to set the activation level.
class TLevelMeter : public QWidget {
  Q_OBJECT
public:
  explicit TLevelMeter(bool WithMark, QWidget* Parent = nullptr);
  void SetLevel(double Fraction);
  double Level() const { return FLevel; }
  // Slider positions 0..40 (the sound settings dialog's voice activation level).
  void SetMark(int Position);
  int Mark() const { return FMark; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The bar's colour: a picture of the page shows the level by it.
  static QColor BarColour();

signals:
  void MarkChanged(int Position);

protected:
  void paintEvent(QPaintEvent* E) override;
  void mousePressEvent(QMouseEvent* E) override;
  void mouseMoveEvent(QMouseEvent* E) override;
  void keyPressEvent(QKeyEvent* E) override;

private:
  QRect Track() const;
  void MoveMarkTo(int X);
  bool FWithMark;
  double FLevel = 0.0;
  int FMark = 10;
};

struct TFirstStartContext {
  TClient* Client = nullptr;
  TLinuxSound* Sound = nullptr;
  TConfigFile* Config = nullptr;
  TClientKeyPressBase* KeyPress = nullptr;
  TfrmChooseKey* ChooseKey = nullptr; // none: the key cannot be set here
  TSettingsProgram* Program = nullptr;
  // Takes the stored talk mode again after a finished setup; may be none.
  TfrmSoundSettings* SoundSettings = nullptr;
  TSoundDeviceProbe Probe;
  // A desktop session whose global shortcuts go through the portal (no key sampler).
  bool PortalSession = false;
};

class TfrmFirstStart : public QDialog {
  Q_OBJECT
public:
  explicit TfrmFirstStart(TFirstStartContext Context, QWidget* Parent = nullptr);
  ~TfrmFirstStart() override;

  // Shows the setup modally from its first page. True when it was finished; then the
  // choices are written and the file saved. Dismissed: only the dismissal is written.
  bool Execute();
  TFirstStartPage Page() const;
  const TFirstStartChoices& Choices() const { return FChoices; }
  const std::vector<TFirstStartDevice>& Devices() const { return FDevices; }

private:
  void BuildSoundPage(QWidget* Page);
  void BuildTalkingPage(QWidget* Page);
  void BuildYouPage(QWidget* Page);
  void ShowPage(TFirstStartPage Page);
  void Next(bool Take);
  void Back();
  void TakePage(TFirstStartPage Page);
  void OpenChosenDevice();
  void PlayTestSound();
  void SetHearYourself(bool On);
  void ApplyCleanVoice();
  void ApplyTalkMode();
  void SetKey();
  void ShowKey();
  void PollMeter();
  void Finish();
  void RestoreEngine();

  TFirstStartContext FContext;
  TFirstStartChoices FChoices;
  std::vector<TFirstStartDevice> FDevices;
  // What the engine had open when the setup began: back to it when the sound page is skipped.
  TSoundDeviceChoice FStartDevice;
  bool FStartTalkHeld = false;
  bool FStartPushToTalk = false;
  int32_t FStartVoxLevel = 0;
  uint8_t FStartKeyType = 0;
  uint8_t FStartKeyCode = 0;
  std::vector<int16_t> FTestSound;
  bool FFinished = false;
  double FShownLevel = 0.0;

  QLabel* FlbStep = nullptr;
  QStackedWidget* FPages = nullptr;
  QComboBox* FcbDevice = nullptr;
  QLabel* FlbDeviceState = nullptr;
  TLevelMeter* FmtSoundLevel = nullptr;
  QPushButton* FbtnTestSound = nullptr;
  QPushButton* FbtnHearYourself = nullptr;
  QCheckBox* FcbEchoCancel = nullptr;
  QCheckBox* FcbNoiseSuppression = nullptr;
  QRadioButton* FrbPushToTalk = nullptr;
  QRadioButton* FrbVoiceActivation = nullptr;
  QLabel* FlbPushKey = nullptr;
  QPushButton* FbtnSetKey = nullptr;
  QPushButton* FbtnShortcuts = nullptr;
  TLevelMeter* FmtTalkLevel = nullptr;
  QLineEdit* FedNickname = nullptr;
  QPushButton* FbtnBack = nullptr;
  QPushButton* FbtnSkip = nullptr;
  QPushButton* FbtnNext = nullptr;
  QTimer* FMeterTimer = nullptr;
};

// The setup as the program runs it: the Settings menu entry, the start-up decision and the
// way on to the connect dialog.
class TFirstStart : public QObject {
  Q_OBJECT
public:
  // Context without Probe: the machine is asked. OpenConnect runs after a finished setup.
  TFirstStart(TFirstStartContext Context, std::function<void()> OpenConnect,
              QObject* Parent = nullptr);
  // Adds "First-start setup" to the Settings menu.
  void AddToMenu(class QMenu& Settings);
  // Applies FirstStartAction with the stored state read from the settings: Wait stores the
  // waiting mark (and saves), Show runs the setup once the event loop turns.
  TFirstStartAction Start(TFirstStartInputs Inputs);
  // Shows the setup now; true when finished.
  bool Run();
  TfrmFirstStart* Form() const { return FForm; }

private:
  TFirstStartContext FContext;
  std::function<void()> FOpenConnect;
  TfrmFirstStart* FForm = nullptr; // while it shows
};

} // namespace orlavonix
