#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

namespace orlavonix {

class TCleanVoice;
class TClient;
class TClientKeyPressBase;
class TConfigFile;
class TfrmChooseKey;

// The sound settings dialog: output volume, push-to-talk or voice activation with its
// key and level, the microphone clean-up switches, and the local test mode. Every change
// acts at once.
class TfrmSoundSettings : public QDialog {
  Q_OBJECT
public:
  TfrmSoundSettings(TClient& Client, TClientKeyPressBase& KeyPress, TConfigFile& Config,
                    TfrmChooseKey& ChooseKey, TCleanVoice& Clean, QWidget* Parent = nullptr);

  void Execute();
  // The key actions' way to the output volume: V in percent, moved to V div 10.
  void SetVolumeValue(int V);
  void VolumeUp();
  void VolumeDown();
  int VolumePosition() const;
  // The own player started or stopped talking.
  void ShowTalking(bool Talking);
  bool LoopbackActive() const { return FLoopbackActive; }
  // Takes the stored volume, talk mode and level again (another dialog wrote them).
  void ReloadStored();

private:
  void LoadVolumes();
  void StoreVolumes();
  void ApplyVolume();
  void ApplySendMethod();
  void ApplyVoxLevel();
  void ApplyCleanVoice();
  void ShowPushKey();
  void btnSetClick();
  void btnClearClick();
  void btnLoopbackClick();
  void SetLoopback(bool Active);
  void FinishShowing();

  TClient& FClient;
  TClientKeyPressBase& FKeyPress;
  TConfigFile& FConfig;
  TfrmChooseKey& FChooseKey;
  TCleanVoice& FClean;
  bool FLoopbackActive = false;
  std::optional<std::chrono::steady_clock::time_point> FLastKeyChoice;

  QSlider* FtbVolume = nullptr;
  QRadioButton* FrbPushToTalk = nullptr;
  QRadioButton* FrbVoiceActivation = nullptr;
  QLabel* FlbPushKey = nullptr;
  QPushButton* FbtnSet = nullptr;
  QPushButton* FbtnClear = nullptr;
  QSlider* FtbVoiceActivation = nullptr;
  QCheckBox* FcbEchoCancel = nullptr;
  QCheckBox* FcbNoiseSuppression = nullptr;
  QComboBox* FcbCodecs = nullptr;
  QPushButton* FbtnLoopback = nullptr;
  QLabel* Fim1 = nullptr;
  QLabel* Fim2 = nullptr;
  QPushButton* FbtnClose = nullptr;
};

} // namespace orlavonix
