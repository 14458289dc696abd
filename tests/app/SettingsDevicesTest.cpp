// The options dialog's desktop sound lists while the dialog is open, against a private
// sound server (tests/audio/pulse-session.sh): a sink that appears is listed, and a
// chosen sink that goes stays chosen, shown as not present.
//
// The dialog's reaction is measured from the server's own event (read from
// `pactl subscribe`) to the list showing it; the harness waits with deadlines of
// several seconds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "ModalDriver.h"
#include "SettingsFixture.h"
#include "audio/DesktopSession.h"
#include "audio/PulseControl.h"

namespace orlavonix {
namespace {

using namespace std::chrono_literals;
using test::Click;
using test::Find;
using test::WhenShown;

// Within a second, with a margin for the reading of the event stream.
constexpr auto ReactionLimit = 1000ms + 250ms;
constexpr int HarnessDeadlineMs = 15000;

// Waits in a local event loop until Cond holds; false after the deadline.
bool Within(const std::function<bool()>& Cond, int TimeoutMs = HarnessDeadlineMs) {
  QElapsedTimer Clock;
  Clock.start();
  QTimer Wake;
  Wake.start(5);
  while (!Cond()) {
    if (Clock.elapsed() > TimeoutMs)
      return false;
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

class SettingsDevices : public DesktopSound {};

TEST_F(SettingsDevices, TheOpenDialogListsANewSinkAndShowsAChosenOneThatWentAsNotPresent) {
  test::TSettingsRig Rig("SettingsDevices");
  TfrmSettings F(*Rig.Sound, *Rig.Sounds, *Rig.Client, *Rig.Config, *Rig.Program);
  test::TPulseControl Control(Env, Dir);
  test::TPulseEvents Events(Env, Dir);
  ASSERT_TRUE(Events.Ready(Control, 15s)) << "the server's events cannot be followed";
  bool Ran = false;
  WhenShown(
      &F,
      [&] {
        Ran = true;
        auto* Sink = Find<QComboBox>(&F, "cbDesktopSink");
        ASSERT_NE(Sink, nullptr);
        ASSERT_TRUE(Within([&] { return Sink->findData(QStringLiteral("speaker")) >= 0; }));

        // A sink appears while the dialog is open.
        const size_t Mark = Events.Count();
        ASSERT_TRUE(Control.LoadSink("usb_headset"));
        std::optional<std::chrono::steady_clock::time_point> Listed;
        ASSERT_TRUE(Within([&] {
          if (!Listed && Sink->findData(QStringLiteral("usb_headset")) >= 0)
            Listed = std::chrono::steady_clock::now();
          return Listed && test::TPulseEvents::Find(Events.Events(), "'new' on sink #", Mark);
        })) << "the new sink was not listed; the server's event seen: "
            << test::TPulseEvents::Find(Events.Events(), "'new' on sink #", Mark).has_value()
            << "; the list shows:" << [&] {
                 std::string L;
                 for (int I = 0; I < Sink->count(); ++I)
                   L += " " + Sink->itemData(I).toString().toStdString();
                 return L;
               }();
        const auto All = Events.Events();
        const auto Appeared = All[*test::TPulseEvents::Find(All, "'new' on sink #", Mark)];
        const auto Took =
            Appeared.Seen < *Listed
                ? std::chrono::duration_cast<std::chrono::milliseconds>(*Listed - Appeared.Seen)
                : 0ms;
        EXPECT_LE(Took, ReactionLimit) << "listed " << Took.count() << " ms after it appeared";
        std::printf("[ measured ] sink appeared -> listed: %lld ms\n",
                    static_cast<long long>(Took.count()));
        EXPECT_GE(
            Find<QComboBox>(&F, "cbDesktopSource")->findData(QStringLiteral("usb_headset.monitor")),
            0);

        // The user chooses it; then it is unplugged.
        const int At = Sink->findData(QStringLiteral("usb_headset"));
        Sink->setCurrentIndex(At);
        emit Sink->activated(At);
        ASSERT_TRUE(Control.UnloadSink("usb_headset"));
        ASSERT_TRUE(Within([&] { return Sink->currentText().contains("(not present)"); }))
            << "shown as " << Sink->currentText().toStdString();
        EXPECT_EQ(Sink->currentData().toString(), QStringLiteral("usb_headset"));
        EXPECT_EQ(Sink->currentText(), QStringLiteral("usb_headset (not present)"));
        int Entries = 0;
        for (int I = 0; I < Sink->count(); ++I)
          Entries += Sink->itemData(I).toString() == QStringLiteral("usb_headset");
        EXPECT_EQ(Entries, 1);
        EXPECT_FALSE(Find<QLabel>(&F, "lbDesktopState")->isVisibleTo(&F));

        // The manual's picture of the page, when asked for.
        if (const char* Shot = std::getenv("ORLAVONIX_DEVICES_SCREENSHOT")) {
          EXPECT_TRUE(F.grab().save(QString::fromLocal8Bit(Shot)));
        }
        Click(&F, "btnCancel");
      },
      60000);
  F.Execute();
  EXPECT_TRUE(Ran);
}

} // namespace
} // namespace orlavonix
