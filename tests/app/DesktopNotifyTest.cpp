// Desktop notifications against a fake notification service on a private session bus: the
// test starts its own dbus-daemon, and a second bus connection of its own plays the desktop's
// org.freedesktop.Notifications, recording every call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "ChildProcess.h"
#include "WindowSupport.h"
#include "app/DesktopComforts.h"
#include "app/FormDialogs.h"
#include "app/MainWindow.h"
#include "client/ClientEvents.h"
#include "client/ClientProtocol.h"
#include "config/ConfigFile.h"
#include "integration/CallbackSync.h"

namespace orlavonix {

// One Notify call's app name, summary, body and timeout; the defaulted == lets whole vectors be
// compared.
struct TShown {
  std::string App, Summary, Body;
  int32_t Timeout;
  bool operator==(const TShown&) const = default;
};

// Exported with its slots, and the class info gives them the interface name
// org.freedesktop.Notifications.
class TNotificationSink : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
  std::vector<TShown> Shown;
public slots:
  // Follows the Notifications Notify signature; the replace id, icon, actions and hints are
  // ignored. It returns the call count as the id, so ids start at 1.
  uint Notify(const QString& App, uint, const QString&, const QString& Summary, const QString& Body,
              const QStringList&, const QVariantMap&, int Timeout) {
    Shown.push_back({App.toStdString(), Summary.toStdString(), Body.toStdString(), Timeout});
    return static_cast<uint>(Shown.size());
  }
};

