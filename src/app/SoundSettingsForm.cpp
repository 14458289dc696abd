#include "app/SoundSettingsForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/DialogPlacement.h"
#include "app/SettingsRules.h"
#include "client/ClientProtocol.h"
#include "config/ConfigSections.h"
#include "keys/ChooseKeyForm.h"
#include "keys/ClientKeyPressBase.h"
#include "voice/SoundUtils.h"

namespace orlavonix {

namespace {

template <typename T> T* Named(T* W, const char* Name, const QString& Accessible) {
  W->setObjectName(QString::fromLatin1(Name));
  W->setAccessibleName(Accessible);
  return W;
}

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

const QString ActivateCaption = QStringLiteral("&Activate local test mode");
const QString DeactivateCaption = QStringLiteral("De&activate local test mode");

} // namespace

TfrmSoundSettings::TfrmSoundSettings(TClient& Client, TClientKeyPressBase& KeyPress,
                                     TConfigFile& Config, TfrmChooseKey& ChooseKey, QWidget* Parent)
    : QDialog(Parent), FClient(Client), FKeyPress(KeyPress), FConfig(Config),
      FChooseKey(ChooseKey) {
  setObjectName(QStringLiteral("frmSoundSettings"));
  setWindowTitle(QStringLiteral("Sound Settings"));
  setModal(true);
  auto* Main = new QVBoxLayout(this);

  auto* Output = Named(new QGroupBox(QStringLiteral("Output Volume"), this), "gbOutputVolume",
                       QStringLiteral("Output Volume"));
  auto* O = new QGridLayout(Output);
  tbVolume =
      Named(new QSlider(Qt::Horizontal, Output), "tbVolume", QStringLiteral("Output volume"));
  tbVolume->setRange(0, 20);
  tbVolume->setValue(10);
  tbVolume->setTickPosition(QSlider::TicksBelow);
  auto* Min = new QLabel(QStringLiteral("&min"), Output);
  Min->setBuddy(tbVolume);
  O->addWidget(tbVolume, 0, 0, 1, 3);
  O->addWidget(Min, 1, 0, Qt::AlignLeft);
  O->addWidget(new QLabel(QStringLiteral("normal"), Output), 1, 1, Qt::AlignHCenter);
  O->addWidget(new QLabel(QStringLiteral("max"), Output), 1, 2, Qt::AlignRight);
  Main->addWidget(Output);

  auto* Method = Named(new QGroupBox(QStringLiteral("Voice Send Method"), this),
                       "gbVoiceSendMethod", QStringLiteral("Voice Send Method"));
  auto* M = new QGridLayout(Method);
  rbPushToTalk = Named(new QRadioButton(QStringLiteral("&Push to talk"), Method), "rbPushToTalk",
                       QStringLiteral("Push to talk"));
  rbVoiceActivation = Named(new QRadioButton(QStringLiteral("&Voice Activation"), Method),
                            "rbVoiceActivation", QStringLiteral("Voice Activation"));
  rbVoiceActivation->setChecked(true);
  lbPushKey = Named(new QLabel(Method), "lbPushKey", QStringLiteral("Push-to-talk key"));
  btnSet = Named(new QPushButton(QStringLiteral("&Set"), Method), "btnSet",
                 QStringLiteral("Set push-to-talk key"));
  btnClear = Named(new QPushButton(QStringLiteral("C&lear"), Method), "btnClear",
                   QStringLiteral("Clear push-to-talk key"));
  btnSet->setAutoDefault(false);
  btnClear->setAutoDefault(false);
  auto* Level = new QLabel(QStringLiteral("Voice activation &level"), Method);
  tbVoiceActivation = Named(new QSlider(Qt::Horizontal, Method), "tbVoiceActivation",
                            QStringLiteral("Voice activation level"));
  tbVoiceActivation->setRange(0, 40);
  tbVoiceActivation->setValue(10);
  tbVoiceActivation->setTickPosition(QSlider::TicksBelow);
  Level->setBuddy(tbVoiceActivation);
  M->addWidget(rbPushToTalk, 0, 0);
  M->addWidget(lbPushKey, 0, 1);
  M->addWidget(btnSet, 0, 2);
  M->addWidget(btnClear, 0, 3);
  M->addWidget(rbVoiceActivation, 1, 0);
  M->addWidget(Level, 2, 0, 1, 4);
  M->addWidget(tbVoiceActivation, 3, 0, 1, 4);
  M->addWidget(new QLabel(QStringLiteral("whisper"), Method), 4, 0, Qt::AlignLeft);
  M->addWidget(new QLabel(QStringLiteral("shout"), Method), 4, 3, Qt::AlignRight);
  Main->addWidget(Method);

  auto* Test = Named(new QGroupBox(QStringLiteral("Local Test"), this), "gbLocalTest",
                     QStringLiteral("Local Test"));
  auto* T = new QGridLayout(Test);
  auto* CodecLabel = new QLabel(QStringLiteral("Test &Codec:"), Test);
  cbCodecs = Named(new QComboBox(Test), "cbCodecs", QStringLiteral("Test Codec"));
  for (int32_t Codec = 0; Codec <= 12; ++Codec)
    if (Codec != 4)
      cbCodecs->addItem(QString::fromStdString(CodecName(Codec)), Codec);
  CodecLabel->setBuddy(cbCodecs);
  btnLoopback = Named(new QPushButton(ActivateCaption, Test), "btnLoopback",
                      QStringLiteral("Local test mode"));
  btnLoopback->setAutoDefault(false);
  im1 = Named(new QLabel(Test), "im1", QStringLiteral("Test mode"));
  im1->setPixmap(Lamp(Qt::lightGray));
  im2 = Named(new QLabel(Test), "im2", QStringLiteral("Talking"));
  im2->setPixmap(Lamp(QColor(0, 200, 0)));
  im2->setVisible(false);
  T->addWidget(CodecLabel, 0, 0);
  T->addWidget(cbCodecs, 0, 1, 1, 3);
  T->addWidget(btnLoopback, 1, 0, 1, 2);
  T->addWidget(im1, 1, 2);
  T->addWidget(im2, 1, 3);
  Main->addWidget(Test);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  btnClose =
      Named(new QPushButton(QStringLiteral("&Close"), this), "btnClose", QStringLiteral("Close"));
  btnClose->setDefault(true);
  Buttons->addWidget(btnClose);
  Main->addLayout(Buttons);

  connect(tbVolume, &QSlider::valueChanged, this, [this] { ApplyVolume(); });
  connect(rbPushToTalk, &QRadioButton::clicked, this, [this] { ApplySendMethod(); });
  connect(rbVoiceActivation, &QRadioButton::clicked, this, [this] { ApplySendMethod(); });
  connect(tbVoiceActivation, &QSlider::valueChanged, this, [this] { ApplyVoxLevel(); });
  connect(btnSet, &QPushButton::clicked, this, [this] { btnSetClick(); });
  connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
  connect(btnLoopback, &QPushButton::clicked, this, [this] { btnLoopbackClick(); });
  connect(cbCodecs, &QComboBox::currentIndexChanged, this,
          [this] { FClient.snd_SetLoopbackCodec(cbCodecs->currentData().toInt()); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(this, &QDialog::finished, this, [this] { FinishShowing(); });

  LoadVolumes();
  // The voice path starts with its own defaults; give it what the controls show.
  ApplyVolume();
  ApplySendMethod();
  ApplyVoxLevel();
  FClient.snd_SetLoopbackCodec(cbCodecs->currentData().toInt());
  ShowPushKey();
}

void TfrmSoundSettings::LoadVolumes() {
  const std::optional<TVolumeSettings> V = ReadVolumeSettings(FConfig);
  if (!V)
    return;
  tbVolume->setValue(std::clamp(V->OutputVolume, 0, 20));
  (V->PushToTalk ? rbPushToTalk : rbVoiceActivation)->setChecked(true);
  tbVoiceActivation->setValue(std::clamp(V->ActivationLevel, 0, 40));
}

void TfrmSoundSettings::StoreVolumes() {
  TVolumeSettings V;
  V.OutputVolume = tbVolume->value();
  V.PushToTalk = rbPushToTalk->isChecked();
  V.ActivationLevel = tbVoiceActivation->value();
  WriteVolumeSettings(FConfig, V);
}

void TfrmSoundSettings::ApplyVolume() {
  FClient.snd_SetVolume(OutputGainOfPosition(tbVolume->value()));
}

void TfrmSoundSettings::ApplySendMethod() {
  FClient.snd_SetPushToTalk(rbPushToTalk->isChecked());
}

void TfrmSoundSettings::ApplyVoxLevel() {
  FClient.snd_SetVoxLevel(VoxLevelOfPosition(tbVoiceActivation->value()));
}

int TfrmSoundSettings::VolumePosition() const {
  return tbVolume->value();
}

void TfrmSoundSettings::SetVolumeValue(int V) {
  tbVolume->setValue(V / 10);
}

void TfrmSoundSettings::VolumeUp() {
  if (tbVolume->value() < 20)
    tbVolume->setValue(tbVolume->value() + 1);
}

void TfrmSoundSettings::VolumeDown() {
  if (tbVolume->value() > 0)
    tbVolume->setValue(tbVolume->value() - 1);
}

void TfrmSoundSettings::ShowPushKey() {
  const std::string Name =
      FKeyPress.PushToTalkKey().Assigned() ? FKeyPress.PushToTalkKeyName() : std::string("None");
  lbPushKey->setText(QString::fromStdString(Name));
}

void TfrmSoundSettings::btnSetClick() {
  // The press that chose the last key may also have clicked this button.
  if (FLastKeyChoice &&
      std::chrono::steady_clock::now() - *FLastKeyChoice < std::chrono::milliseconds(500))
    return;
  FChooseKey.Execute();
  FKeyPress.SetPushToTalkKey(FChooseKey.ChosenType(), FChooseKey.ChosenCode());
  ShowPushKey();
  FLastKeyChoice = std::chrono::steady_clock::now();
}

void TfrmSoundSettings::btnClearClick() {
  FKeyPress.SetPushToTalkKey(itNone, 0);
  ShowPushKey();
}

void TfrmSoundSettings::SetLoopback(bool Active) {
  FLoopbackActive = Active;
  FClient.snd_SetLoopback(Active);
  btnLoopback->setText(Active ? DeactivateCaption : ActivateCaption);
  if (!Active)
    im2->setVisible(false);
}

void TfrmSoundSettings::btnLoopbackClick() {
  SetLoopback(!FLoopbackActive);
}

void TfrmSoundSettings::ShowTalking(bool Talking) {
  im2->setVisible(Talking && FLoopbackActive);
}

void TfrmSoundSettings::FinishShowing() {
  SetLoopback(false);
  StoreVolumes();
  FKeyPress.SaveToConfig(FConfig);
  FConfig.Save();
}

void TfrmSoundSettings::Execute() {
  FLoopbackActive = false;
  btnLoopback->setText(ActivateCaption);
  ShowPushKey();
  CenterOverMainForm(this);
  exec();
}

} // namespace orlavonix
