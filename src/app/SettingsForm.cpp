/*
 * Builds the four-page settings dialog (sound devices, event sounds, bandwidth, other options) and
 * applies its changes to the sound engine, the event sounds, the client and the configuration
 * file. Execute loads every page with FLoading set, so the load's own change signals neither
 * enable Apply nor mark a page changed, and then runs the dialog. User edits set one of three
 * changed flags through Changed and enable Apply. The device page has no flag: Apply compares it
 * with the engine every time. A desktop device watch runs only while the dialog is open and posts
 * list refreshes to the user-interface thread.
 */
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
#include "app/WidgetNames.h"
#include "audio/DesktopSound.h"
#include "audio/SoundDeviceChoice.h"
#include "client/ClientProtocol.h"
#include "config/ConfigFile.h"
#include "keys/WireQt.h"
#include "notify/EventSoundNames.h"
#include "notify/SoundNotifications.h"
#include "protocol/ClientProtocolTypes.h"
#include "voice/LinuxSound.h"

namespace orlavonix {

namespace {

// Offered in both bandwidth boxes; the boxes are editable, so other numbers can be typed as well.
const char* const BandwidthChoices[] = {"unlimited", "6", "7", "15", "17", "24", "32", "64", "128"};

// Paths and sound device names keep the system's own bytes, not the wire's.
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
  // Messages and wave-file choosing go through these members, which btnCheckFileClick and
  // btnBrowseClick call, so another function can replace the real dialogs.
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
  FbtnOk = Named(new QPushButton(QStringLiteral("&Ok"), this), "btnOk", QStringLiteral("Ok"));
  FbtnCancel = Named(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel",
                     QStringLiteral("Cancel"));
  FbtnApply =
      Named(new QPushButton(QStringLiteral("&Apply"), this), "btnApply", QStringLiteral("Apply"));
  FbtnOk->setDefault(true);
  Buttons->addWidget(FbtnOk);
  Buttons->addWidget(FbtnCancel);
  Buttons->addWidget(FbtnApply);
  Main->addLayout(Buttons);
  connect(FbtnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(FbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Apply disables its button first. A later edit enables it again, and Execute treats an enabled
  // Apply as unapplied changes on OK.
  connect(FbtnApply, &QPushButton::clicked, this, [this] {
    FbtnApply->setEnabled(false);
    Apply();
  });
}

TfrmSettings::~TfrmSettings() {
  FDesktopWatch.reset(); // its thread may still post to this dialog until it ends
}

void TfrmSettings::BuildSoundDevicesPage(QTabWidget* Pages) {
  auto* Page = new QWidget;
  Page->setObjectName(QStringLiteral("tsSoundDevices"));
  auto* L = new QVBoxLayout(Page);

  auto* Driver = Named(new QGroupBox(QStringLiteral("Sound Driver"), Page), "gbSoundDriver",
                       QStringLiteral("Sound Driver"));
  auto* G = new QGridLayout(Driver);
  FrbSoundDefault = Named(new QRadioButton(QStringLiteral("&Default  (oss /dev/dsp)"), Driver),
                          "rbSoundDefault", QStringLiteral("Default  (oss /dev/dsp)"));
  FrbSoundOther = Named(new QRadioButton(QStringLiteral("Ot&her"), Driver), "rbSoundOther",
                        QStringLiteral("Other"));
  FedSoundOther =
      Named(new QLineEdit(Driver), "edSoundOther", QStringLiteral("Other sound device"));
  FrbSoundNetwork = Named(new QRadioButton(QStringLiteral("default network (&8780:L)"), Driver),
                          "rbSoundNetwork", QStringLiteral("default network (8780:L)"));
  G->addWidget(FrbSoundDefault, 0, 0, 1, 2);
  G->addWidget(FrbSoundOther, 1, 0);
  G->addWidget(FedSoundOther, 1, 1);
  G->addWidget(FrbSoundNetwork, 2, 0, 1, 2);
  FrbSoundDesktop = Named(new QRadioButton(QStringLiteral("Des&ktop sound"), Driver),
                          "rbSoundDesktop", QStringLiteral("Desktop sound"));
  auto* SourceLabel = new QLabel(QStringLiteral("Sou&rce:"), Driver);
  FcbDesktopSource =
      Named(new QComboBox(Driver), "cbDesktopSource", QStringLiteral("Desktop sound source"));
  SourceLabel->setBuddy(FcbDesktopSource);
  auto* SinkLabel = new QLabel(QStringLiteral("S&ink:"), Driver);
  FcbDesktopSink =
      Named(new QComboBox(Driver), "cbDesktopSink", QStringLiteral("Desktop sound sink"));
  SinkLabel->setBuddy(FcbDesktopSink);
  FlbDesktopState =
      Named(new QLabel(Driver), "lbDesktopState", QStringLiteral("Desktop sound server"));
  FlbDesktopState->setWordWrap(true);
  G->addWidget(FrbSoundDesktop, 3, 0, 1, 2);
  G->addWidget(SourceLabel, 4, 0);
  G->addWidget(FcbDesktopSource, 4, 1);
  G->addWidget(SinkLabel, 5, 0);
  G->addWidget(FcbDesktopSink, 5, 1);
  G->addWidget(FlbDesktopState, 6, 0, 1, 2);
  L->addWidget(Driver);

  auto* Buffer = Named(new QGroupBox(QStringLiteral("Sound Buffer Size"), Page), "gbSoundBuffer",
                       QStringLiteral("Sound Buffer Size"));
  auto* B = new QGridLayout(Buffer);
  FtbSoundBuffer = Named(new QSlider(Qt::Horizontal, Buffer), "tbSoundBuffer",
                         QStringLiteral("Sound buffer size"));
  // Three buffer positions, 0 to 2; BufferPositionOfSize and BufferSizeOfPosition convert between
  // them and the engine's buffer size.
  FtbSoundBuffer->setRange(0, 2);
  FtbSoundBuffer->setPageStep(1);
  FtbSoundBuffer->setTickPosition(QSlider::TicksBelow);
  auto* Low = new QLabel(QStringLiteral("Lowest latency"), Buffer);
  auto* High = new QLabel(QStringLiteral("Best sound Quality"), Buffer);
  Low->setBuddy(FtbSoundBuffer);
  B->addWidget(FtbSoundBuffer, 0, 0, 1, 2);
  B->addWidget(Low, 1, 0, Qt::AlignLeft);
  B->addWidget(High, 1, 1, Qt::AlignRight);
  L->addWidget(Buffer);
  L->addStretch();
  Pages->addTab(Page, QStringLiteral("Sound De&vices"));

  // Device-page edits only enable Apply and set no flag. Skipped while loading, so Execute's own
  // setChecked and setValue calls leave Apply disabled.
  auto Enable = [this] {
    if (!FLoading)
      FbtnApply->setEnabled(true);
  };
  for (QRadioButton* R : {FrbSoundDefault, FrbSoundOther, FrbSoundNetwork, FrbSoundDesktop})
    connect(R, &QRadioButton::toggled, this, Enable);
  for (QComboBox* Box : {FcbDesktopSource, FcbDesktopSink})
    connect(Box, &QComboBox::activated, this, [this, Enable] {
      FrbSoundDesktop->setChecked(true);
      Enable();
    });
  connect(FtbSoundBuffer, &QSlider::valueChanged, this, Enable);
  connect(FrbSoundOther, &QRadioButton::clicked, this, [this] {
    FedSoundOther->setFocus();
    FedSoundOther->selectAll();
  });
  // textEdited, unlike textChanged, ignores Execute's setText, so only typing selects "Other".
  connect(FedSoundOther, &QLineEdit::textEdited, this, [this, Enable] {
    FrbSoundOther->setChecked(true);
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
  FtvActions = Named(new QTreeWidget(Actions), "tvActions", QStringLiteral("Event sounds"));
  FtvActions->setHeaderHidden(true);
  // Group nodes carry 0 as their event and children carry their 1-based event number. That number
  // indexes EventSoundNames and FFileList at Event - 1, and 0 makes SelectedEvent treat the item
  // as no event.
  for (const TEventSoundGroup& Group : EventSoundGroups) {
    auto* Node = new QTreeWidgetItem(FtvActions, QStringList{QString::fromLatin1(Group.Caption)});
    Node->setData(0, Qt::UserRole, 0);
    for (int Event = Group.First; Event <= Group.Last; ++Event) {
      auto* Child = new QTreeWidgetItem(
          Node, QStringList{QString::fromLatin1(EventSoundNames[Event - 1].DisplayName)});
      Child->setData(0, Qt::UserRole, Event);
    }
  }
  FtvActions->expandAll();
  A->addWidget(FtvActions);
  auto* Row = new QHBoxLayout;
  FbtnDefaultAll = Named(new QPushButton(QStringLiteral("Default A&ll"), Actions), "btnDefaultAll",
                         QStringLiteral("Default All"));
  FcbDisableSounds = Named(new QCheckBox(QStringLiteral("Disable all &sounds"), Actions),
                           "cbDisableSounds", QStringLiteral("Disable all sounds"));
  Row->addWidget(FbtnDefaultAll);
  Row->addWidget(FcbDisableSounds);
  A->addLayout(Row);
  L->addWidget(Actions);

  FgbWaveFile = Named(new QGroupBox(QStringLiteral("Wave File"), Page), "gbWaveFile",
                      QStringLiteral("Wave File"));
  auto* W = new QGridLayout(FgbWaveFile);
  auto* FileLabel = new QLabel(QStringLiteral("&File:"), FgbWaveFile);
  FedFilename = Named(new QLineEdit(FgbWaveFile), "edFilename", QStringLiteral("Wave file"));
  FedFilename->setReadOnly(true);
  FileLabel->setBuddy(FedFilename);
  FbtnBrowse = Named(new QPushButton(QStringLiteral("..."), FgbWaveFile), "btnBrowse",
                     QStringLiteral("Choose wave file"));
  FbtnClear = Named(new QPushButton(QStringLiteral("Cl&ear"), FgbWaveFile), "btnClear",
                    QStringLiteral("Clear"));
  FbtnDefault = Named(new QPushButton(QStringLiteral("Defa&ult"), FgbWaveFile), "btnDefault",
                      QStringLiteral("Default"));
  FbtnCheckFile = Named(new QPushButton(QStringLiteral("Check File"), FgbWaveFile), "btnCheckFile",
                        QStringLiteral("Check File"));
  FlbCheckResult = Named(new QLabel(FgbWaveFile), "lbCheckResult", QStringLiteral("Check result"));
  FlbCheckResult->setWordWrap(true);
  W->addWidget(FileLabel, 0, 0);
  W->addWidget(FedFilename, 0, 1, 1, 3);
  W->addWidget(FbtnBrowse, 0, 4);
  W->addWidget(FbtnClear, 1, 1);
  W->addWidget(FbtnDefault, 1, 2);
  W->addWidget(FbtnCheckFile, 1, 3);
  W->addWidget(FlbCheckResult, 2, 0, 1, 5);
  L->addWidget(FgbWaveFile);

  auto* Volume =
      Named(new QGroupBox(QStringLiteral("Volume"), Page), "gbVolume", QStringLiteral("Volume"));
  auto* V = new QGridLayout(Volume);
  FtbVolume =
      Named(new QSlider(Qt::Horizontal, Volume), "tbVolume", QStringLiteral("Event sound volume"));
  // Eleven volume steps, 0 to 10. LoadSoundsPage maps the engine's gain to a step, and Apply maps
  // the step back through EventVolumeOfPosition.
  FtbVolume->setRange(0, 10);
  FtbVolume->setTickPosition(QSlider::TicksBelow);
  auto* Full = new QLabel(QStringLiteral("100%"), Volume);
  Full->setBuddy(FtbVolume);
  V->addWidget(FtbVolume, 0, 0, 1, 2);
  V->addWidget(Full, 1, 0, Qt::AlignLeft);
  V->addWidget(new QLabel(QStringLiteral("0%"), Volume), 1, 1, Qt::AlignRight);
  L->addWidget(Volume);
  Pages->addTab(Page, QStringLiteral("Sound &Notifications"));

  connect(FtvActions, &QTreeWidget::currentItemChanged, this, [this] { EventSelected(); });
  connect(FbtnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
  connect(FbtnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
  connect(FbtnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
  connect(FbtnDefaultAll, &QPushButton::clicked, this, [this] { btnDefaultAllClick(); });
  connect(FbtnCheckFile, &QPushButton::clicked, this, [this] { btnCheckFileClick(); });
  connect(FcbDisableSounds, &QCheckBox::toggled, this, [this] { Changed(&FSoundsChanged); });
  connect(FtbVolume, &QSlider::valueChanged, this, [this] { Changed(&FSoundsChanged); });
}

QComboBox* TfrmSettings::MakeBandwidthBox(const char* Name) {
  // Name + 2 skips the two-letter prefix: "cbUpload" gives the accessible name "Upload limit".
  auto* Box = Named(new QComboBox(this), Name, QString::fromLatin1(Name + 2) + " limit");
  Box->setEditable(true);
  // Typed values are used as they are but never added to the list of choices.
  Box->setInsertPolicy(QComboBox::NoInsert);
  for (const char* C : BandwidthChoices)
    Box->addItem(QString::fromLatin1(C));
  // currentTextChanged also fires while typing, so the bytes label follows each keystroke.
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

  // Builds one bandwidth group: an optional wrapping explanation row, then label, box and unit,
  // with the bytes-per-second label on the row below. Box and Bytes are written back into the
  // caller's member pointers.
  auto MakeGroup = [&](const char* Caption, const char* Label, const char* Name,
                       const char* Explanation, QComboBox*& Box, QLabel*& Bytes,
                       const char* BoxName, const char* BytesName) {
    auto* Group = Named(new QGroupBox(QString::fromLatin1(Caption), Page), Name,
                        QString::fromLatin1(Caption));
    auto* G = new QGridLayout(Group);
    int Row = 0;
    if (Explanation) {
      auto* E = new QLabel(QString::fromLatin1(Explanation), Group);
      E->setWordWrap(true);
      G->addWidget(E, Row++, 0, 1, 3);
    }
    // MakeBandwidthBox parents the box to the dialog; it is moved into the group here.
    Box = MakeBandwidthBox(BoxName);
    Box->setParent(Group);
    auto* Unit = new QLabel(QStringLiteral("kbits/s"), Group);
    Bytes = Named(new QLabel(Group), BytesName, QString::fromLatin1(Caption) + " bytes per second");
    // The label was only marked with QT_TR_NOOP, so it is translated here.
    auto* Buddy = new QLabel(tr(Label), Group);
    Buddy->setBuddy(Box);
    G->addWidget(Buddy, Row, 0);
    G->addWidget(Box, Row, 1);
    G->addWidget(Unit, Row, 2);
    G->addWidget(Bytes, Row + 1, 1, 1, 2);
    L->addWidget(Group);
  };
  MakeGroup("Upload", QT_TR_NOOP("U&pload:"), "gbUpload",
            "This is the bandwidth from your computer to the server.", FcbUpload, FlbUploadBytes,
            "cbUpload", "lbUploadBytes");
  MakeGroup("Download", QT_TR_NOOP("Do&wnload:"), "gbDownload", nullptr, FcbDownload,
            FlbDownloadBytes, "cbDownload", "lbDownloadBytes");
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
  FedDefaultGuestName =
      Named(new QLineEdit(Various), "edDefaultGuestName", QStringLiteral("Default guest nickname"));
  // The same 29-character limit is applied again when Apply converts the name with ToWire.
  FedDefaultGuestName->setMaxLength(29);
  NickLabel->setBuddy(FedDefaultGuestName);
  FcbBlockWhispers = Named(new QCheckBox(QStringLiteral("Block Whispers b&y default"), Various),
                           "cbBlockWhispers", QStringLiteral("Block Whispers by default"));
  G->addWidget(NickLabel, 0, 0);
  G->addWidget(FedDefaultGuestName, 0, 1);
  G->addWidget(FcbBlockWhispers, 1, 0, 1, 2);
  L->addWidget(Various);

  auto* Log = Named(new QGroupBox(QStringLiteral("Log Options"), Page), "rgLogOptions",
                    QStringLiteral("Log Options"));
  auto* R = new QVBoxLayout(Log);
  const char* Captions[4] = {"None", "Error", "Warning", "Debug"};
  const char* Names[4] = {"rbLogNone", "rbLogError", "rbLogWarning", "rbLogDebug"};
  // A button's index is its log level, 0 to 3. Execute clamps the stored level into that range
  // before checking a button, and Apply stores the index of the checked one.
  for (int I = 0; I < 4; ++I) {
    QString Caption = QString::fromLatin1(Captions[I]);
    FrbLog[static_cast<size_t>(I)] =
        Named(new QRadioButton(Caption, Log), Names[I], QString(Caption).remove('&'));
    R->addWidget(FrbLog[static_cast<size_t>(I)]);
    connect(FrbLog[static_cast<size_t>(I)], &QRadioButton::toggled, this,
            [this] { Changed(&FOtherChanged); });
  }
  L->addWidget(Log);

  auto* Desktop = Named(new QGroupBox(tr("Desktop"), Page), "gbDesktopLook", tr("Desktop"));
  auto* D = new QGridLayout(Desktop);
  auto* SchemeLabel = new QLabel(tr("Colour sche&me:"), Desktop);
  FcbColourScheme = Named(new QComboBox(Desktop), "cbColourScheme", tr("Colour scheme"));
  // The item order is the stored choice: Execute sets the index from ColourSchemeChoice clamped to
  // 0..2, and Apply stores currentIndex. The speech box below works the same way.
  FcbColourScheme->addItems({tr("Follow the desktop"), tr("Light"), tr("Dark")});
  SchemeLabel->setBuddy(FcbColourScheme);
  auto* SpeechLabel = new QLabel(tr("Speak te&xt messages and events:"), Desktop);
  FcbSpeech = Named(new QComboBox(Desktop), "cbSpeech", tr("Speak text messages and events"));
  FcbSpeech->addItems({tr("Never"), tr("While the window is not active"), tr("Always")});
  SpeechLabel->setBuddy(FcbSpeech);
  D->addWidget(SchemeLabel, 0, 0);
  D->addWidget(FcbColourScheme, 0, 1);
  D->addWidget(SpeechLabel, 1, 0);
  D->addWidget(FcbSpeech, 1, 1);
  L->addWidget(Desktop);
  L->addStretch();
  Pages->addTab(Page, QStringLiteral("O&ther"));
  for (QComboBox* Box : {FcbColourScheme, FcbSpeech})
    connect(Box, &QComboBox::currentIndexChanged, this, [this] { Changed(&FOtherChanged); });

  connect(FedDefaultGuestName, &QLineEdit::textChanged, this, [this] { Changed(&FOtherChanged); });
  connect(FcbBlockWhispers, &QCheckBox::toggled, this, [this] { Changed(&FOtherChanged); });
}

// Flag names the page's changed flag. While loading, neither the flag nor Apply changes, so
// programmatic loads never count as edits.
void TfrmSettings::Changed(bool* Flag) {
  if (FLoading)
    return;
  *Flag = true;
  FbtnApply->setEnabled(true);
}

// Event is 1-based. The default path is the sound directory followed by the event's default file,
// cut to 255 characters like every path in FFileList.
std::string TfrmSettings::DefaultFileOf(int Event) const {
  return (FSounds.SoundDir() + EventSoundNames[Event - 1].DefaultFile).substr(0, 255);
}

// Defaults true (Default All) ignores the stored settings and leaves the volume slider as it is.
// Defaults false reads the configuration and falls back to the default files when it holds no
// event sound settings.
void TfrmSettings::LoadSoundsPage(bool Defaults) {
  // Emptied first, so no file from an earlier run survives either branch.
  FFileList.fill(std::string());
  std::optional<TEventSoundSettings> Stored;
  if (!Defaults)
    Stored = ReadEventSoundSettings(FConfig);
  if (Stored) {
    FcbDisableSounds->setChecked(Stored->Disabled);
    FFileList = Stored->Files;
  } else {
    FcbDisableSounds->setChecked(false);
    for (int Event = 1; Event <= EventSoundCount; ++Event)
      FFileList[static_cast<size_t>(Event - 1)] = DefaultFileOf(Event);
  }
  // The volume comes from the engine's current gain, not from the stored settings.
  if (!Defaults)
    FtbVolume->setValue(EventVolumePositionOfGain(FSound.SoundsVolume()));
}

// 0 is shown as the unlimited text. A listed value is also selected, but setEditText runs in every
// case, so an unlisted limit such as 20 still shows in the box.
void TfrmSettings::SetBandwidthText(QComboBox* Box, int32_t Value) {
  const QString Text =
      Value == 0 ? QString::fromLatin1(BandwidthUnlimited) : QString::number(Value);
  const int At = Box->findText(Text);
  if (At >= 0)
    Box->setCurrentIndex(At);
  Box->setEditText(Text);
}

void TfrmSettings::LoadBandwidthPage() {
  // The client fills both limits, which are then clamped and shown.
  FClient.GetBandwidth(FUpload, FDownload);
  // The protocol object's "no limit" is any negative value; the page's is 0.
  FUpload = std::max(0, FUpload);
  FDownload = std::max(0, FDownload);
  SetBandwidthText(FcbUpload, FUpload);
  SetBandwidthText(FcbDownload, FDownload);
  RefreshBytesLabels();
}

// BandwidthBytesText works from the box text exactly as typed, including "unlimited" or unparsable
// text.
void TfrmSettings::RefreshBytesLabels() {
  FlbUploadBytes->setText(Q(BandwidthBytesText(FcbUpload->currentText().toStdString())));
  FlbDownloadBytes->setText(Q(BandwidthBytesText(FcbDownload->currentText().toStdString())));
}

// 0 when nothing is current or a group node is current.
int TfrmSettings::SelectedEvent() const {
  QTreeWidgetItem* Item = FtvActions->currentItem();
  return Item ? Item->data(0, Qt::UserRole).toInt() : 0;
}

// The wave-file group is enabled only for an event item; a group node shows an empty file name.
void TfrmSettings::EventSelected() {
  const int Event = SelectedEvent();
  const bool IsEvent = Event >= 1 && Event <= EventSoundCount;
  FgbWaveFile->setEnabled(IsEvent);
  FlbCheckResult->clear();
  FedFilename->setText(IsEvent ? Q(FFileList[static_cast<size_t>(Event - 1)]) : QString());
}

// Ignored unless an event item is selected. The path is cut to 255 characters, and the sounds page
// counts as changed.
void TfrmSettings::SetSelectedFile(const std::string& File) {
  const int Event = SelectedEvent();
  if (Event < 1 || Event > EventSoundCount)
    return;
  FFileList[static_cast<size_t>(Event - 1)] = File.substr(0, 255);
  FedFilename->setText(Q(FFileList[static_cast<size_t>(Event - 1)]));
  Changed(&FSoundsChanged);
}

void TfrmSettings::btnBrowseClick() {
  if (SelectedEvent() < 1)
    return;
  const QString File = FWaveChooser(Q(FSounds.SoundDir()));
  // A cancelled file dialog returns an empty name and changes nothing; only Clear stores an empty
  // file.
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

// Resets every event's file and the Disable box to the defaults, then shows the selected event's
// new file. Since FLoading is off, the checkbox toggle also marks the page changed.
void TfrmSettings::btnDefaultAllClick() {
  LoadSoundsPage(true);
  EventSelected();
  Changed(&FSoundsChanged);
}

// Test-loads the shown file into slot -1 and shows the exception text if that fails. Slot -1 is
// then loaded with an empty name whether the check passed or failed. The result appears in both
// the label and an information box.
void TfrmSettings::btnCheckFileClick() {
  QString Text = QStringLiteral("This wave file is ok");
  try {
    FSounds.LoadSound(-1, FedFilename->text().toStdString(), true);
  } catch (const std::exception& E) {
    Text = QString::fromLocal8Bit(E.what());
  }
  FSounds.LoadSound(-1, std::string(), false);
  FlbCheckResult->setText(Text);
  FInfoBox(Text);
}

// Loads every page from the engine, the stored settings and the program, runs the dialog, and
// applies on OK when changes are pending.
void TfrmSettings::Execute() {
  FLoading = true;
  const std::string Current = FSound.InName();
  LoadDesktopDevices();
  // A desktop device (kind 2) leaves the "Other" field blank, since its name is not a device path.
  FedSoundOther->setText(Q(FSound.InKind() == 2 ? std::string() : Current));
  if (FSound.InKind() == 2)
    FrbSoundDesktop->setChecked(true);
  else
    switch (SoundDeviceChoiceOf(Current)) {
    case TSoundDriverChoice::Default:
      FrbSoundDefault->setChecked(true);
      break;
    case TSoundDriverChoice::Network:
      FrbSoundNetwork->setChecked(true);
      break;
    case TSoundDriverChoice::Other:
      FrbSoundOther->setChecked(true);
      break;
    }
  FtbSoundBuffer->setValue(BufferPositionOfSize(FSound.BufferSize()));
  LoadSoundsPage(false);
  FcbBlockWhispers->setChecked(FProgram.BlockWhispersDefault());
  FedDefaultGuestName->setText(FromWire(FProgram.DefaultGuestName()));
  const int32_t Level = std::clamp(FProgram.LogLevel(), 0, 3);
  FrbLog[static_cast<size_t>(Level)]->setChecked(true);
  FcbColourScheme->setCurrentIndex(std::clamp(FProgram.ColourSchemeChoice(), 0, 2));
  FcbSpeech->setCurrentIndex(std::clamp(FProgram.SpeechChoice(), 0, 2));
  LoadBandwidthPage();

  // Reset after loading, because a cancelled earlier run can leave flags set, and no load above
  // set them while FLoading was on.
  FSoundsChanged = FOtherChanged = FBandwidthChanged = false;
  // The first top-level item is a group node, so the wave-file group starts disabled.
  FtvActions->setCurrentItem(FtvActions->topLevelItem(0));
  EventSelected();
  FPages->setCurrentIndex(0);
  FbtnApply->setEnabled(false);
  FLoading = false;
  // Otherwise the tab bar takes the focus; the work starts at the device in use.
  for (QRadioButton* B : {FrbSoundDefault, FrbSoundOther, FrbSoundNetwork, FrbSoundDesktop})
    if (B->isChecked())
      B->setFocus();
  CenterOverMainForm(this);

  // The server's devices that come and go show while the dialog is open. The watch's thread
  // only posts; the lists are read here, on the user-interface thread.
  if (!FDesktopLister)
    FDesktopWatch = std::make_unique<TDesktopDeviceWatch>([this] {
      // Queued, so the refresh runs on the user-interface thread once the event loop picks it up.
      QMetaObject::invokeMethod(
          this, [this] { RefreshDesktopDevices(); }, Qt::QueuedConnection);
    });
  const int Result = exec();
  // Stopped before Apply. A refresh still queued finds no watch and returns without touching the
  // boxes.
  FDesktopWatch.reset();
  // OK after Apply with no later edit finds the button disabled and does not apply twice.
  if (Result == QDialog::Accepted && FbtnApply->isEnabled())
    Apply();
}

void TfrmSettings::LoadDesktopDevices() {
  std::string Error;
  // Errors from listing arrive in Error, which FillDesktopDevices shows.
  std::vector<TDesktopSoundDevice> Devices =
      FDesktopLister ? FDesktopLister(Error) : ListDesktopSoundDevices(Error);
  // What the engine runs now, else what was chosen the last time.
  TDesktopDeviceName Chosen;
  try {
    if (FSound.InKind() == 2)
      Chosen = ParseDesktopDeviceName(FSound.InName());
    else if (auto Stored = ReadDesktopSoundSettings(FConfig))
      Chosen = {Stored->Source, Stored->Sink};
  } catch (const std::exception&) {
    // A parse or read failure selects the default source and sink.
    Chosen = {}; // a damaged section: the defaults
  }
  FillDesktopDevices(Devices, Error, Chosen.Source, Chosen.Sink);
}

void TfrmSettings::FillDesktopDevices(const std::vector<TDesktopSoundDevice>& Devices,
                                      const std::string& Error, const std::string& Source,
                                      const std::string& Sink) {
  // Each box starts with "default", whose data is an empty name, followed by the devices of the
  // matching direction. A device shows as "Description (name)", or just the name when it has no
  // description, and its data is always the bare name.
  auto Fill = [&Devices](QComboBox* Box, bool Sources, const std::string& Name) {
    Box->clear();
    Box->addItem(QStringLiteral("default"), QString());
    for (const TDesktopSoundDevice& D : Devices)
      if (D.IsSource == Sources)
        Box->addItem(Q(D.Description.empty() ? D.Name : D.Description + " (" + D.Name + ")"),
                     Q(D.Name));
    // An empty name selects "default". A name not in the list is appended as "(not present)" so
    // the stored choice survives.
    int At = Name.empty() ? 0 : Box->findData(Q(Name));
    if (At < 0) { // unplugged now, but kept until the user chooses another
      Box->addItem(tr("%1 (not present)").arg(Q(Name)), Q(Name));
      At = Box->count() - 1;
    }
    Box->setCurrentIndex(At);
  };
  Fill(FcbDesktopSource, true, Source);
  Fill(FcbDesktopSink, false, Sink);
  // The state label is visible only when listing reported an error.
  FlbDesktopState->setText(Error.empty() ? QString() : Q("No sound server: " + Error));
  FlbDesktopState->setVisible(!Error.empty());
}

// Re-lists from the watch and refills both boxes with their current selections. Before Execute
// starts the watch, or after it stops, the watch is null and nothing happens.
void TfrmSettings::RefreshDesktopDevices() {
  if (!FDesktopWatch)
    return;
  std::string Error;
  std::vector<TDesktopSoundDevice> Devices = FDesktopWatch->Devices(Error);
  // The choice shown stays, whether the engine's or the user's own since the dialog opened.
  FillDesktopDevices(Devices, Error, FcbDesktopSource->currentData().toString().toStdString(),
                     FcbDesktopSink->currentData().toString().toStdString());
}

// Closes the devices by opening kind -1 with no name, pauses 250 ms, sets the buffer size, and
// opens the new device. A failure is reported, and the choice is written to the configuration in
// every case.
void TfrmSettings::ReopenDevices(int32_t Kind, const std::string& Name, int32_t Size) {
  FSound.OpenDevice(-1, std::string(), false);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  FSound.SetBufferSize(Size);
  std::string Failure;
  bool Opened = false;
  try {
    Opened = FSound.OpenDevice(Kind, Name, false);
  } catch (const std::exception& E) {
    Failure = E.what();
  }
  // The engine is left without devices; say so, so the user can choose again (the window
  // hears it from the engine itself, with the reason, and shows "No sound").
  if (!Opened && !FSound.ReportsDeviceState()) {
    std::string Text = "Could not open the sound device \"" + Name + "\"";
    if (!Failure.empty())
      Text += ": " + Failure;
    FProgram.AddErrorMessage(Text);
  }
  // After the reopen, runs the speaker and microphone mute actions for whichever mute flags the
  // player holds, then sends the player's own flags.
  if (FClient.State() == csConnected) {
    const uint16_t Flags = FClient.PlayerFlags();
    if (HasFlag(Flags, pfOutputMuted))
      FProgram.RunSpeakerMute();
    if (HasFlag(Flags, pfInputMuted))
      FProgram.RunMicrophoneMute();
    FProgram.SendOwnFlags();
  }
  if (Kind == 2) {
    // The device section stays for a program that knows only the older kinds.
    try {
      WriteSoundDeviceChoice(FConfig, {Kind, Name, FSound.BufferSize()});
    } catch (const std::exception& E) {
      FProgram.AddErrorMessage(E.what());
    }
    return;
  }
  // The older kinds use one device for both input and output, stored with the open flag off.
  TSoundDeviceSettings S;
  S.BufferSize = FSound.BufferSize();
  S.InputKind = S.OutputKind = Kind;
  S.OpenFlag = false;
  S.InputDevice = S.OutputDevice = Name;
  WriteSoundDeviceSettings(FConfig, S);
  try {
    WriteSoundDeviceChoice(FConfig, {Kind, Name, S.BufferSize}); // drops a desktop choice
  } catch (const std::exception& E) {
    FProgram.AddErrorMessage(E.what()); // a damaged desktop section; the device is stored
  }
}

// The device page is compared with the engine on every Apply. Each other page is written only when
// its flag is set, and the configuration is saved at the end.
void TfrmSettings::Apply() {
  TSoundDriverChoice Choice = TSoundDriverChoice::Other;
  if (FrbSoundDefault->isChecked())
    Choice = TSoundDriverChoice::Default;
  else if (FrbSoundNetwork->isChecked())
    Choice = TSoundDriverChoice::Network;
  std::string Name = SoundDeviceNameOf(Choice, FedSoundOther->text().toStdString());
  // 1 for a network device name and 0 otherwise. Desktop sound overrides this with kind 2 and a
  // name built from the source and sink data, where an empty name is the default device.
  int32_t Kind = IsNetworkDeviceName(Name) ? 1 : 0;
  if (FrbSoundDesktop->isChecked()) {
    Kind = 2;
    Name = DesktopDeviceName(FcbDesktopSource->currentData().toString().toStdString(),
                             FcbDesktopSink->currentData().toString().toStdString());
  }
  const int32_t Size = BufferSizeOfPosition(FtbSoundBuffer->value());
  const TEngineDevices Engine{FSound.InName(), FSound.OutName(), FSound.BufferSize(),
                              FSound.HasOutput()};
  // A switch into or out of desktop sound reopens the devices even when DeviceReopenNeeded sees no
  // difference.
  if (DeviceReopenNeeded(Engine, Name, Size) || (Kind == 2) != (FSound.InKind() == 2))
    ReopenDevices(Kind, Name, Size);

  if (FSoundsChanged) {
    TEventSoundSettings S;
    S.Disabled = FcbDisableSounds->isChecked();
    S.Volume = EventVolumeOfPosition(FtbVolume->value());
    S.Files = FFileList;
    WriteEventSoundSettings(FConfig, S);
    if (S.Disabled)
      FSounds.Disable();
    else
      FSounds.Enable();
    // The stored volume step is divided by 10 to give the engine's gain.
    FSound.SetSoundsVolume(static_cast<float>(S.Volume) / 10.0f);
    // Every event's sound is reloaded from the list, changed or not.
    for (int Event = 1; Event <= EventSoundCount; ++Event)
      FSounds.LoadSound(Event, FFileList[static_cast<size_t>(Event - 1)], false);
  }

  if (FOtherChanged) {
    const bool Block = FcbBlockWhispers->isChecked();
    // Only a changed default touches the live flags. When connected, pfNoWhisper is set or cleared
    // only if it differs from the new default.
    if (Block != FProgram.BlockWhispersDefault()) {
      FProgram.SetBlockWhispersDefault(Block);
      if (FClient.State() == csConnected) {
        const uint16_t Flags = FClient.PlayerFlags();
        if (HasFlag(Flags, pfNoWhisper) != Block)
          FClient.PlayerSetFlags(Block ? uint16_t(Flags | Bit(pfNoWhisper))
                                       : uint16_t(Flags & ~Bit(pfNoWhisper)));
      }
    }
    FProgram.SetDefaultGuestName(ToWire(FedDefaultGuestName->text(), 29));
    for (int I = 0; I < 4; ++I)
      if (FrbLog[static_cast<size_t>(I)]->isChecked())
        FProgram.SetLogLevel(I);
    FProgram.StoreMainFormSection();
    FProgram.SetColourSchemeChoice(FcbColourScheme->currentIndex());
    FProgram.SetSpeechChoice(FcbSpeech->currentIndex());
  }

  // Text that fails to parse keeps the limit loaded last. The client is given both values, the
  // limits it reports back are what gets stored, and the page is reloaded with FLoading set so it
  // shows them without marking a change.
  if (FBandwidthChanged) {
    int32_t Value = 0;
    if (ParseBandwidthText(FcbUpload->currentText().toStdString(), Value))
      FUpload = Value;
    if (ParseBandwidthText(FcbDownload->currentText().toStdString(), Value))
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

  // Saved on every Apply, even when nothing was written.
  FConfig.Save();
}

} // namespace orlavonix
