#include "app/SettingsForm.h"

#include <chrono>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/DialogPlacement.h"
#include "client/ClientProtocol.h"
#include "config/ConfigFile.h"
#include "notify/EventSoundNames.h"
#include "notify/SoundNotifications.h"
#include "protocol/ClientProtocolTypes.h"
#include "voice/LinuxSound.h"

namespace orlavonix {

namespace {

const char* const BandwidthChoices[] = {"unlimited", "6", "7", "15", "17", "24", "32", "64", "128"};

template <typename T> T* Named(T* W, const char* Name, const QString& Accessible) {
  W->setObjectName(QString::fromLatin1(Name));
  W->setAccessibleName(Accessible);
  return W;
}

QString Q(const std::string& S) {
  return QString::fromStdString(S);
}

} // namespace

TfrmSettings::TfrmSettings(TLinuxSound& Sound, TSoundNotifications& Sounds, TClient& Client,
                           TConfigFile& Config, TSettingsProgram& Program, QWidget* Parent)
    : QDialog(Parent), FSound(Sound), FSounds(Sounds), FClient(Client), FConfig(Config),
      FProgram(Program) {
  setObjectName(QStringLiteral("frmSettings"));
  setWindowTitle(QStringLiteral("Settings"));
  setModal(true);
  FInfoBox = [this](const QString& Text) {
    QMessageBox::information(this, QStringLiteral("Information"), Text);
  };
  FWaveChooser = [this](const QString& Dir) {
    return QFileDialog::getOpenFileName(this, QStringLiteral("Open"), Dir,
                                        QStringLiteral("Wave files (*.wav)"));
  };

  auto* Main = new QVBoxLayout(this);
  FPages = Named(new QTabWidget(this), "pcSettings", QStringLiteral("Settings pages"));
  Main->addWidget(FPages);
  BuildSoundDevicesPage(FPages);
  BuildSoundsPage(FPages);
  BuildBandwidthPage(FPages);
  BuildOtherPage(FPages);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  btnOk = Named(new QPushButton(QStringLiteral("&Ok"), this), "btnOk", QStringLiteral("Ok"));
  btnCancel = Named(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel",
                    QStringLiteral("Cancel"));
  btnApply =
      Named(new QPushButton(QStringLiteral("&Apply"), this), "btnApply", QStringLiteral("Apply"));
  btnOk->setDefault(true);
  Buttons->addWidget(btnOk);
  Buttons->addWidget(btnCancel);
  Buttons->addWidget(btnApply);
  Main->addLayout(Buttons);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnApply, &QPushButton::clicked, this, [this] {
    btnApply->setEnabled(false);
    Apply();
  });
}

void TfrmSettings::BuildSoundDevicesPage(QTabWidget* Pages) {
  auto* Page = new QWidget;
  Page->setObjectName(QStringLiteral("tsSoundDevices"));
  auto* L = new QVBoxLayout(Page);

  auto* Driver = Named(new QGroupBox(QStringLiteral("Sound Driver"), Page), "gbSoundDriver",
                       QStringLiteral("Sound Driver"));
  auto* G = new QGridLayout(Driver);
  rbSoundDefault = Named(new QRadioButton(QStringLiteral("&Default  (oss /dev/dsp)"), Driver),
                         "rbSoundDefault", QStringLiteral("Default  (oss /dev/dsp)"));
  rbSoundOther = Named(new QRadioButton(QStringLiteral("&Other"), Driver), "rbSoundOther",
                       QStringLiteral("Other"));
  edSoundOther = Named(new QLineEdit(Driver), "edSoundOther", QStringLiteral("Other sound device"));
  rbSoundNetwork = Named(new QRadioButton(QStringLiteral("default &network (8780:L)"), Driver),
                         "rbSoundNetwork", QStringLiteral("default network (8780:L)"));
  G->addWidget(rbSoundDefault, 0, 0, 1, 2);
  G->addWidget(rbSoundOther, 1, 0);
  G->addWidget(edSoundOther, 1, 1);
  G->addWidget(rbSoundNetwork, 2, 0, 1, 2);
  L->addWidget(Driver);

  auto* Buffer = Named(new QGroupBox(QStringLiteral("Sound Buffer Size"), Page), "gbSoundBuffer",
                       QStringLiteral("Sound Buffer Size"));
  auto* B = new QGridLayout(Buffer);
  tbSoundBuffer = Named(new QSlider(Qt::Horizontal, Buffer), "tbSoundBuffer",
                        QStringLiteral("Sound buffer size"));
  tbSoundBuffer->setRange(0, 2);
  tbSoundBuffer->setPageStep(1);
  tbSoundBuffer->setTickPosition(QSlider::TicksBelow);
  auto* Low = new QLabel(QStringLiteral("Lowest latency"), Buffer);
  auto* High = new QLabel(QStringLiteral("Best sound Quality"), Buffer);
  Low->setBuddy(tbSoundBuffer);
  B->addWidget(tbSoundBuffer, 0, 0, 1, 2);
  B->addWidget(Low, 1, 0, Qt::AlignLeft);
  B->addWidget(High, 1, 1, Qt::AlignRight);
  L->addWidget(Buffer);
  L->addStretch();
  Pages->addTab(Page, QStringLiteral("Sound &Devices"));

  auto Enable = [this] {
    if (!FLoading)
      btnApply->setEnabled(true);
  };
  for (QRadioButton* R : {rbSoundDefault, rbSoundOther, rbSoundNetwork})
    connect(R, &QRadioButton::toggled, this, Enable);
  connect(tbSoundBuffer, &QSlider::valueChanged, this, Enable);
  connect(rbSoundOther, &QRadioButton::clicked, this, [this] {
    edSoundOther->setFocus();
    edSoundOther->selectAll();
  });
  connect(edSoundOther, &QLineEdit::textEdited, this, [this, Enable] {
    rbSoundOther->setChecked(true);
    Enable();
  });
}

