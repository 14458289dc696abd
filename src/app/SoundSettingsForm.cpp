/*
 * Builds the sound settings dialog and passes each control change straight to the client's sound
 * calls, the clean-voice engine or the config. Slider, radio and check box signals call the Apply
 * methods at once. Volumes, talk mode and key are stored only when the dialog finishes, but
 * ApplyCleanVoice writes the clean-up switches on each toggle. The constructor loads the stored
 * volumes and pushes them, with the first codec, into the client, so the voice path matches the
 * controls before the dialog is ever shown. Execute copies the engine's clean-up state into the
 * check boxes, resets the test mode caption and runs the dialog modally.
 */
#include "app/SoundSettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "app/DialogPlacement.h"
#include "app/SettingsRules.h"
#include "app/WidgetNames.h"
#include "client/ClientProtocol.h"
#include "config/ConfigSections.h"
#include "keys/ChooseKeyForm.h"
#include "keys/ClientKeyPressBase.h"
#include "voice/CleanVoice.h"
#include "voice/SoundUtils.h"

namespace orlavonix {

namespace {

// Draws a 16 by 16 filled circle on a transparent pixmap, for use as a status lamp.
QPixmap Lamp(const QColor& Colour) {
  QPixmap P(16, 16);
  P.fill(Qt::transparent);
  QPainter Painter(&P);
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setBrush(Colour);
  Painter.setPen(Qt::darkGray);
  Painter.drawEllipse(1, 1, 14, 14);
  return P;
}

QString ActivateCaption() {
  return QStringLiteral("&Activate local test mode");
}
QString DeactivateCaption() {
  return QStringLiteral("De&activate local test mode");
}

} // namespace

TfrmSoundSettings::TfrmSoundSettings(TClient& Client, TClientKeyPressBase& KeyPress,
                                     TConfigFile& Config, TfrmChooseKey& ChooseKey,
                                     TCleanVoice& Clean, QWidget* Parent)
    : QDialog(Parent), FClient(Client), FKeyPress(KeyPress), FConfig(Config), FChooseKey(ChooseKey),
      FClean(Clean) {
  setObjectName(QStringLiteral("frmSoundSettings"));
  setWindowTitle(QStringLiteral("Sound Settings"));
  setModal(true);
  auto* Main = new QVBoxLayout(this);

  auto* Output = Named(new QGroupBox(QStringLiteral("Output Volume"), this), "gbOutputVolume",
                       QStringLiteral("Output Volume"));
  auto* O = new QGridLayout(Output);
  FtbVolume =
      Named(new QSlider(Qt::Horizontal, Output), "tbVolume", QStringLiteral("Output volume"));
  // Volume positions run from 0 to 20, with 10 in the middle under the normal label.
  // OutputGainOfPosition turns a position into the gain the client is given.
  FtbVolume->setRange(0, 20);
  FtbVolume->setValue(10);
  FtbVolume->setTickPosition(QSlider::TicksBelow);
  auto* Min = new QLabel(QStringLiteral("&min"), Output);
  Min->setBuddy(FtbVolume);
  O->addWidget(FtbVolume, 0, 0, 1, 3);
  O->addWidget(Min, 1, 0, Qt::AlignLeft);
  O->addWidget(new QLabel(QStringLiteral("normal"), Output), 1, 1, Qt::AlignHCenter);
  O->addWidget(new QLabel(QStringLiteral("max"), Output), 1, 2, Qt::AlignRight);
  Main->addWidget(Output);

  auto* Method = Named(new QGroupBox(QStringLiteral("Voice Send Method"), this),
                       "gbVoiceSendMethod", QStringLiteral("Voice Send Method"));
  auto* M = new QGridLayout(Method);
  FrbPushToTalk = Named(new QRadioButton(QStringLiteral("&Push to talk"), Method), "rbPushToTalk",
                        QStringLiteral("Push to talk"));
  FrbVoiceActivation = Named(new QRadioButton(QStringLiteral("&Voice Activation"), Method),
                             "rbVoiceActivation", QStringLiteral("Voice Activation"));
  // Voice activation is the choice shown when nothing is stored.
  FrbVoiceActivation->setChecked(true);
  FlbPushKey = Named(new QLabel(Method), "lbPushKey", QStringLiteral("Push-to-talk key"));
  FbtnSet = Named(new QPushButton(QStringLiteral("&Set"), Method), "btnSet",
                  QStringLiteral("Set push-to-talk key"));
  FbtnClear = Named(new QPushButton(QStringLiteral("Clea&r"), Method), "btnClear",
                    QStringLiteral("Clear push-to-talk key"));
  // These buttons are not auto-default, so Enter in the dialog goes to Close, which is the default
  // button.
  FbtnSet->setAutoDefault(false);
  FbtnClear->setAutoDefault(false);
  auto* Level = new QLabel(QStringLiteral("Voice activation &level"), Method);
  FtbVoiceActivation = Named(new QSlider(Qt::Horizontal, Method), "tbVoiceActivation",
                             QStringLiteral("Voice activation level"));
  // Activation level positions run from 0 to 40. VoxLevelOfPosition turns a position into the
  // level the client is given.
  FtbVoiceActivation->setRange(0, 40);
  FtbVoiceActivation->setValue(10);
  FtbVoiceActivation->setTickPosition(QSlider::TicksBelow);
  Level->setBuddy(FtbVoiceActivation);
  M->addWidget(FrbPushToTalk, 0, 0);
  M->addWidget(FlbPushKey, 0, 1);
  M->addWidget(FbtnSet, 0, 2);
  M->addWidget(FbtnClear, 0, 3);
  M->addWidget(FrbVoiceActivation, 1, 0);
  M->addWidget(Level, 2, 0, 1, 4);
  M->addWidget(FtbVoiceActivation, 3, 0, 1, 4);
  M->addWidget(new QLabel(QStringLiteral("whisper"), Method), 4, 0, Qt::AlignLeft);
  M->addWidget(new QLabel(QStringLiteral("shout"), Method), 4, 3, Qt::AlignRight);
  Main->addWidget(Method);

  // Beside the test mode, so the difference can be heard at once.
  auto* CleanUp = Named(new QGroupBox(QStringLiteral("Microphone Clean-up"), this), "gbCleanVoice",
                        QStringLiteral("Microphone Clean-up"));
  auto* C = new QVBoxLayout(CleanUp);
  FcbEchoCancel = Named(new QCheckBox(QStringLiteral("&Echo cancellation"), CleanUp),
                        "cbEchoCancel", QStringLiteral("Echo cancellation"));
  FcbNoiseSuppression = Named(new QCheckBox(QStringLiteral("&Noise suppression"), CleanUp),
                              "cbNoiseSuppression", QStringLiteral("Noise suppression"));
  C->addWidget(FcbEchoCancel);
  C->addWidget(FcbNoiseSuppression);
  Main->addWidget(CleanUp);

  auto* Test = Named(new QGroupBox(QStringLiteral("Local Test"), this), "gbLocalTest",
                     QStringLiteral("Local Test"));
  auto* T = new QGridLayout(Test);
  auto* CodecLabel = new QLabel(QStringLiteral("Test Co&dec:"), Test);
  FcbCodecs = Named(new QComboBox(Test), "cbCodecs", QStringLiteral("Test Codec"));
  // Codec numbers 0 to 12, except 4, are listed. Each item keeps its number as item data, and that
  // number is what reaches snd_SetLoopbackCodec.
  for (int32_t Codec = 0; Codec <= 12; ++Codec)
    if (Codec != 4)
      FcbCodecs->addItem(QString::fromStdString(CodecName(Codec)), Codec);
  CodecLabel->setBuddy(FcbCodecs);
  FbtnLoopback = Named(new QPushButton(ActivateCaption(), Test), "btnLoopback",
                       QStringLiteral("Local test mode"));
  FbtnLoopback->setAutoDefault(false);
  Fim1 = Named(new QLabel(Test), "im1", QStringLiteral("Test mode"));
  // im1 is a fixed grey lamp. im2 is the green lamp, hidden until ShowTalking reports talk during
  // test mode.
  Fim1->setPixmap(Lamp(Qt::lightGray));
  Fim2 = Named(new QLabel(Test), "im2", QStringLiteral("Talking"));
  Fim2->setPixmap(Lamp(QColor(0, 200, 0)));
  Fim2->setVisible(false);
  T->addWidget(CodecLabel, 0, 0);
  T->addWidget(FcbCodecs, 0, 1, 1, 3);
  T->addWidget(FbtnLoopback, 1, 0, 1, 2);
  T->addWidget(Fim1, 1, 2);
  T->addWidget(Fim2, 1, 3);
  Main->addWidget(Test);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  FbtnClose =
      Named(new QPushButton(QStringLiteral("&Close"), this), "btnClose", QStringLiteral("Close"));
  FbtnClose->setDefault(true);
  Buttons->addWidget(FbtnClose);
  Main->addLayout(Buttons);

  connect(FtbVolume, &QSlider::valueChanged, this, [this] { ApplyVolume(); });
  connect(FrbPushToTalk, &QRadioButton::clicked, this, [this] { ApplySendMethod(); });
  connect(FrbVoiceActivation, &QRadioButton::clicked, this, [this] { ApplySendMethod(); });
  connect(FtbVoiceActivation, &QSlider::valueChanged, this, [this] { ApplyVoxLevel(); });
  connect(FcbEchoCancel, &QCheckBox::toggled, this, [this] { ApplyCleanVoice(); });
  connect(FcbNoiseSuppression, &QCheckBox::toggled, this, [this] { ApplyCleanVoice(); });
  connect(FbtnSet, &QPushButton::clicked, this, [this] { btnSetClick(); });
  connect(FbtnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
  connect(FbtnLoopback, &QPushButton::clicked, this, [this] { btnLoopbackClick(); });
  // The codec goes to the client on every change, whether or not test mode is active.
  connect(FcbCodecs, &QComboBox::currentIndexChanged, this,
          [this] { FClient.snd_SetLoopbackCodec(FcbCodecs->currentData().toInt()); });
  connect(FbtnClose, &QPushButton::clicked, this, &QDialog::accept);
  // finished is emitted for Close, Escape and the window's close box alike, so FinishShowing runs
  // however the dialog is left.
  connect(this, &QDialog::finished, this, [this] { FinishShowing(); });

  LoadVolumes();
  // The voice path starts with its own defaults; give it what the controls show.
  ApplyVolume();
  // setChecked in LoadVolumes does not emit clicked, so the send method reaches the client only
  // through this call.
  ApplySendMethod();
  ApplyVoxLevel();
  FClient.snd_SetLoopbackCodec(FcbCodecs->currentData().toInt());
  ShowPushKey();
}

void TfrmSoundSettings::LoadVolumes() {
  const std::optional<TVolumeSettings> V = ReadVolumeSettings(FConfig);
  if (!V)
    return;
  // Stored values are clamped to the slider ranges. If nothing is stored, the constructor's
  // defaults stay: position 10 for both sliders and voice activation.
  FtbVolume->setValue(std::clamp(V->OutputVolume, 0, 20));
  (V->PushToTalk ? FrbPushToTalk : FrbVoiceActivation)->setChecked(true);
  FtbVoiceActivation->setValue(std::clamp(V->ActivationLevel, 0, 40));
}

// The Apply calls are repeated here because setValue signals only on an actual change and
// setChecked never emits clicked.
void TfrmSoundSettings::ReloadStored() {
  LoadVolumes();
  ApplyVolume();
  ApplySendMethod();
  ApplyVoxLevel();
  ShowPushKey();
}

void TfrmSoundSettings::StoreVolumes() {
  // Slider positions are stored rather than gains, so LoadVolumes can set them back directly.
  TVolumeSettings V;
  V.OutputVolume = FtbVolume->value();
  V.PushToTalk = FrbPushToTalk->isChecked();
  V.ActivationLevel = FtbVoiceActivation->value();
  WriteVolumeSettings(FConfig, V);
}

void TfrmSoundSettings::ApplyVolume() {
  FClient.snd_SetVolume(OutputGainOfPosition(FtbVolume->value()));
}

void TfrmSoundSettings::ApplySendMethod() {
  FClient.snd_SetPushToTalk(FrbPushToTalk->isChecked());
}

void TfrmSoundSettings::ApplyVoxLevel() {
  FClient.snd_SetVoxLevel(VoxLevelOfPosition(FtbVoiceActivation->value()));
}

void TfrmSoundSettings::ApplyCleanVoice() {
  TCleanVoiceSettings S;
  S.EchoCancel = FcbEchoCancel->isChecked();
  S.NoiseSuppression = FcbNoiseSuppression->isChecked();
  // The engine is told first and the config written afterwards, so the stored switches match what
  // the engine was given.
  FClean.SetEchoCancel(S.EchoCancel);
  FClean.SetNoiseSuppression(S.NoiseSuppression);
  WriteCleanVoiceSettings(FConfig, S);
}

int TfrmSoundSettings::VolumePosition() const {
  return FtbVolume->value();
}

// For example, V = 75 gives position 7, because integer division drops the remainder. A result
// outside 0 to 20 is pinned to the slider's range by the slider itself.
void TfrmSoundSettings::SetVolumeValue(int V) {
  FtbVolume->setValue(V / 10);
}

void TfrmSoundSettings::VolumeUp() {
  // The volume moves one step and stops at 20; the slider's valueChanged signal then applies the
  // new gain.
  if (FtbVolume->value() < 20)
    FtbVolume->setValue(FtbVolume->value() + 1);
}

void TfrmSoundSettings::VolumeDown() {
  // The volume moves one step and stops at 0; the new gain is applied through valueChanged as with
  // VolumeUp.
  if (FtbVolume->value() > 0)
    FtbVolume->setValue(FtbVolume->value() - 1);
}

void TfrmSoundSettings::ShowPushKey() {
  // Shows None when no push-to-talk key is assigned.
  const std::string Name =
      FKeyPress.PushToTalkKey().Assigned() ? FKeyPress.PushToTalkKeyName() : std::string("None");
  FlbPushKey->setText(QString::fromStdString(Name));
}

void TfrmSoundSettings::btnSetClick() {
  // The press that chose the last key may also have clicked this button.
  if (FLastKeyChoice &&
      std::chrono::steady_clock::now() - *FLastKeyChoice < std::chrono::milliseconds(500))
    return;
  // The key chooser's Execute runs before the key is set, and its chosen type and code become the
  // push-to-talk key.
  FChooseKey.Execute();
  FKeyPress.SetPushToTalkKey(FChooseKey.ChosenType(), FChooseKey.ChosenCode());
  ShowPushKey();
  // The time is taken after the chooser closes, so the 500 ms window starts from the key press
  // that closed it.
  FLastKeyChoice = std::chrono::steady_clock::now();
}

void TfrmSoundSettings::btnClearClick() {
  // itNone with code 0 is how the key is cleared here.
  FKeyPress.SetPushToTalkKey(itNone, 0);
  ShowPushKey();
}

// Keeps the flag, the client's loopback and the button caption in step. Turning test mode off also
// hides the talking lamp.
void TfrmSoundSettings::SetLoopback(bool Active) {
  FLoopbackActive = Active;
  FClient.snd_SetLoopback(Active);
  FbtnLoopback->setText(Active ? DeactivateCaption() : ActivateCaption());
  if (!Active)
    Fim2->setVisible(false);
}

void TfrmSoundSettings::btnLoopbackClick() {
  SetLoopback(!FLoopbackActive);
}

void TfrmSoundSettings::ShowTalking(bool Talking) {
  // Both conditions must hold, so talking outside test mode never lights the lamp.
  Fim2->setVisible(Talking && FLoopbackActive);
}

void TfrmSoundSettings::FinishShowing() {
  // Loopback is switched off first, so closing the dialog never leaves test mode running. The
  // volumes and push-to-talk key are then written and the config saved once.
  SetLoopback(false);
  StoreVolumes();
  FKeyPress.SaveToConfig(FConfig);
  FConfig.Save();
}

void TfrmSoundSettings::Execute() {
  // The engine holds the switches (the window applies the stored ones at start-up).
  {
    // Signals are blocked so that copying the engine's state does not run ApplyCleanVoice, which
    // would write the config on every open.
    const QSignalBlocker A(FcbEchoCancel), B(FcbNoiseSuppression);
    FcbEchoCancel->setChecked(FClean.EchoCancel());
    FcbNoiseSuppression->setChecked(FClean.NoiseSuppression());
  }
  // FinishShowing already turned loopback off in the client at the last close, and it starts off
  // at construction, so only the flag and caption are reset here.
  FLoopbackActive = false;
  FbtnLoopback->setText(ActivateCaption());
  ShowPushKey();
  CenterOverMainForm(this);
  exec();
}

} // namespace orlavonix
