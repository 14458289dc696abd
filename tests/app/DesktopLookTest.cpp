// The window's dark look following the desktop's colour scheme through a stand-in portal
// (stand_in_portal.py) on a private session bus, the contrast of every colour it shows, and the
// speech of incoming messages through a stand-in engine with a clock the test moves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTreeWidget>

#include "ChildProcess.h"
#include "ModalDriver.h"
#include "PortalWindowFixture.h"
#include "WindowSupport.h"
#include "app/ChannelTree.h"
#include "app/ColourScheme.h"
#include "app/DesktopAppearance.h"
#include "app/DesktopComforts.h"
#include "app/DesktopLook.h"
#include "app/FormDialogs.h"
#include "app/InfoView.h"
#include "app/MainWindow.h"
#include "app/MessageLog.h"
#include "app/SettingsDialogs.h"
#include "app/Speech.h"
#include "app/TreeIcons.h"
#include "client/ClientEvents.h"
#include "client/ClientProtocol.h"
#include "config/ConfigFile.h"
#include "config/ConnectInfo.h"
#include "protocol/TimeTools.h"
#include "support/TestServerProcess.h"

namespace orlavonix {
namespace {

using namespace orlavonix::test;

// The colours a document really shows: the root frame's background and each fragment's text.
struct TShownColours {
  // Taken from the root frame's format, so it is the colour behind the whole document, not behind
  // any one block.
  QColor Background;
  // Each non-blank fragment with its foreground colour, in document order, so index 0 is the first
  // line written.
  std::vector<std::pair<QString, QColor>> Texts;
};
// Walks every block and each fragment inside it in order; a fragment is a run of text with one
// format, so a line written in one colour yields one entry.
TShownColours ShownColours(const QTextDocument& Doc) {
  TShownColours Out;
  Out.Background = Doc.rootFrame()->frameFormat().background().color();
  for (QTextBlock B = Doc.begin(); B.isValid(); B = B.next())
    for (auto It = B.begin(); !It.atEnd(); ++It) {
      const QTextFragment F = It.fragment();
      // Fragments holding only whitespace are skipped, so the spaces between runs are never
      // checked for contrast.
      if (F.isValid() && !F.text().trimmed().isEmpty())
        Out.Texts.emplace_back(F.text(), F.charFormat().foreground().color());
    }
  return Out;
}

class DesktopLook : public TPortalWindowTest {
protected:
  void MakeForm() {
    TPortalWindowTest::MakeForm("look", false, std::make_unique<test::TQuietPrompts>());
  }
  TDesktopLook& Look() { return Form->Comforts()->Look(); }
  void Control(const QString& Method, const QVariantList& Args) {
    ASSERT_EQ(TPortalWindowTest::Control(Method, Args).type(), QDBusMessage::ReplyMessage);
  }
  // Checks that Appearance() is non-null before asking it, because the appearance object may not
  // exist yet while the window starts; gives up after the limit of 10000.
  bool Answered() {
    return RunUntil([&] { return Look().Appearance() && Look().Appearance()->Answered(); }, 10000);
  }
  // Polls, because the portal's signal reaches the window only through the event loop that
  // RunUntil turns.
  bool LooksDark(bool Dark) {
    return RunUntil([&] { return Look().Dark() == Dark; }, 10000);
  }
  // The tree widget's Base role, the colour behind the channel tree.
  QColor TreeBase() { return Form->Tree().Widget()->palette().color(QPalette::Base); }
};

TEST_F(DesktopLook, TheWindowFollowsTheDesktopsSchemeAtOnceAndBack) {
  StartPortal();
  MakeForm();
  ASSERT_TRUE(Answered());
  // Captured after the first answer, so the later equality proves the light scheme brings back
  // this exact palette.
  const QPalette Light = QApplication::palette();
  // Kept to prove that switching the look never rewrites the document's text.
  const QString Welcome = Form->Messages().View()->DocumentText();
  EXPECT_FALSE(Look().Dark());
  EXPECT_EQ(TreeBase(), QColor(0xA3, 0xA3, 0xCB));
  EXPECT_EQ(ShownColours(*Form->Messages().View()->document()).Background,
            QColor(0xA3, 0xA3, 0xCB));

  // In the parse test below, 1 is read as PreferDark.
  Control("SetColorScheme", {QVariant::fromValue(uint(1))});
  ASSERT_TRUE(LooksDark(true));
  EXPECT_EQ(TreeBase(), DarkTreeBackground());
  EXPECT_EQ(TreeBase().hslHue(), QColor(0xA3, 0xA3, 0xCB).hslHue()) << "the same hue";
  // A relative luminance under 0.05 means a near-black background for both the tree and the
  // window.
  EXPECT_LT(RelativeLuminance(TreeBase()), 0.05);
  EXPECT_LT(RelativeLuminance(QApplication::palette().color(QPalette::Window)), 0.05);
  // At least 7:1 between the palette's text and the dark tree.
  EXPECT_GE(ContrastRatio(QApplication::palette().color(QPalette::Text), TreeBase()), 7.0);
  for (auto* View : {Form->Messages().View(), Form->Info().View()})
    EXPECT_EQ(ShownColours(*View->document()).Background, DarkDocumentBackground())
        << View->objectName().toStdString();
  EXPECT_EQ(Form->Messages().View()->DocumentText(), Welcome)
      << "the written document stays as it is; only its look changes";

  // Another setting changes nothing; the light scheme brings the light look back exactly.
  Control("ChangeSetting", {"org.freedesktop.appearance", "accent-color",
                            QVariant::fromValue(QDBusVariant(uint(1)))});
  // 2 is read as PreferLight, which must undo every dark change.
  Control("SetColorScheme", {QVariant::fromValue(uint(2))});
  ASSERT_TRUE(LooksDark(false));
  EXPECT_EQ(TreeBase(), QColor(0xA3, 0xA3, 0xCB));
  EXPECT_EQ(QApplication::palette(), Light);
  EXPECT_EQ(ShownColours(*Form->Messages().View()->document()).Background,
            QColor(0xA3, 0xA3, 0xCB));
  // A fresh view given the same Welcome text is the reference: after dark and back, the HTML must
  // match one that was never dark.
  EXPECT_EQ(Form->Messages().View()->toHtml(), [&] {
    TRichTextView Fresh;
    Fresh.SetDocument(Welcome);
    return Fresh.toHtml();
  }());

  // No preference: light, unless the user chose dark in the settings.
  Control("SetColorScheme", {QVariant::fromValue(uint(1))});
  ASSERT_TRUE(LooksDark(true));
  // 0 is NoPreference, which shows light while the user's choice follows the desktop.
  Control("SetColorScheme", {QVariant::fromValue(uint(0))});
  ASSERT_TRUE(LooksDark(false));
  // Checked without polling, so a choice made in the window applies at once; 2 is the dark choice,
  // as the settings test shows.
  Form->SetColourSchemeChoice(2);
  EXPECT_TRUE(Look().Dark());
  Form->SetColourSchemeChoice(1);
  Control("SetColorScheme", {QVariant::fromValue(uint(1))});
  // Waits for the stored scheme, not for Dark, because Dark must stay false and polling it would
  // pass before the signal arrived.
  ASSERT_TRUE(
      RunUntil([&] { return Look().Appearance()->Scheme() == TDesktopScheme::PreferDark; }, 10000));
  EXPECT_FALSE(Look().Dark()) << "the user chose light";
}

TEST_F(DesktopLook, EveryLogColourReachesTheContrastOnTheDarkBackground) {
  // The portal starts out preferring dark, so the window is dark from its first answer.
  StartPortal({"--color-scheme", "1"});
  MakeForm();
  ASSERT_TRUE(LooksDark(true));
  // The welcome line, every colour the window writes in, and senders' own colours.
  const std::vector<uint32_t> Colours = {clBlack,  clRed,    clGreen,  clBlue,   0x00FFFF,
                                         0x800080, 0x404040, 0x0000FF, 0x00008F, 0xFFFFFF};
  TMessageLog& Log = Form->Messages();
  for (uint32_t C : Colours)
    Log.AddMessage(C, C == clRed, "colour " + ColorText(C));
  Form->Info().AppendInfo("Channel:", clBlack, true);
  // One more than the colours, for the welcome line already in the log: 10 colours give 11
  // fragments.
  const int Lines = static_cast<int>(Colours.size()) + 1;
  for (auto* View : {Log.View(), Form->Info().View()}) {
    const TShownColours Shown = ShownColours(*View->document());
    ASSERT_EQ(Shown.Background, DarkDocumentBackground());
    ASSERT_FALSE(Shown.Texts.empty());
    // Every shown run in both views must reach DarkTextContrast on the dark background; the
    // message gives the text, the colour and the actual ratio.
    for (const auto& [Text, Colour] : Shown.Texts)
      EXPECT_GE(ContrastRatio(Colour, Shown.Background), DarkTextContrast)
          << Text.toStdString() << " in " << Colour.name().toStdString() << ": "
          << ContrastRatio(Colour, Shown.Background);
  }
  const TShownColours Shown = ShownColours(*Log.View()->document());
  // Exactly one fragment per line, so Texts[I + 1] belongs to Colours[I], and index 0 is the
  // welcome line.
  ASSERT_EQ(static_cast<int>(Shown.Texts.size()), Lines);
  // Just enough: one step less light would not reach the contrast.
  for (size_t I = 0; I < Colours.size(); ++I) {
    // Built from "#" plus ColorText, the same way a colour name is read, so it is the colour as
    // written before any dark adjustment.
    const QColor Written(QString::fromStdString("#" + ColorText(Colours[I])));
    const QColor Used = Shown.Texts[I + 1].second;
    // A written colour that already reaches the contrast must be shown unchanged.
    if (ContrastRatio(Written, Shown.Background) >= DarkTextContrast) {
      EXPECT_EQ(Used, Written) << "a colour that reads well stays";
      continue;
    }
    EXPECT_NE(Used, Written);
    // Per-channel midpoint between shown and written, with integer halving; for example red 200
    // shown and 0 written gives 100. If the midpoint fails the contrast, the shown colour
    // overshoots by less than half the gap.
    const QColor Less((Used.red() + Written.red()) / 2, (Used.green() + Written.green()) / 2,
                      (Used.blue() + Written.blue()) / 2);
    EXPECT_LT(ContrastRatio(Less, Shown.Background), DarkTextContrast) << Used.name().toStdString();
  }
  // The figures for the record.
  for (const auto& [Text, Colour] : Shown.Texts)
    std::printf("%-28s %s  %.2f : 1\n", Text.toStdString().c_str(),
                Colour.name().toStdString().c_str(), ContrastRatio(Colour, Shown.Background));
}

TEST_F(DesktopLook, ABadAnswerLeavesTheWindowLight) {
  // Each pass starts its own portal and window, so the two bad answers are checked apart.
  for (const char* Bad : {"string", "range"}) {
    StartPortal({"--color-scheme", "1", "--bad-scheme", Bad});
    MakeForm();
    ASSERT_TRUE(Answered());
    EXPECT_FALSE(Look().Dark()) << Bad;
    // The bad answer is reported through Problem, not only ignored.
    EXPECT_FALSE(Look().Appearance()->Problem().isEmpty()) << Bad;
    // The window is dropped before the portal stops, so the next pass begins with neither.
    Form.reset();
    StopPortal();
  }
}

TEST_F(DesktopLook, TheSettingsDialogStoresTheChoices) {
  MakeForm();
  auto& S = Dialogs->Dialogs()->Settings();
  // Registered before Execute, which blocks until the dialog closes; the callback runs while the
  // dialog is open.
  WhenModal(ModalNamed("frmSettings"), [&](QWidget* W) {
    auto* Scheme = W->findChild<QComboBox*>("cbColourScheme");
    auto* Speech = W->findChild<QComboBox*>("cbSpeech");
    // An assertion here ends only the lambda; the dialog then stays open unless the test fails
    // elsewhere.
    ASSERT_TRUE(Scheme && Speech);
    Scheme->setCurrentIndex(2);
    Speech->setCurrentIndex(1);
    W->findChild<QPushButton*>("btnOk")->click();
  });
  S.Execute();
  EXPECT_TRUE(Look().Dark());
  // Index 2 of the scheme combo gives TSchemeChoice::Dark, and index 1 of the speech combo gives
  // TSpeechMode::WhenInactive.
  EXPECT_EQ(Look().Options(), (TLookOptions{TSchemeChoice::Dark, TSpeechMode::WhenInactive}));
  // Reading the file back from the data directory proves the choices were written, not only held
  // in memory.
  TConfigFile Stored(Dir.string() + "/Orlavonix.Conf");
  EXPECT_EQ(LoadLookOptions(Stored), Look().Options());
}

// ---- The tree's pictures on the dark tree ----

TEST(DarkTreeIcons, EveryPictureHasAVisibleEdgeAtBothSizes) {
  const QColor Back = DarkTreeBackground();
  for (int Index :
       {iiPlayerSilent, iiPlayerTalking, iiChannel, iiServer, iiPlayerAway, iiOutputMuted,
        iiInputMuted, iiCommanderSilent, iiCommanderTalking, iiLocallyMuted})
    for (int Size : {16, 32}) {
      // The true argument asks for the picture meant for the dark tree, converted to ARGB32 so
      // pixel() returns alpha as well.
      const QImage Picture = ImageListIcon(Index, true)
                                 .pixmap(Size, Size)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
      ASSERT_EQ(Picture.width(), Size);
      QImage Shown(Size, Size, QImage::Format_ARGB32);
      // The picture is painted over the dark background, so half-transparent pixels are measured
      // as the user sees them.
      Shown.fill(Back);
      QPainter(&Shown).drawImage(0, 0, Picture);
      // The outer edge: drawn pixels next to an empty one (or the border).
      double Sum = 0;
      int Count = 0;
      for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) {
          // A pixel counts as drawn from alpha 128 up.
          if (qAlpha(Picture.pixel(X, Y)) < 128)
            continue;
          bool Edge = false;
          for (auto [Dx, Dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            const int Nx = X + Dx, Ny = Y + Dy;
            // The bounds tests come first and short-circuit, so pixel() is never asked for a point
            // outside the image.
            Edge = Edge || Nx < 0 || Ny < 0 || Nx >= Size || Ny >= Size ||
                   qAlpha(Picture.pixel(Nx, Ny)) < 128;
          }
          if (Edge) {
            // The composited pixel is used, not the raw one, against the background.
            Sum += ContrastRatio(QColor(Shown.pixel(X, Y)), Back);
            ++Count;
          }
        }
      ASSERT_GT(Count, 0) << Index << " at " << Size;
      // The mean contrast of the edge pixels must reach 3:1, so one dark edge pixel may sit among
      // brighter ones.
      EXPECT_GE(Sum / Count, 3.0) << "image " << Index << " at " << Size;
      // The light pictures are those of before.
      EXPECT_EQ(ImageListIcon(Index, false).pixmap(Size, Size).toImage(),
                ImageListIcon(Index).pixmap(Size, Size).toImage());
    }
}

// ---- Parsers and colour rules ----

TEST(ColourSchemeParse, TheReadReplyAndTheSignal) {
  using V = QVariant;
  // Puts the value in a QDBusVariant, the way a D-Bus variant reaches the parser; the cases accept
  // up to two levels of wrapping and reject three.
  auto Wrap = [](const QVariant& X) { return QVariant::fromValue(QDBusVariant(X)); };
  struct TCase {
    QVariant Value;
    std::optional<TDesktopScheme> Want;
  } Cases[] = {
      {V(uint(0)), TDesktopScheme::NoPreference},
      {V(uint(1)), TDesktopScheme::PreferDark},
      {Wrap(V(uint(2))), TDesktopScheme::PreferLight},
      {Wrap(Wrap(V(uint(1)))), TDesktopScheme::PreferDark},
      {Wrap(Wrap(Wrap(V(uint(1))))), std::nullopt},
      {V(uint(3)), std::nullopt},
      {V(int(1)), std::nullopt},
      {Wrap(V(QStringLiteral("dark"))), std::nullopt},
      {V(), std::nullopt},
      {Wrap(V(true)), std::nullopt},
  };
  for (const auto& C : Cases) {
    QString Problem;
    EXPECT_EQ(ParseColorScheme(C.Value, Problem), C.Want) << C.Value.typeName();
    // Problem is set exactly when parsing fails, and left empty on success.
    EXPECT_EQ(Problem.isEmpty(), C.Want.has_value()) << Problem.toStdString();
  }
  const V Ns(QStringLiteral("org.freedesktop.appearance")), Key(QStringLiteral("color-scheme"));
  QString Problem;
  // Arguments are namespace, key and wrapped value, as the setting-changed signal carries them.
  EXPECT_EQ(ParseSettingChanged({Ns, Key, Wrap(V(uint(1)))}, Problem), TDesktopScheme::PreferDark);
  EXPECT_EQ(ParseSettingChanged({Ns, V(QStringLiteral("contrast")), Wrap(V(uint(1)))}, Problem),
            std::nullopt);
  EXPECT_TRUE(Problem.isEmpty()) << "another setting is no fault";
  // Rejected: a missing value, a namespace that is not a string, and a scheme value of 9, out of
  // range.
  for (const QList<QVariant>& Bad : {QList<QVariant>{Ns, Key}, QList<QVariant>{V(1), Key, V(1u)},
                                     QList<QVariant>{Ns, Key, Wrap(V(uint(9)))}}) {
    // Cleared for each case, so the check below sees only this case's problem.
    Problem.clear();
    EXPECT_EQ(ParseSettingChanged(Bad, Problem), std::nullopt);
    EXPECT_FALSE(Problem.isEmpty());
  }
}

TEST(ColourSchemeParse, TheStoredSection) {
  using B = std::vector<uint8_t>;
  // The first byte is the scheme choice and the second is the speech mode: {2, 1} gives Dark and
  // WhenInactive.
  EXPECT_EQ(ParseLookOptions(B{2, 1}),
            (TLookOptions{TSchemeChoice::Dark, TSpeechMode::WhenInactive}));
  // Bytes after the second are ignored.
  EXPECT_EQ(ParseLookOptions(B{0, 2, 9}),
            (TLookOptions{TSchemeChoice::FollowDesktop, TSpeechMode::Always}));
  // Fewer than two bytes, or a 3 or more in either byte, give no options at all.
  for (const B& Bad : {B{}, B{1}, B{3, 0}, B{0, 3}, B{255, 255}})
    EXPECT_EQ(ParseLookOptions(Bad), std::nullopt);
}

// Lines keep their text and their written colour: added in either look, they are shown dark
// in the dark look and exactly as written in the light one.
TEST(DarkDocuments, TheTextStaysAndTheWrittenColoursComeBack) {
  auto Line = [](uint32_t Colour, const char* Text) {
    // Built with a fixed time, so both views receive identical lines.
    return QString::fromStdString(MessageLine(Colour, false, "12:00:00", Text));
  };
  // Server text arrives escaped: a colour written in a message is text and stays as written.
  const QString First = Line(clBlue, "*chan* ann: color=\"#000000\" <b>not bold</b>");
  const QString Second = Line(clRed, "Connection closed");
  // View goes dark and back; Light never changes look and serves as the reference.
  TRichTextView View, Light;
  for (TRichTextView* V : {&View, &Light}) {
    V->SetDocument(QString::fromLatin1(EmptyDocument));
    V->InsertBeforeLastLine(First);
  }
  const QString Plain = View.toPlainText();
  // Making the view dark must leave its plain text as it was.
  View.SetDark(true);
  EXPECT_EQ(View.toPlainText(), Plain);
  // Second is added while View is dark, so the later comparison also covers a line inserted in the
  // dark look.
  View.InsertBeforeLastLine(Second);
  Light.InsertBeforeLastLine(Second);
  const TShownColours Dark = ShownColours(*View.document());
  EXPECT_EQ(Dark.Background, DarkDocumentBackground());
  ASSERT_EQ(Dark.Texts.size(), 2u);
  // Shown colours are the written ones passed through DarkTextColour: blue for the first line, red
  // for the second.
  EXPECT_EQ(Dark.Texts[0].second, DarkTextColour(QColor(0, 0, 0xFF)));
  EXPECT_EQ(Dark.Texts[1].second, DarkTextColour(QColor(0xFF, 0, 0)));
  View.SetDark(false);
  // After returning to light, even the line added in the dark look must match the never-dark view.
  EXPECT_EQ(View.toHtml(), Light.toHtml());
  EXPECT_EQ(View.DocumentText(), Light.DocumentText());
}

// ---- Speech ----

// Records what it is asked to say; the test ends each utterance.
struct TStandInEngine : TSpeechEngine {
  // Keeps the completion callback instead of calling it, so the utterance stays in progress until
  // the test calls Finish.
  void Say(const QString& Text, std::function<void()> Done) override {
    Said.push_back(Text);
    Pending.push_back(std::move(Done));
  }
  // Ends the oldest utterance still going.
  void Finish() {
    // Calling Finish with nothing pending is a test error.
    ASSERT_FALSE(Pending.empty());
    auto Done = std::move(Pending.front());
    Pending.erase(Pending.begin());
    // Removed before calling, because Done may start the next utterance and push to Pending during
    // the call.
    Done();
  }
  std::vector<QString> Said;
  std::vector<std::function<void()>> Pending;
};

// Trace: "one" starts at 0 ms, "two" is queued at 0, and "three" at 6000. At 10000, "two" has
// waited exactly 10000 ms and is still said. At 16001, "three" has waited 10001 ms and is dropped.
TEST(SpeechQueue, OneLineAtATimeInOrderAndNothingStale) {
  TManualClock Clock;
  TStandInEngine Engine;
  TSpeechQueue Q(Engine, Clock);
  std::vector<bool> Changes;
  // Records each change of the speaking state; the expected {true, false} shows no toggling
  // between queued lines.
  Q.OnSpeaking = [&](bool On) { Changes.push_back(On); };
  Q.Add("one");
  Q.Add("two");
  Clock.AdvanceMs(6000);
  Q.Add("three");
  EXPECT_EQ(Engine.Said, std::vector<QString>{"one"}) << "no overlap";
  EXPECT_EQ(Engine.Pending.size(), 1u);
  Clock.AdvanceMs(4000);
  Engine.Finish(); // "two" waited exactly 10 s: still said
  EXPECT_EQ(Engine.Said, (std::vector<QString>{"one", "two"}));
  Clock.AdvanceMs(6001);
  Engine.Finish(); // "three" has waited 10.001 s: dropped
  EXPECT_EQ(Engine.Said, (std::vector<QString>{"one", "two"}));
  EXPECT_EQ(Q.Dropped(), 1);
  EXPECT_FALSE(Q.Speaking());
  EXPECT_EQ(Changes, (std::vector<bool>{true, false}));
  // Once the queue is idle, a new line is handed to the engine at once.
  Q.Add("four");
  EXPECT_EQ(Engine.Said.back(), "four");
  EXPECT_TRUE(Q.Speaking());
}

TEST_F(DesktopLook, IncomingMessagesAreSpokenWhileTheWindowIsInactiveButNotTheOwn) {
  MakeForm();
  TManualClock Clock;
  auto Engine = std::make_unique<TStandInEngine>();
  TStandInEngine* E = Engine.get();
  // The engine moves into the look, so E is the only handle left for inspecting it.
  Look().SetSpeechEngine(std::move(Engine), Clock);
  Form->SetSpeechChoice(int(TSpeechMode::WhenInactive));
  auto FeedText = [&](uint8_t Kind, const char* Sender, const char* Text) {
    TcbTextMessage R{};
    R.Kind = cb_TextMessage;
    R.MessageKind = Kind;
    // Fixed-size fields are filled with strcpy, so the texts passed in are short literals.
    std::strcpy(R.Sender, Sender);
    std::strcpy(R.Text, Text);
    Form->ZQCallback(std::make_unique<TEventRecord>(&R, sizeof R));
  };
  // With no active window the WhenInactive mode speaks.
  QApplication::setActiveWindow(nullptr);
  ASSERT_FALSE(Form->isActiveWindow());
  FeedText(1, "ann", "first");
  // A local copy of one's own message is not spoken.
  FeedText(mkLocalCopy, "bob", "what I sent bob");
  FeedText(2, "carl", "second");
  // Only the first line so far, because the engine has not finished it.
  EXPECT_EQ(E->Said, std::vector<QString>{"ann says: first"});
  // Voice activation is held while speech is in progress.
  EXPECT_TRUE(Form->Client().VoxSuppressed()) << "voice activation is shut while it speaks";
  E->Finish();
  EXPECT_EQ(E->Said, (std::vector<QString>{"ann says: first", "carl says: second"}));
  E->Finish();
  EXPECT_TRUE(E->Pending.empty());
  // The hold lifts some time after the last utterance ends, not inside Finish, hence the polling.
  EXPECT_TRUE(RunUntil([&] { return !Form->Client().VoxSuppressed(); }, 5000))
      << "the gate opens again after the speech's tail";

  // Looking at the window: silence, unless speech is wanted always.
  Form->show();
  QApplication::setActiveWindow(Form.get());
  ASSERT_TRUE(Form->isActiveWindow());
  // With the window active and WhenInactive chosen, nothing is said: the count stays at 2.
  FeedText(0, "dora", "seen");
  EXPECT_EQ(E->Said.size(), 2u);
  Form->SetSpeechChoice(int(TSpeechMode::Always));
  FeedText(0, "dora", "heard");
  EXPECT_EQ(E->Said.back(), "dora says: heard");
  E->Finish();
  TcbClose Lost{};
  Lost.Kind = cb_close;
  Lost.Reason = crTimedOut;
  // A connection closed with crTimedOut is spoken as a lost connection.
  Form->ZQCallback(std::make_unique<TEventRecord>(&Lost, sizeof Lost));
  EXPECT_EQ(E->Said.back(), "The connection to the server was lost.");
  E->Finish();
  Form->SetSpeechChoice(int(TSpeechMode::Off));
  QApplication::setActiveWindow(nullptr);
  FeedText(0, "dora", "off");
  // Off silences even an inactive window: the count stays at 4.
  EXPECT_EQ(E->Said.size(), 4u);
}

// The events a user reacts to, as the bundled server sends them, each spoken once.
TEST_F(DesktopLook, TheEventsOfTheOwnChannelAndTheOwnPlayerAreSpoken) {
  testing::TTestServerProcess Server;
  // A real server process, so the lines come from real protocol events.
  ASSERT_TRUE(Server.Start()) << Server.Error();
  MakeForm();
  TManualClock Clock;
  auto Engine = std::make_unique<TStandInEngine>();
  TStandInEngine* E = Engine.get();
  Look().SetSpeechEngine(std::move(Engine), Clock);
  Form->SetSpeechChoice(int(TSpeechMode::Always));
  Form->SetDefaultGuestName("me");
  TConnectInfo& Info = Form->ConnectInfo();
  Info.Clear();
  // The client reaches the server on the loopback address at its UDP port.
  Info.SetServerAddress("127.0.0.1:" + std::to_string(Server.UdpPort()));
  Info.Anonymous = 1;
  ASSERT_TRUE(Form->Connect(false));
  ASSERT_TRUE(RunUntil([&] { return Form->StatusText(0).startsWith("Connected as"); }, 20000));
  // Waiting for the tree to finish loading means the own channel and player ids below are known.
  ASSERT_TRUE(RunUntil([&] { return !Form->Tree().TreeLoading(); }, 20000));
  const int32_t Own = Form->Client().ChannelId();
  const uint32_t Me = Form->Client().PlayerId();
  // Sends a control request and reads one number from the JSON answer; on a missing key it returns
  // -1 and records a failure.
  auto Number = [&](const std::string& Request, const char* Key) {
    const std::string R = Server.Control(Request);
    int64_t N = -1;
    EXPECT_TRUE(testing::JsonNumber(R, Key, N)) << Request << ": " << R;
    return N;
  };
  const int64_t Side = Number(R"({"cmd":"create_channel","name":"Side"})", "channel");
  const int64_t Boss = Number(
      R"({"cmd":"add_player","nick":"boss","channel":)" + std::to_string(Side) + "}", "player");
  // Events in another channel are not spoken; the message after << is built only on failure.
  ASSERT_TRUE(E->Said.empty()) << E->Said.front().toStdString();

  // Each step: what the server does, and the one line it must bring.
  struct TStep {
    std::string Request;
    QString Said;
  };
  int64_t ZoeId = -1;
  // Captures ZoeId by reference, so each request uses the id assigned further down.
  auto ZoeRequest = [&](const std::string& Rest) {
    return R"({"cmd":)" + Rest + R"(,"player":)" + std::to_string(ZoeId) + "}";
  };
  ZoeId = Number(R"({"cmd":"add_player","nick":"zoe","channel":)" + std::to_string(Own) + "}",
                 "player");
  // The first join is checked apart because ZoeId is needed to build the steps.
  ASSERT_TRUE(RunUntil([&] { return !E->Said.empty(); }, 10000));
  EXPECT_EQ(E->Said.back(), "zoe joined your channel.");
  E->Finish();
  // Order matters: zoe leaves and rejoins, speaks and is removed; then boss moves the user; the
  // kick comes last because it ends the connection.
  const std::vector<TStep> Steps = {
      {ZoeRequest(R"("move","channel":)" + std::to_string(Side)), "zoe left your channel."},
      {ZoeRequest(R"("move","channel":)" + std::to_string(Own)), "zoe joined your channel."},
      {R"({"cmd":"text","kind":0,"from":"zoe","text":"hello there"})", "zoe says: hello there"},
      {ZoeRequest(R"("remove_player")"), "zoe left your channel."},
      {R"({"cmd":"move","player":)" + std::to_string(Me) + R"(,"channel":)" + std::to_string(Side) +
           R"(,"actor":)" + std::to_string(Boss) + "}",
       "boss moved you to channel Side."},
      {R"({"cmd":"kick","player":)" + std::to_string(Me) + R"(,"actor":)" + std::to_string(Boss) +
           R"(,"reason":"spam"})",
       "You were kicked from the server by boss."},
  };
  for (const auto& S : Steps) {
    const size_t Before = E->Said.size();
    Server.Control(S.Request);
    // Waits for the line count to grow past its value before the request.
    ASSERT_TRUE(RunUntil([&] { return E->Said.size() > Before; }, 10000)) << S.Request;
    EXPECT_EQ(E->Said.back(), S.Said) << S.Request;
    E->Finish();
    // After Finish, no second line may follow from the same event.
    EXPECT_EQ(E->Said.size(), Before + 1) << "one line per event";
  }
}

} // namespace
} // namespace orlavonix

int main(int argc, char** argv) {
  return orlavonix::test::RunOnPrivateBus(argc, argv, "look tests");
}
