/*
 * Runs a three-page first-start dialog (sound device, talking mode, nickname) that applies each
 * change to the live sound engine and client as the user makes it, so it can be heard at once.
 * TFirstStart decides from the stored state whether to show it. Execute remembers the starting
 * device, talk settings and key, so that a dismissal or a skipped page puts them back. TakePage
 * collects the choices page by page, and Finish alone writes them to the config. TLevelMeter draws
 * the microphone level and, on the talking page, a mark with positions 0 to 40 that can be dragged
 * or moved by keys.
 */
#include "app/FirstStartForm.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <numbers>
#include <system_error>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QVBoxLayout>

#include "app/DialogPlacement.h"
#include "app/SettingsForm.h"
#include "app/SettingsRules.h"
#include "app/SoundSettingsForm.h"
#include "app/WidgetNames.h"
#include "client/ClientProtocol.h"
#include "config/ConfigFile.h"
#include "config/ConfigSections.h"
#include "keys/ChooseKeyForm.h"
#include "keys/ClientKeyPressBase.h"
#include "keys/WireQt.h"
#include "voice/LinuxSound.h"

namespace orlavonix {

// ---- TLevelMeter ----

TLevelMeter::TLevelMeter(bool WithMark, QWidget* Parent) : QWidget(Parent), FWithMark(WithMark) {
  // Only the meter with a mark takes focus, since only that meter reacts to keys and clicks.
  setFocusPolicy(WithMark ? Qt::StrongFocus : Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor TLevelMeter::BarColour() {
  return {0, 170, 0};
}

QSize TLevelMeter::sizeHint() const {
  return {320, FWithMark ? 30 : 20};
}

QSize TLevelMeter::minimumSizeHint() const {
  return {160, FWithMark ? 30 : 20};
}

// Each side is inset by 6 pixels to fit the triangle's half-width of 5. With a mark there is also
// an 8-pixel inset at the top, where the triangle sits above the track.
QRect TLevelMeter::Track() const {
  // Room at both ends for the mark's triangle.
  return rect().adjusted(6, FWithMark ? 8 : 2, -6, -2);
}

void TLevelMeter::SetLevel(double Fraction) {
  Fraction = std::clamp(Fraction, 0.0, 1.0);
  // An equal value skips the repaint, which matters because the meter is polled every 50 ms.
  if (Fraction == FLevel)
    return;
  FLevel = Fraction;
  update();
}

void TLevelMeter::SetMark(int Position) {
  // SetMark clamps the position to 0 to 40 and emits MarkChanged only on a real change, so a key
  // held at either end sends nothing more.
  Position = std::clamp(Position, 0, 40);
  if (Position == FMark)
    return;
  FMark = Position;
  update();
  emit MarkChanged(FMark);
}

void TLevelMeter::MoveMarkTo(int X) {
  const QRect T = Track();
  // The X position becomes a fraction of the track width, which MarkPosition maps to a position. A
  // zero-width track, as before layout, is ignored.
  if (T.width() > 0)
    SetMark(MarkPosition(double(X - T.left()) / T.width()));
}

void TLevelMeter::paintEvent(QPaintEvent*) {
  QPainter P(this);
  const QRect T = Track();
  P.fillRect(T, palette().base());
  // For example, a level of 0.5 on a 300-pixel track fills 150 pixels from the left.
  const int Filled = static_cast<int>(std::lround(FLevel * T.width()));
  if (Filled > 0)
    P.fillRect(QRect(T.left(), T.top(), Filled, T.height()), BarColour());
  P.setPen(palette().color(QPalette::Mid));
  P.drawRect(T.adjusted(0, 0, -1, -1));
  if (FWithMark) {
    // MarkFraction maps the 0 to 40 position back to a fraction of the track. The mark is drawn as
    // a vertical line, with a triangle from the widget's top edge down to the track.
    const int X = T.left() + static_cast<int>(std::lround(MarkFraction(FMark) * T.width()));
    P.setPen(QPen(palette().color(QPalette::WindowText), 2));
    P.drawLine(X, T.top(), X, T.bottom());
    P.setBrush(palette().color(QPalette::WindowText));
    const QPoint Tri[3] = {{X - 5, 0}, {X + 5, 0}, {X, T.top()}};
    P.drawPolygon(Tri, 3);
  }
  if (hasFocus()) {
    QStyleOptionFocusRect O;
    O.initFrom(this);
    O.rect = rect().adjusted(1, 1, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &O, &P, this);
    P.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    P.setBrush(Qt::NoBrush);
    P.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TLevelMeter::mousePressEvent(QMouseEvent* E) {
  if (!FWithMark)
    return QWidget::mousePressEvent(E);
  setFocus(Qt::MouseFocusReason);
  MoveMarkTo(E->position().toPoint().x());
}

void TLevelMeter::mouseMoveEvent(QMouseEvent* E) {
  if (FWithMark && (E->buttons() & Qt::LeftButton))
    MoveMarkTo(E->position().toPoint().x());
}

void TLevelMeter::keyPressEvent(QKeyEvent* E) {
  if (!FWithMark)
    return QWidget::keyPressEvent(E);
  // Left and Down step by one, PageDown and PageUp by five, and Home and End jump to 0 and 40.
  // Because SetMark clamps, PageUp at 38 lands on 40.
  switch (E->key()) {
  case Qt::Key_Left:
  case Qt::Key_Down:
    SetMark(FMark - 1);
    break;
  case Qt::Key_Right:
  case Qt::Key_Up:
    SetMark(FMark + 1);
    break;
  case Qt::Key_PageDown:
    SetMark(FMark - 5);
    break;
  case Qt::Key_PageUp:
    SetMark(FMark + 5);
    break;
  case Qt::Key_Home:
    SetMark(0);
    break;
  case Qt::Key_End:
    SetMark(40);
    break;
  default:
    QWidget::keyPressEvent(E);
  }
}

// ---- TfrmFirstStart ----

namespace {

// One second of a soft 660 Hz tone at the engine's rate, faded in and out.
std::vector<int16_t> MakeTestSound() {
  // 22050 samples make one second. The fade is Rate/20, which is 1102 samples or about 50 ms.
  constexpr int Rate = 22050;
  constexpr int Count = Rate;
  constexpr int Fade = Rate / 20;
  std::vector<int16_t> S(Count);
  for (int I = 0; I < Count; ++I) {
    // The envelope is the least of full volume, the ramp in and the ramp out. At sample 551 it is
    // 0.5, and the last sample gets 0.
    const double Envelope = std::min({1.0, double(I) / Fade, double(Count - 1 - I) / Fade});
    // The peak amplitude of 12000 stays well inside the int16 range.
    S[static_cast<size_t>(I)] = static_cast<int16_t>(
        std::lround(12000.0 * Envelope * std::sin(2 * std::numbers::pi * 660.0 * I / Rate)));
  }
  return S;
}

// NetworkPort breaks to the return after the switch, so every kind gets a text.
QString DeviceText(const TFirstStartDevice& D) {
  switch (D.Kind) {
  case TFirstStartDevice::Oss:
    return TfrmFirstStart::tr("Sound card %1").arg(QString::fromStdString(D.Choice.Name));
  case TFirstStartDevice::Desktop:
    return TfrmFirstStart::tr("Desktop sound (the sound server's default devices)");
  case TFirstStartDevice::NetworkPort:
    break;
  }
  return TfrmFirstStart::tr("Network sound port %1 (for another sound program)")
      .arg(QString::fromStdString(D.Choice.Name));
}

QString PageTitle(TFirstStartPage P) {
  switch (P) {
  case TFirstStartPage::Sound:
    return TfrmFirstStart::tr("Sound");
  case TFirstStartPage::Talking:
    return TfrmFirstStart::tr("Talking");
  case TFirstStartPage::You:
    break;
  }
  return TfrmFirstStart::tr("You");
}

QLabel* Wrapped(const QString& Text, QWidget* Parent) {
  auto* L = new QLabel(Text, Parent);
  L->setWordWrap(true);
  return L;
}

// A field with its label in front, the label's access key leading to the field.
QHBoxLayout* LabelledRow(const QString& Label, QWidget* Field) {
  auto* Row = new QHBoxLayout;
  auto* L = new QLabel(Label, Field->parentWidget());
  L->setBuddy(Field);
  Row->addWidget(L);
  Row->addWidget(Field, 1);
  return Row;
}

} // namespace

TfrmFirstStart::TfrmFirstStart(TFirstStartContext Context, QWidget* Parent)
    : QDialog(Parent), FContext(std::move(Context)), FTestSound(MakeTestSound()) {
  setObjectName(QStringLiteral("frmFirstStart"));
  setWindowTitle(tr("Getting Started"));
  setModal(true);
  // A context without either probe hook gets the system's probe, so the device list and the
  // failure texts have something to ask.
  if (!FContext.Probe.OssOpens && !FContext.Probe.ServerAnswers)
    FContext.Probe = SystemSoundDeviceProbe();
  TLinuxSound& Sound = *FContext.Sound;
  // The starting device, buffer size, talk settings and key are captured once here. Finish and
  // Execute restore them when the dialog is dismissed or a page is skipped.
  FStartDevice = {Sound.OutKind(), Sound.OutName(), Sound.BufferSize()};
  FStartTalkHeld = FContext.Client->TalkHeld();
  FStartPushToTalk = FContext.Client->PushToTalk();
  FStartVoxLevel = FContext.Client->VoxLevel();
  FStartKeyType = FContext.KeyPress->PushToTalkKey().InputType;
  FStartKeyCode = FContext.KeyPress->PushToTalkKey().KeyCode;

  auto* Main = new QVBoxLayout(this);
  FlbStep = Named(new QLabel(this), "lbStep", tr("Step"));
  QFont Bold = FlbStep->font();
  Bold.setBold(true);
  FlbStep->setFont(Bold);
  Main->addWidget(FlbStep);
  FPages = new QStackedWidget(this);
  FPages->setObjectName(QStringLiteral("pgPages"));
  auto* SoundPage = new QWidget(FPages);
  SoundPage->setObjectName(QStringLiteral("pgSound"));
  auto* TalkingPage = new QWidget(FPages);
  TalkingPage->setObjectName(QStringLiteral("pgTalking"));
  auto* YouPage = new QWidget(FPages);
  YouPage->setObjectName(QStringLiteral("pgYou"));
  BuildSoundPage(SoundPage);
  BuildTalkingPage(TalkingPage);
  BuildYouPage(YouPage);
  // The pages are added in the enum's order, so Page() can cast the stack's current index straight
  // to TFirstStartPage.
  FPages->addWidget(SoundPage);
  FPages->addWidget(TalkingPage);
  FPages->addWidget(YouPage);
  Main->addWidget(FPages);

  auto* Buttons = new QHBoxLayout;
  FbtnBack = Named(new QPushButton(tr("&Back"), this), "btnBack", tr("Back"));
  FbtnSkip = Named(new QPushButton(tr("Sk&ip This Step"), this), "btnSkip", tr("Skip this step"));
  FbtnNext = Named(new QPushButton(tr("&Next"), this), "btnNext", tr("Next"));
  FbtnBack->setAutoDefault(false);
  FbtnSkip->setAutoDefault(false);
  // Only Next is the default button, so Enter moves forward instead of going back or skipping.
  FbtnNext->setDefault(true);
  Buttons->addWidget(FbtnBack);
  Buttons->addStretch();
  Buttons->addWidget(FbtnSkip);
  Buttons->addWidget(FbtnNext);
  Main->addLayout(Buttons);
  connect(FbtnBack, &QPushButton::clicked, this, [this] { Back(); });
  // Skip and Next share Next(). Its flag decides whether the page's controls are taken or its
  // choice is cleared.
  connect(FbtnSkip, &QPushButton::clicked, this, [this] { Next(false); });
  connect(FbtnNext, &QPushButton::clicked, this, [this] { Next(true); });

  FMeterTimer = new QTimer(this);
  // While Execute runs, the meter polls the input level every 50 ms.
  FMeterTimer->setInterval(50);
  connect(FMeterTimer, &QTimer::timeout, this, [this] { PollMeter(); });
  ShowPage(TFirstStartPage::Sound);
}

TfrmFirstStart::~TfrmFirstStart() {
  // The test sound's samples go with the dialog.
  if (FContext.Sound)
    FContext.Sound->ClearSounds();
}

void TfrmFirstStart::BuildSoundPage(QWidget* Page) {
  auto* L = new QVBoxLayout(Page);
  L->addWidget(Wrapped(tr("Choose where your voice is recorded and where you hear the others. "
                          "Speak: the bar shows what your microphone hears."),
                       Page));
  FcbDevice = Named(new QComboBox(Page), "cbDevice", tr("Sound device"));
  L->addLayout(LabelledRow(tr("&Device:"), FcbDevice));
  FlbDeviceState = Named(Wrapped(QString(), Page), "lbDeviceState", tr("Device state"));
  L->addWidget(FlbDeviceState);
  L->addWidget(new QLabel(tr("Microphone level:"), Page));
  FmtSoundLevel = Named(new TLevelMeter(false, Page), "mtSoundLevel", tr("Microphone level"));
  L->addWidget(FmtSoundLevel);
  auto* Tests = new QHBoxLayout;
  FbtnTestSound = Named(new QPushButton(tr("&Play a Test Sound"), Page), "btnTestSound",
                        tr("Play a test sound"));
  FbtnHearYourself =
      Named(new QPushButton(tr("&Hear Yourself"), Page), "btnHearYourself", tr("Hear yourself"));
  FbtnHearYourself->setCheckable(true);
  FbtnTestSound->setAutoDefault(false);
  FbtnHearYourself->setAutoDefault(false);
  Tests->addWidget(FbtnTestSound);
  Tests->addWidget(FbtnHearYourself);
  Tests->addStretch();
  L->addLayout(Tests);
  FcbEchoCancel =
      Named(new QCheckBox(tr("&Echo cancellation"), Page), "cbEchoCancel", tr("Echo cancellation"));
  FcbNoiseSuppression = Named(new QCheckBox(tr("Noise s&uppression"), Page), "cbNoiseSuppression",
                              tr("Noise suppression"));
  FcbEchoCancel->setChecked(FContext.Sound->CleanVoice().EchoCancel());
  FcbNoiseSuppression->setChecked(FContext.Sound->CleanVoice().NoiseSuppression());
  L->addWidget(FcbEchoCancel);
  L->addWidget(FcbNoiseSuppression);
  L->addStretch();

  // The device list depends on the probe and the current buffer size. PreselectedDevice gets the
  // starting device and whether the engine has output.
  FDevices = FirstStartDevices(FContext.Probe, FContext.Sound->BufferSize());
  for (const auto& D : FDevices)
    FcbDevice->addItem(DeviceText(D));
  const bool Working = FContext.Sound->HasOutput();
  FcbDevice->setCurrentIndex(static_cast<int>(PreselectedDevice(FDevices, FStartDevice, Working)));
  // This is connected after the preselection, so setting the index does not open a device; Execute
  // opens it explicitly.
  connect(FcbDevice, &QComboBox::currentIndexChanged, this, [this] { OpenChosenDevice(); });
  connect(FbtnTestSound, &QPushButton::clicked, this, [this] { PlayTestSound(); });
  connect(FbtnHearYourself, &QPushButton::toggled, this, [this](bool On) { SetHearYourself(On); });
  connect(FcbEchoCancel, &QCheckBox::toggled, this, [this] { ApplyCleanVoice(); });
  connect(FcbNoiseSuppression, &QCheckBox::toggled, this, [this] { ApplyCleanVoice(); });
}

void TfrmFirstStart::BuildTalkingPage(QWidget* Page) {
  auto* L = new QGridLayout(Page);
  L->addWidget(Wrapped(tr("Choose how the others hear you: only while you hold a key, or "
                          "whenever you speak louder than a level you set."),
                       Page),
               0, 0, 1, 3);
  FrbPushToTalk =
      Named(new QRadioButton(tr("Push to &talk"), Page), "rbPushToTalk", tr("Push to talk"));
  FrbVoiceActivation = Named(new QRadioButton(tr("&Voice activation"), Page), "rbVoiceActivation",
                             tr("Voice activation"));
  (FContext.Client->PushToTalk() ? FrbPushToTalk : FrbVoiceActivation)->setChecked(true);
  L->addWidget(FrbPushToTalk, 1, 0, 1, 3);
  FlbPushKey = Named(new QLabel(Page), "lbPushKey", tr("Push-to-talk key"));
  auto* KeyRow = new QHBoxLayout;
  KeyRow->addWidget(FlbPushKey);
  L->addLayout(KeyRow, 2, 1, 1, 2);
  if (FContext.PortalSession) {
    // Keys of other windows reach the program only through the desktop's shortcuts here.
    FbtnShortcuts = Named(new QPushButton(tr("Desktop &Shortcuts..."), Page), "btnShortcuts",
                          tr("Desktop shortcuts"));
    FbtnShortcuts->setAutoDefault(false);
    KeyRow->addWidget(FbtnShortcuts);
    connect(FbtnShortcuts, &QPushButton::clicked, this, [this] {
      if (FContext.Program && FContext.Program->CanConfigureDesktopShortcuts())
        FContext.Program->ConfigureDesktopShortcuts();
      // The label is refreshed afterwards, since the desktop's shortcut list may have changed.
      ShowKey();
    });
  } else {
    FbtnSetKey =
        Named(new QPushButton(tr("Set &Key..."), Page), "btnSetKey", tr("Set push-to-talk key"));
    FbtnSetKey->setAutoDefault(false);
    KeyRow->addWidget(FbtnSetKey);
    connect(FbtnSetKey, &QPushButton::clicked, this, [this] { SetKey(); });
  }
  KeyRow->addStretch();
  L->addWidget(FrbVoiceActivation, 3, 0, 1, 3);
  auto* LevelLabel = new QLabel(tr("Activation &level:"), Page);
  FmtTalkLevel = Named(new TLevelMeter(true, Page), "mtTalkLevel", tr("Voice activation level"));
  LevelLabel->setBuddy(FmtTalkLevel);
  // The vox level becomes a mark position as 1000 minus the level, in steps of 25, clamped to 0 to
  // 40; level 500, for example, gives 20. This runs before MarkChanged is connected, so the
  // initial mark does not switch the mode.
  FmtTalkLevel->SetMark(std::clamp((1000 - FContext.Client->VoxLevel()) / 25, 0, 40));
  L->addWidget(LevelLabel, 4, 1);
  L->addWidget(FmtTalkLevel, 4, 2);
  L->addWidget(Wrapped(tr("Drag the mark just above the bar while you are silent: what rises "
                          "past it is sent."),
                       Page),
               5, 1, 1, 2);
  L->setColumnMinimumWidth(0, 16);
  L->setColumnStretch(2, 1);
  L->setRowStretch(6, 1);
  connect(FrbPushToTalk, &QRadioButton::toggled, this, [this] { ApplyTalkMode(); });
  // Moving the mark implies voice activation, so the radio button follows and the mode is applied
  // at once.
  connect(FmtTalkLevel, &TLevelMeter::MarkChanged, this, [this] {
    FrbVoiceActivation->setChecked(true);
    ApplyTalkMode();
  });
  ShowKey();
}

void TfrmFirstStart::BuildYouPage(QWidget* Page) {
  auto* L = new QVBoxLayout(Page);
  L->addWidget(Wrapped(tr("Choose the nickname the others see when you connect without one of "
                          "your own for that server."),
                       Page));
  FedNickname = Named(new QLineEdit(Page), "edNickname", tr("Nickname"));
  FedNickname->setMaxLength(29);
  FedNickname->setText(
      FromWire(FContext.Program ? FContext.Program->DefaultGuestName() : std::string()));
  L->addLayout(LabelledRow(tr("Ni&ckname:"), FedNickname));
  L->addWidget(
      Wrapped(tr("After this step the connect dialog opens, where you choose a server."), Page));
  L->addStretch();
}

TFirstStartPage TfrmFirstStart::Page() const {
  return static_cast<TFirstStartPage>(FPages->currentIndex());
}

void TfrmFirstStart::ShowPage(TFirstStartPage P) {
  // Leaving the sound page unchecks Hear Yourself, and its toggled handler turns loopback off.
  if (Page() == TFirstStartPage::Sound && P != TFirstStartPage::Sound && FbtnHearYourself)
    FbtnHearYourself->setChecked(false);
  FPages->setCurrentIndex(static_cast<int>(P));
  FlbStep->setText(tr("Step %1 of %2: %3")
                       .arg(static_cast<int>(P) + 1)
                       .arg(FirstStartPageCount)
                       .arg(PageTitle(P)));
  FbtnBack->setEnabled(PreviousFirstStartPage(P).has_value());
  // On the page with no next page, Next becomes Finish in both its text and its accessible name.
  const bool Last = !NextFirstStartPage(P);
  FbtnNext->setText(Last ? tr("&Finish") : tr("&Next"));
  FbtnNext->setAccessibleName(Last ? tr("Finish") : tr("Next"));
  if (P == TFirstStartPage::You)
    FedNickname->setFocus();
  else if (P == TFirstStartPage::Sound)
    FcbDevice->setFocus();
  else
    (FrbPushToTalk->isChecked() ? FrbPushToTalk : FrbVoiceActivation)->setFocus();
}

void TfrmFirstStart::TakePage(TFirstStartPage P) {
  switch (P) {
  case TFirstStartPage::Sound: {
    // An index outside the list, such as -1 for an empty combo box, leaves any earlier device
    // choice unchanged.
    const int I = FcbDevice->currentIndex();
    if (I >= 0 && I < static_cast<int>(FDevices.size()))
      FChoices.Device = FDevices[static_cast<size_t>(I)].Choice;
    break;
  }
  case TFirstStartPage::Talking:
    // The talk choice keeps the mode and the raw mark position, not the vox level.
    FChoices.Talk = TFirstStartTalk{FrbPushToTalk->isChecked(), FmtTalkLevel->Mark()};
    break;
  case TFirstStartPage::You:
    FChoices.Nickname = ToWire(FedNickname->text());
    break;
  }
}

void TfrmFirstStart::Next(bool Take) {
  const TFirstStartPage P = Page();
  if (Take) {
    TakePage(P);
  } else {
    // A skipped page leaves things as they were.
    switch (P) {
    case TFirstStartPage::Sound:
      FChoices.Device.reset();
      break;
    case TFirstStartPage::Talking:
      FChoices.Talk.reset();
      break;
    case TFirstStartPage::You:
      FChoices.Nickname.reset();
      break;
    }
  }
  // After the last page, Next finishes the dialog. Skipping the last page also finishes it, with
  // that page's choice cleared.
  if (auto N = NextFirstStartPage(P)) {
    ShowPage(*N);
    return;
  }
  Finish();
}

void TfrmFirstStart::Back() {
  if (auto P = PreviousFirstStartPage(Page()))
    ShowPage(*P);
}

void TfrmFirstStart::OpenChosenDevice() {
  const int I = FcbDevice->currentIndex();
  if (I < 0 || I >= static_cast<int>(FDevices.size()))
    return;
  // Loopback is switched off before the device changes underneath it.
  FbtnHearYourself->setChecked(false);
  const TFirstStartDevice& D = FDevices[static_cast<size_t>(I)];
  TLinuxSound& Sound = *FContext.Sound;
  Sound.SetBufferSize(D.Choice.BufferSize);
  // The device already playing is not opened again (that would interrupt it).
  bool Ok = Sound.HasOutput() && Sound.OutKind() == D.Choice.Kind &&
            Sound.OutName() == D.Choice.Name && Sound.BufferSize() == D.Choice.BufferSize;
  QString Why;
  try {
    // OpenDevice may report failure by returning false or by throwing. A thrown message becomes
    // the reason shown.
    if (!Ok)
      Ok = Sound.OpenDevice(D.Choice.Kind, D.Choice.Name, false);
  } catch (const std::exception& E) {
    Why = QString::fromLocal8Bit(E.what());
  }
  if (Ok) {
    FlbDeviceState->setText(tr("The device is open. Speak, or play the test sound."));
  } else {
    // Without a message from the engine, the reason is worked out per kind. An OSS device is
    // opened once, read-write and non-blocking, to get the system's error. One that opens yet
    // failed is reported as not recording and playing at 22050 Hz.
    if (Why.isEmpty()) {
      switch (D.Kind) {
      case TFirstStartDevice::Oss: {
        const int Fd = ::open(D.Choice.Name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        const int Error = Fd < 0 ? errno : 0;
        // The descriptor is closed at once; it serves only to read errno.
        if (Fd >= 0)
          ::close(Fd);
        Why = Error ? QString::fromStdString(std::generic_category().message(Error))
                    : tr("it does not record and play at 22050 Hz");
        break;
      }
      case TFirstStartDevice::Desktop:
        // ServerAnswers is optional. Without it, the text says that no sound server answered.
        Why = FContext.Probe.ServerAnswers && FContext.Probe.ServerAnswers()
                  ? tr("the sound server refused to play and record")
                  : tr("no sound server answered");
        break;
      case TFirstStartDevice::NetworkPort:
        Why = tr("the port is taken by another program");
        break;
      }
    }
    FlbDeviceState->setText(tr("This device did not open: %1. Choose another one.").arg(Why));
  }
  // Both test buttons follow what the engine has now, so they are also right after a failed open.
  // Hearing yourself needs both input and output.
  FbtnTestSound->setEnabled(Sound.HasOutput());
  FbtnHearYourself->setEnabled(Sound.HasInput() && Sound.HasOutput());
}

void TfrmFirstStart::PlayTestSound() {
  FContext.Sound->ClearSounds();
  FContext.Sound->PlaySound(FTestSound.data(), static_cast<int32_t>(FTestSound.size()));
}

// Switching this off returns held talk to its state when the dialog opened, not to false.
void TfrmFirstStart::SetHearYourself(bool On) {
  // Held talk lets every block through, whichever send method is chosen.
  FContext.Client->snd_SetTalkHeld(On || FStartTalkHeld);
  FContext.Client->snd_SetLoopback(On);
  FbtnHearYourself->setText(On ? tr("Stop &Hearing Yourself") : tr("&Hear Yourself"));
}

void TfrmFirstStart::ApplyCleanVoice() {
  // The settings apply to the engine at once. Finish stores them, and a dismissal in Execute
  // reloads the stored values.
  TCleanVoiceSettings S;
  S.EchoCancel = FcbEchoCancel->isChecked();
  S.NoiseSuppression = FcbNoiseSuppression->isChecked();
  FContext.Sound->CleanVoice().SetEchoCancel(S.EchoCancel);
  FContext.Sound->CleanVoice().SetNoiseSuppression(S.NoiseSuppression);
}

void TfrmFirstStart::ApplyTalkMode() {
  FContext.Client->snd_SetPushToTalk(FrbPushToTalk->isChecked());
  // VoxLevelOfPosition turns the mark back into a vox level. The mode and the level both apply to
  // the client immediately.
  FContext.Client->snd_SetVoxLevel(VoxLevelOfPosition(FmtTalkLevel->Mark()));
}

void TfrmFirstStart::SetKey() {
  if (!FContext.ChooseKey)
    return;
  FContext.ChooseKey->Execute();
  // A chooser closed without a key (itNone) leaves the key as it was. A new key also selects
  // push-to-talk.
  if (FContext.ChooseKey->ChosenType() != itNone) {
    FContext.KeyPress->SetPushToTalkKey(FContext.ChooseKey->ChosenType(),
                                        FContext.ChooseKey->ChosenCode());
    FrbPushToTalk->setChecked(true);
  }
  ShowKey();
}

void TfrmFirstStart::ShowKey() {
  if (FContext.PortalSession) {
    std::vector<std::string> Lines =
        FContext.Program ? FContext.Program->DesktopShortcutLines() : std::vector<std::string>{};
    QString Text;
    // Shortcut lines are joined with newlines, one shortcut per line.
    for (const auto& Line : Lines)
      Text += (Text.isEmpty() ? "" : "\n") + QString::fromStdString(Line);
    FlbPushKey->setText(Text.isEmpty() ? tr("The desktop has no talk shortcut for us yet.") : Text);
    return;
  }
  // Without a portal session, the label shows the push-to-talk key held by the key handler.
  const TKeySpec& K = FContext.KeyPress->PushToTalkKey();
  FlbPushKey->setText(K.Assigned() ? tr("Key: %1").arg(QString::fromStdString(K.Name()))
                                   : tr("No key is set yet."));
}

void TfrmFirstStart::PollMeter() {
  const double Now = MeterFraction(FContext.Sound->InputMeter().Take());
  // Falls back gently, so that speech between words does not flicker.
  FShownLevel = std::max(Now, FShownLevel - 0.04);
  FmtSoundLevel->SetLevel(FShownLevel);
  FmtTalkLevel->SetLevel(FShownLevel);
}

void TfrmFirstStart::Finish() {
  TConfigFile& Config = *FContext.Config;
  // Unchecking first turns loopback off before anything is restored or saved.
  FbtnHearYourself->setChecked(false);
  // A skipped sound page reopens the starting device. A skipped talking page restores the starting
  // mode, vox level and key, which were applied live while that page was shown.
  if (!FChoices.Device)
    RestoreEngine();
  if (!FChoices.Talk) {
    FContext.Client->snd_SetPushToTalk(FStartPushToTalk);
    FContext.Client->snd_SetVoxLevel(FStartVoxLevel);
    FContext.KeyPress->SetPushToTalkKey(FStartKeyType, FStartKeyCode);
  }
  WriteFirstStartChoices(Config, FChoices);
  WriteCleanVoiceSettings(Config, {FcbEchoCancel->isChecked(), FcbNoiseSuppression->isChecked()});
  // Keys are saved only when the talking page was taken, since only then may a new key be meant.
  if (FChoices.Talk)
    FContext.KeyPress->SaveToConfig(Config);
  if (FChoices.Nickname && FContext.Program) {
    FContext.Program->SetDefaultGuestName(*FChoices.Nickname);
    FContext.Program->StoreMainFormSection();
  }
  // One Save writes every section changed above.
  Config.Save();
  // FFinished tells Execute, once exec returns, not to undo the choices.
  FFinished = true;
  accept();
}

void TfrmFirstStart::RestoreEngine() {
  TLinuxSound& Sound = *FContext.Sound;
  // Nothing is reopened while the engine is still on the starting device and buffer size, because
  // reopening would interrupt it.
  if (Sound.OutKind() == FStartDevice.Kind && Sound.OutName() == FStartDevice.Name &&
      Sound.BufferSize() == FStartDevice.BufferSize)
    return;
  Sound.SetBufferSize(FStartDevice.BufferSize);
  try {
    Sound.OpenDevice(FStartDevice.Kind, FStartDevice.Name, false);
  } catch (const std::exception&) {
    // It opened at the start; a second failure leaves the engine without devices.
  }
}

bool TfrmFirstStart::Execute() {
  // Each run starts on the sound page with no choices. It opens the preselected device and starts
  // the meter before the modal loop.
  FFinished = false;
  FChoices = {};
  ShowPage(TFirstStartPage::Sound);
  OpenChosenDevice();
  FMeterTimer->start();
  CenterOverMainForm(this);
  exec();
  FMeterTimer->stop();
  FbtnHearYourself->setChecked(false);
  if (!FFinished) {
    // Dismissed: everything back as it was, and only that is remembered.
    RestoreEngine();
    FContext.Client->snd_SetPushToTalk(FStartPushToTalk);
    FContext.Client->snd_SetVoxLevel(FStartVoxLevel);
    FContext.KeyPress->SetPushToTalkKey(FStartKeyType, FStartKeyCode);
    // The clean-voice settings are read back from the config instead of from memory, since the
    // checkboxes applied their changes live.
    const TCleanVoiceSettings Clean = ReadCleanVoiceSettings(*FContext.Config);
    FContext.Sound->CleanVoice().SetEchoCancel(Clean.EchoCancel);
    FContext.Sound->CleanVoice().SetNoiseSuppression(Clean.NoiseSuppression);
    // The dismissal is stored, so that later calls to Start pass it to FirstStartAction.
    WriteFirstStartState(*FContext.Config, TFirstStartState::Dismissed);
    FContext.Config->Save();
  }
  FContext.Sound->ClearSounds();
  return FFinished;
}

// ---- TFirstStart ----

TFirstStart::TFirstStart(TFirstStartContext Context, std::function<void()> OpenConnect,
                         QObject* Parent)
    : QObject(Parent), FContext(std::move(Context)), FOpenConnect(std::move(OpenConnect)) {}

void TFirstStart::AddToMenu(QMenu& Settings) {
  QAction* A = Settings.addAction(tr("First-Start Set&up..."));
  A->setObjectName(QStringLiteral("mniFirstStart"));
  connect(A, &QAction::triggered, this, [this] { Run(); });
}

// The stored state goes into the inputs, and FirstStartAction picks the action. Wait stores the
// Waiting state at once. Show defers Run to the event loop with a zero-delay timer, so Start
// returns first.
TFirstStartAction TFirstStart::Start(TFirstStartInputs Inputs) {
  Inputs.Stored = ReadFirstStartState(*FContext.Config);
  const TFirstStartAction A = FirstStartAction(Inputs);
  if (A == TFirstStartAction::Wait) {
    WriteFirstStartState(*FContext.Config, TFirstStartState::Waiting);
    FContext.Config->Save();
  } else if (A == TFirstStartAction::Show) {
    QTimer::singleShot(0, this, [this] { Run(); });
  }
  return A;
}

bool TFirstStart::Run() {
  // FForm prevents a second dialog while one is open, for example when the menu item is chosen
  // during a run; such a call returns false.
  if (FForm)
    return false;
  // The dialog lives on the stack for the whole modal run, and FForm points to it only until
  // Execute returns.
  TfrmFirstStart Form(FContext, MainFormWidget());
  FForm = &Form;
  const bool Finished = Form.Execute();
  FForm = nullptr;
  // After a finished run, the sound settings reload what was stored. The connect dialog then opens
  // from the event loop, after this call has returned.
  if (Finished && FContext.SoundSettings)
    FContext.SoundSettings->ReloadStored();
  if (Finished && FOpenConnect)
    QTimer::singleShot(0, this, [this] { FOpenConnect(); });
  return Finished;
}

} // namespace orlavonix