namespace {

using namespace std::chrono_literals;

class DesktopNotify : public ::testing::Test {
protected:
  void SetUp() override {
    // A named second connection to the private session bus, separate from the one the code under
    // test uses.
    Bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notification-sink"));
    ASSERT_TRUE(Bus->isConnected()) << "no private session bus";
    // Fails if another owner already holds the service name.
    ASSERT_TRUE(Bus->registerService("org.freedesktop.Notifications"));
    ASSERT_TRUE(Bus->registerObject("/org/freedesktop/Notifications", &Sink,
                                    QDBusConnection::ExportAllSlots));
  }
  void TearDown() override {
    // The window goes first so nothing sends after the service is gone; then the object, the name
    // and the connection are released, in that order.
    Form.reset();
    if (Bus) {
      Bus->unregisterObject("/org/freedesktop/Notifications");
      Bus->unregisterService("org.freedesktop.Notifications");
    }
    Bus.reset();
    QDBusConnection::disconnectFromBus("notification-sink");
    if (!Dir.empty())
      std::filesystem::remove_all(Dir);
  }
  void MakeForm() {
    // Named after the process id, so runs in parallel do not share a data directory.
    Dir = std::filesystem::temp_directory_path() / ("notify-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    TMainFormOptions O;
    O.DataDir = Dir.string() + "/";
    O.ProgramDir = O.DataDir;
    O.KeySampler = false;
    O.UpdateCheck = false;
    O.LogFile = false;
    O.SoundFactory = [](int32_t, const TSoundBackendParams&) -> std::unique_ptr<TSoundIOThread> {
      return nullptr;
    };
    Form = std::make_unique<TMainForm>(O, std::make_unique<TFormDialogs>(),
                                       std::make_unique<test::TQuietPrompts>(false));
  }
  // Everything sent before arrives before the marker: messages on one connection keep order.
  std::vector<TShown> ShownUpToMarker(TDesktopNotify& Notify) {
    // The sink lives in this process, so its slot runs only while the loop below processes events;
    // the wait ends after 10 s.
    Notify.Send({"marker", ""});
    const auto Deadline = std::chrono::steady_clock::now() + 10s;
    while (Sink.Shown.empty() || Sink.Shown.back().Summary != "marker") {
      if (std::chrono::steady_clock::now() > Deadline) {
        ADD_FAILURE() << "the marker never arrived";
        return Sink.Shown;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Drops the trailing marker, and clearing the sink means the next call sees only later calls.
    std::vector<TShown> Out(Sink.Shown.begin(), Sink.Shown.end() - 1);
    Sink.Shown.clear();
    return Out;
  }
  template <typename T> void Feed(const T& Record) {
    Form->ZQCallback(std::make_unique<TEventRecord>(&Record, sizeof Record));
  }
  void FeedText(uint8_t Kind, const char* Sender, const char* Text) {
    TcbTextMessage R{};
    R.Kind = cb_TextMessage;
    R.MessageKind = Kind;
    std::strcpy(R.Sender, Sender);
    std::strcpy(R.Text, Text);
    Feed(R);
  }
  void FeedClose(uint16_t Reason, const char* Kicker = "", const char* Why = "") {
    TcbClose R{};
    R.Kind = cb_close;
    R.Reason = Reason;
    std::strcpy(R.KickerNick, Kicker);
    std::strcpy(R.ReasonText, Why);
    Feed(R);
  }

  TNotificationSink Sink;
  std::unique_ptr<QDBusConnection> Bus;
  std::unique_ptr<TMainForm> Form;
  std::filesystem::path Dir;
};

TEST_F(DesktopNotify, OneCallPerNotificationWithTheTextsEscaped) {
  TDesktopNotify N;
  // The body's markup characters must arrive escaped, and the app name is set by the sender.
  ASSERT_TRUE(N.Send(PrivateMessageNotification("ann", "<b>hi</b> & bye")));
  ASSERT_TRUE(N.Send(ConnectionLostNotification(false)));
  EXPECT_EQ(ShownUpToMarker(N),
            (std::vector<TShown>{
                {"Orlavonix", "Private message from ann", "&lt;b&gt;hi&lt;/b&gt; &amp; bye", -1},
                {"Orlavonix", "Connection lost", "Server shut down", -1}}));
  // Three sends, counting the marker.
  EXPECT_EQ(N.Sent(), 3u);
}

TEST_F(DesktopNotify, TheWindowNotifiesOnlyChosenKindsAndOnlyWhileNotActive) {
  MakeForm();
  TDesktopComforts& C = *Form->Comforts();
  QApplication::setActiveWindow(nullptr);
  ASSERT_FALSE(Form->isActiveWindow());

  // Kinds 2, 1 and 0 with three close reasons: only the private message, the kick and the timeout
  // notify.
  FeedText(2, "ann", "psst");
  FeedText(1, "bob", "to the channel");
  FeedText(0, "carl", "to all");
  FeedClose(crKickedFromServer, "boss", "spam");
  FeedClose(crClosed);
  FeedClose(crTimedOut);
  EXPECT_EQ(
      ShownUpToMarker(C.Notifier()),
      (std::vector<TShown>{{"Orlavonix", "Private message from ann", "psst", -1},
                           {"Orlavonix", "You were kicked from the server", "by boss (spam)", -1},
                           {"Orlavonix", "Connection lost", "Connection timed out", -1}}));

  // Each kind switched off on its own, from the Settings menu.
  for (int Item : {1, 2, 3})
    C.OptionAction(Item)->trigger();
  // Item 1 turns off private messages; items 2 and 3 silence the kick and shutdown notices fed
  // next.
  EXPECT_FALSE(C.Options().NotifyPrivateMessage);
  FeedText(2, "ann", "psst");
  FeedClose(crKickedFromServer, "boss", "spam");
  FeedClose(crServerShutDown);
  EXPECT_TRUE(ShownUpToMarker(C.Notifier()).empty());
  // Private messages are turned back on, so the silence below is owed only to the active window.
  C.OptionAction(1)->trigger();

  // The user looks at the window: nothing pops up.
  Form->show();
  QApplication::setActiveWindow(Form.get());
  ASSERT_TRUE(Form->isActiveWindow());
  FeedText(2, "ann", "psst");
  EXPECT_TRUE(ShownUpToMarker(C.Notifier()).empty());
  QApplication::setActiveWindow(nullptr);
  // Once the window is inactive again, the same kind notifies.
  FeedText(2, "ann", "again");
  EXPECT_EQ(ShownUpToMarker(C.Notifier()),
            (std::vector<TShown>{{"Orlavonix", "Private message from ann", "again", -1}}));
}

} // namespace
} // namespace orlavonix

// A private session bus: the user's desktop never sees these notifications.
int main(int argc, char** argv) {
  // Runs every test against a private session bus, so the user's desktop never sees these
  // notifications.
  return orlavonix::test::RunOnPrivateBus(argc, argv, "notify tests");
}

#include "DesktopNotifyTest.moc"