void TfrmSettings::BuildSoundsPage(QTabWidget* Pages) {
  auto* Page = new QWidget;
  Page->setObjectName(QStringLiteral("tsSounds"));
  auto* L = new QVBoxLayout(Page);

  auto* Actions =
      Named(new QGroupBox(QStringLiteral("Actions"), Page), "gbActions", QStringLiteral("Actions"));
  auto* A = new QVBoxLayout(Actions);
  tvActions = Named(new QTreeWidget(Actions), "tvActions", QStringLiteral("Event sounds"));
  tvActions->setHeaderHidden(true);
  for (const TEventSoundGroup& Group : EventSoundGroups) {
    auto* Node = new QTreeWidgetItem(tvActions, QStringList{QString::fromLatin1(Group.Caption)});
    Node->setData(0, Qt::UserRole, 0);
    for (int Event = Group.First; Event <= Group.Last; ++Event) {
      auto* Child = new QTreeWidgetItem(
          Node, QStringList{QString::fromLatin1(EventSoundNames[Event - 1].DisplayName)});
      Child->setData(0, Qt::UserRole, Event);
    }
  }
  tvActions->expandAll();
  A->addWidget(tvActions);
  auto* Row = new QHBoxLayout;
  btnDefaultAll = Named(new QPushButton(QStringLiteral("Default A&ll"), Actions), "btnDefaultAll",
                        QStringLiteral("Default All"));
  cbDisableSounds = Named(new QCheckBox(QStringLiteral("Disable all &sounds"), Actions),
                          "cbDisableSounds", QStringLiteral("Disable all sounds"));
  Row->addWidget(btnDefaultAll);
  Row->addWidget(cbDisableSounds);
  A->addLayout(Row);
  L->addWidget(Actions);

  gbWaveFile = Named(new QGroupBox(QStringLiteral("Wave File"), Page), "gbWaveFile",
                     QStringLiteral("Wave File"));
  auto* W = new QGridLayout(gbWaveFile);
  auto* FileLabel = new QLabel(QStringLiteral("&File:"), gbWaveFile);
  edFilename = Named(new QLineEdit(gbWaveFile), "edFilename", QStringLiteral("Wave file"));
  edFilename->setReadOnly(true);
  FileLabel->setBuddy(edFilename);
  btnBrowse = Named(new QPushButton(QStringLiteral("..."), gbWaveFile), "btnBrowse",
                    QStringLiteral("Choose wave file"));
  btnClear = Named(new QPushButton(QStringLiteral("Clea&r"), gbWaveFile), "btnClear",
                   QStringLiteral("Clear"));
  btnDefault = Named(new QPushButton(QStringLiteral("D&efault"), gbWaveFile), "btnDefault",
                     QStringLiteral("Default"));
  btnCheckFile = Named(new QPushButton(QStringLiteral("C&heck File"), gbWaveFile), "btnCheckFile",
                       QStringLiteral("Check File"));
  lbCheckResult = Named(new QLabel(gbWaveFile), "lbCheckResult", QStringLiteral("Check result"));
  lbCheckResult->setWordWrap(true);
  W->addWidget(FileLabel, 0, 0);
  W->addWidget(edFilename, 0, 1, 1, 3);
  W->addWidget(btnBrowse, 0, 4);
  W->addWidget(btnClear, 1, 1);
  W->addWidget(btnDefault, 1, 2);
  W->addWidget(btnCheckFile, 1, 3);
  W->addWidget(lbCheckResult, 2, 0, 1, 5);
  L->addWidget(gbWaveFile);

  auto* Volume =
      Named(new QGroupBox(QStringLiteral("Volume"), Page), "gbVolume", QStringLiteral("Volume"));
  auto* V = new QGridLayout(Volume);
  tbVolume =
      Named(new QSlider(Qt::Horizontal, Volume), "tbVolume", QStringLiteral("Event sound volume"));
  tbVolume->setRange(0, 10);
  tbVolume->setTickPosition(QSlider::TicksBelow);
  auto* Full = new QLabel(QStringLiteral("100%"), Volume);
  Full->setBuddy(tbVolume);
  V->addWidget(tbVolume, 0, 0, 1, 2);
  V->addWidget(Full, 1, 0, Qt::AlignLeft);
  V->addWidget(new QLabel(QStringLiteral("0%"), Volume), 1, 1, Qt::AlignRight);
  L->addWidget(Volume);
  Pages->addTab(Page, QStringLiteral("Sound &Notifications"));

  connect(tvActions, &QTreeWidget::currentItemChanged, this, [this] { EventSelected(); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
  connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
  connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
  connect(btnDefaultAll, &QPushButton::clicked, this, [this] { btnDefaultAllClick(); });
  connect(btnCheckFile, &QPushButton::clicked, this, [this] { btnCheckFileClick(); });
  connect(cbDisableSounds, &QCheckBox::toggled, this, [this] { Changed(&FSoundsChanged); });
  connect(tbVolume, &QSlider::valueChanged, this, [this] { Changed(&FSoundsChanged); });
}

QComboBox* TfrmSettings::MakeBandwidthBox(const char* Name) {
  auto* Box = Named(new QComboBox(this), Name, QString::fromLatin1(Name + 2) + " limit");
  Box->setEditable(true);
  Box->setInsertPolicy(QComboBox::NoInsert);
  for (const char* C : BandwidthChoices)
    Box->addItem(QString::fromLatin1(C));
  connect(Box, &QComboBox::currentTextChanged, this, [this] {
    RefreshBytesLabels();
    Changed(&FBandwidthChanged);
  });
  return Box;
}

void TfrmSettings::BuildBandwidthPage(QTabWidget* Pages) {
  auto* Page = new QWidget;
  Page->setObjectName(QStringLiteral("tsBandwidth"));
  auto* L = new QVBoxLayout(Page);
  auto* Info = Named(new QGroupBox(QStringLiteral("Information"), Page), "gbInformation",
                     QStringLiteral("Information"));
  auto* I = new QVBoxLayout(Info);
  auto* Text = new QLabel(
      QStringLiteral("In this section you can limit the bandwidth orlavonix uses. The minimum you "
                     "must use is 6 kbit, so there is atleast enough room for one stream of the "
                     "minimal codec. (if it were lower, you could not even send your voice, or "
                     "recieve a voice.)"),
      Info);
  Text->setWordWrap(true);
  I->addWidget(Text);
  L->addWidget(Info);

  auto MakeGroup = [&](const char* Caption, const char* Name, const char* Explanation,
                       QComboBox*& Box, QLabel*& Bytes, const char* BoxName,
                       const char* BytesName) {
    auto* Group = Named(new QGroupBox(QString::fromLatin1(Caption), Page), Name,
                        QString::fromLatin1(Caption));
    auto* G = new QGridLayout(Group);
    int Row = 0;
    if (Explanation) {
      auto* E = new QLabel(QString::fromLatin1(Explanation), Group);
      E->setWordWrap(true);
      G->addWidget(E, Row++, 0, 1, 3);
    }
    Box = MakeBandwidthBox(BoxName);
    Box->setParent(Group);
    auto* Unit = new QLabel(QStringLiteral("kbits/s"), Group);
    Bytes = Named(new QLabel(Group), BytesName, QString::fromLatin1(Caption) + " bytes per second");
    auto* Buddy = new QLabel(QStringLiteral("&") + QString::fromLatin1(Caption) + ":", Group);
    Buddy->setBuddy(Box);
    G->addWidget(Buddy, Row, 0);
    G->addWidget(Box, Row, 1);
    G->addWidget(Unit, Row, 2);
    G->addWidget(Bytes, Row + 1, 1, 1, 2);
    L->addWidget(Group);
  };
  MakeGroup("Upload", "gbUpload", "This is the bandwidth from your computer to the server.",
            cbUpload, lbUploadBytes, "cbUpload", "lbUploadBytes");
  MakeGroup("Download", "gbDownload", nullptr, cbDownload, lbDownloadBytes, "cbDownload",
            "lbDownloadBytes");
  L->addStretch();
  Pages->addTab(Page, QStringLiteral("&Bandwidth"));
}

void TfrmSettings::BuildOtherPage(QTabWidget* Pages) {
  auto* Page = new QWidget;
  Page->setObjectName(QStringLiteral("tsOther"));
  auto* L = new QVBoxLayout(Page);
  auto* Various = Named(new QGroupBox(QStringLiteral("Various Options"), Page), "gbVarious",
                        QStringLiteral("Various Options"));
  auto* G = new QGridLayout(Various);
  auto* NickLabel = new QLabel(QStringLiteral("Default &guest nickname:"), Various);
  edDefaultGuestName =
      Named(new QLineEdit(Various), "edDefaultGuestName", QStringLiteral("Default guest nickname"));
  edDefaultGuestName->setMaxLength(29);
  NickLabel->setBuddy(edDefaultGuestName);
  cbBlockWhispers = Named(new QCheckBox(QStringLiteral("Block &Whispers by default"), Various),
                          "cbBlockWhispers", QStringLiteral("Block Whispers by default"));
  G->addWidget(NickLabel, 0, 0);
  G->addWidget(edDefaultGuestName, 0, 1);
  G->addWidget(cbBlockWhispers, 1, 0, 1, 2);
  L->addWidget(Various);

  auto* Log = Named(new QGroupBox(QStringLiteral("Log Options"), Page), "rgLogOptions",
                    QStringLiteral("Log Options"));
  auto* R = new QVBoxLayout(Log);
  const char* Captions[4] = {"&None", "&Error", "Wa&rning", "Deb&ug"};
  const char* Names[4] = {"rbLogNone", "rbLogError", "rbLogWarning", "rbLogDebug"};
  for (int I = 0; I < 4; ++I) {
    QString Caption = QString::fromLatin1(Captions[I]);
    rbLog[static_cast<size_t>(I)] =
        Named(new QRadioButton(Caption, Log), Names[I], QString(Caption).remove('&'));
    R->addWidget(rbLog[static_cast<size_t>(I)]);
    connect(rbLog[static_cast<size_t>(I)], &QRadioButton::toggled, this,
            [this] { Changed(&FOtherChanged); });
  }
  L->addWidget(Log);
  L->addStretch();
  Pages->addTab(Page, QStringLiteral("O&ther"));

  connect(edDefaultGuestName, &QLineEdit::textChanged, this, [this] { Changed(&FOtherChanged); });
  connect(cbBlockWhispers, &QCheckBox::toggled, this, [this] { Changed(&FOtherChanged); });
}

void TfrmSettings::Changed(bool* Flag) {
  if (FLoading)
    return;
  *Flag = true;
  btnApply->setEnabled(true);
}

std::string TfrmSettings::DefaultFileOf(int Event) const {
  return (FSounds.SoundDir() + EventSoundNames[Event - 1].DefaultFile).substr(0, 255);
}

void TfrmSettings::LoadSoundsPage(bool Defaults) {
  FFileList.fill(std::string());
  std::optional<TEventSoundSettings> Stored;
  if (!Defaults)
    Stored = ReadEventSoundSettings(FConfig);
  if (Stored) {
    cbDisableSounds->setChecked(Stored->Disabled);
    FFileList = Stored->Files;
  } else {
    cbDisableSounds->setChecked(false);
    for (int Event = 1; Event <= EventSoundCount; ++Event)
      FFileList[static_cast<size_t>(Event - 1)] = DefaultFileOf(Event);
  }
  if (!Defaults)
    tbVolume->setValue(EventVolumePositionOfGain(FSound.SoundsVolume()));
}

void TfrmSettings::SetBandwidthText(QComboBox* Box, int32_t Value) {
  const QString Text =
      Value == 0 ? QString::fromLatin1(BandwidthUnlimited) : QString::number(Value);
  const int At = Box->findText(Text);
  if (At >= 0)
    Box->setCurrentIndex(At);
  Box->setEditText(Text);
}

void TfrmSettings::LoadBandwidthPage() {
  FClient.GetBandwidth(FUpload, FDownload);
  // The protocol object's "no limit" is any negative value; the page's is 0.
  FUpload = std::max(0, FUpload);
  FDownload = std::max(0, FDownload);
  SetBandwidthText(cbUpload, FUpload);
  SetBandwidthText(cbDownload, FDownload);
  RefreshBytesLabels();
}

void TfrmSettings::RefreshBytesLabels() {
  lbUploadBytes->setText(Q(BandwidthBytesText(cbUpload->currentText().toStdString())));
  lbDownloadBytes->setText(Q(BandwidthBytesText(cbDownload->currentText().toStdString())));
}

int TfrmSettings::SelectedEvent() const {
  QTreeWidgetItem* Item = tvActions->currentItem();
  return Item ? Item->data(0, Qt::UserRole).toInt() : 0;
}

void TfrmSettings::EventSelected() {
  const int Event = SelectedEvent();
  const bool IsEvent = Event >= 1 && Event <= EventSoundCount;
  gbWaveFile->setEnabled(IsEvent);
  lbCheckResult->clear();
  edFilename->setText(IsEvent ? Q(FFileList[static_cast<size_t>(Event - 1)]) : QString());
}

void TfrmSettings::SetSelectedFile(const std::string& File) {
  const int Event = SelectedEvent();
  if (Event < 1 || Event > EventSoundCount)
    return;
  FFileList[static_cast<size_t>(Event - 1)] = File.substr(0, 255);
  edFilename->setText(Q(FFileList[static_cast<size_t>(Event - 1)]));
  Changed(&FSoundsChanged);
}

void TfrmSettings::btnBrowseClick() {
  if (SelectedEvent() < 1)
    return;
  const QString File = FWaveChooser(Q(FSounds.SoundDir()));
  if (!File.isEmpty())
    SetSelectedFile(File.toStdString());
}

void TfrmSettings::btnClearClick() {
  SetSelectedFile(std::string());
}

void TfrmSettings::btnDefaultClick() {
  const int Event = SelectedEvent();
  if (Event >= 1)
    SetSelectedFile(DefaultFileOf(Event));
}

void TfrmSettings::btnDefaultAllClick() {
  LoadSoundsPage(true);
  EventSelected();
  Changed(&FSoundsChanged);
}

void TfrmSettings::btnCheckFileClick() {
  QString Text = QStringLiteral("This wave file is ok");
  try {
    FSounds.LoadSound(-1, edFilename->text().toStdString(), true);
  } catch (const std::exception& E) {
    Text = QString::fromLocal8Bit(E.what());
  }
  FSounds.LoadSound(-1, std::string(), false);
  lbCheckResult->setText(Text);
  FInfoBox(Text);
}

void TfrmSettings::Execute() {
  FLoading = true;
  CenterOverMainForm(this);
  const std::string Current = FSound.InName();
  edSoundOther->setText(Q(Current));
  switch (SoundDeviceChoiceOf(Current)) {
  case TSoundDeviceChoice::Default:
    rbSoundDefault->setChecked(true);
    break;
  case TSoundDeviceChoice::Network:
    rbSoundNetwork->setChecked(true);
    break;
  case TSoundDeviceChoice::Other:
    rbSoundOther->setChecked(true);
    break;
  }
  tbSoundBuffer->setValue(BufferPositionOfSize(FSound.BufferSize()));
  LoadSoundsPage(false);
  cbBlockWhispers->setChecked(FProgram.BlockWhispersDefault());
  edDefaultGuestName->setText(Q(FProgram.DefaultNickname()));
  const int32_t Level = std::clamp(FProgram.DebugLevel(), 0, 3);
  rbLog[static_cast<size_t>(Level)]->setChecked(true);
  LoadBandwidthPage();

  FSoundsChanged = FOtherChanged = FBandwidthChanged = false;
  tvActions->setCurrentItem(tvActions->topLevelItem(0));
  EventSelected();
  FPages->setCurrentIndex(0);
  btnApply->setEnabled(false);
  FLoading = false;

  if (exec() == QDialog::Accepted && btnApply->isEnabled())
    Apply();
}

void TfrmSettings::ReopenDevices(const std::string& Name, int32_t Size) {
  FSound.OpenDevice(-1, std::string(), false);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  FSound.SetBufferSize(Size);
  const int32_t Kind = IsNetworkDeviceName(Name) ? 1 : 0;
  std::string Failure;
  bool Opened = false;
  try {
    Opened = FSound.OpenDevice(Kind, Name, false);
  } catch (const std::exception& E) {
    Failure = E.what();
  }
  if (!Opened) {
    // The engine is left without devices; say so, so the user can choose again.
    std::string Text = "Could not open the sound device \"" + Name + "\"";
    if (!Failure.empty())
      Text += ": " + Failure;
    FProgram.AddErrorMessage(Text);
  }
  if (FClient.State() == csConnected) {
    const uint16_t Flags = FClient.PlayerFlags();
    if (HasFlag(Flags, pfOutputMuted))
      FProgram.RunSpeakerMute();
    if (HasFlag(Flags, pfInputMuted))
      FProgram.RunMicrophoneMute();
    FProgram.ApplyOwnFlags();
  }
  TSoundDeviceSettings S;
  S.BufferSize = FSound.BufferSize();
  S.InputKind = S.OutputKind = Kind;
  S.OpenFlag = false;
  S.InputDevice = S.OutputDevice = Name;
  WriteSoundDeviceSettings(FConfig, S);
}

void TfrmSettings::Apply() {
  TSoundDeviceChoice Choice = TSoundDeviceChoice::Other;
  if (rbSoundDefault->isChecked())
    Choice = TSoundDeviceChoice::Default;
  else if (rbSoundNetwork->isChecked())
    Choice = TSoundDeviceChoice::Network;
  const std::string Name = SoundDeviceNameOf(Choice, edSoundOther->text().toStdString());
  const int32_t Size = BufferSizeOfPosition(tbSoundBuffer->value());
  const TEngineDevices Engine{FSound.InName(), FSound.OutName(), FSound.BufferSize(),
                              FSound.HasOutput()};
  if (DeviceReopenNeeded(Engine, Name, Size))
    ReopenDevices(Name, Size);

  if (FSoundsChanged) {
    TEventSoundSettings S;
    S.Disabled = cbDisableSounds->isChecked();
    S.Volume = EventVolumeOfPosition(tbVolume->value());
    S.Files = FFileList;
    WriteEventSoundSettings(FConfig, S);
    if (S.Disabled)
      FSounds.Disable();
    else
      FSounds.Enable();
    FSound.SetSoundsVolume(static_cast<float>(S.Volume) / 10.0f);
    for (int Event = 1; Event <= EventSoundCount; ++Event)
      FSounds.LoadSound(Event, FFileList[static_cast<size_t>(Event - 1)], false);
  }

  if (FOtherChanged) {
    const bool Block = cbBlockWhispers->isChecked();
    if (Block != FProgram.BlockWhispersDefault()) {
      FProgram.SetBlockWhispersDefault(Block);
      if (FClient.State() == csConnected) {
        const uint16_t Flags = FClient.PlayerFlags();
        if (HasFlag(Flags, pfNoWhisper) != Block)
          FClient.PlayerSetFlags(Block ? uint16_t(Flags | Bit(pfNoWhisper))
                                       : uint16_t(Flags & ~Bit(pfNoWhisper)));
      }
    }
    FProgram.SetDefaultNickname(edDefaultGuestName->text().toStdString().substr(0, 29));
    for (int I = 0; I < 4; ++I)
      if (rbLog[static_cast<size_t>(I)]->isChecked())
        FProgram.SetDebugLevel(I);
    FProgram.StoreMainFormSection();
  }

  if (FBandwidthChanged) {
    int32_t Value = 0;
    if (ParseBandwidthText(cbUpload->currentText().toStdString(), Value))
      FUpload = Value;
    if (ParseBandwidthText(cbDownload->currentText().toStdString(), Value))
      FDownload = Value;
    FClient.SetBandwidth(FUpload, FDownload);
    TBandwidthSettings B;
    FClient.GetBandwidth(B.Upload, B.Download);
    WriteBandwidthSettings(FConfig, B);
    const bool Was = FLoading;
    FLoading = true;
    LoadBandwidthPage();
    FLoading = Was;
  }

  FConfig.Save();
}

} // namespace orlavonix
