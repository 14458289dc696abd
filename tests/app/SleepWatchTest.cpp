// The machine's sleep: a stand-in logind (fake_logind.py) on a private bus that plays the
// system bus, the window against the bundled server, and the readers of logind's messages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ChildProcess.h"
#include "WindowSupport.h"
#include "app/FormDialogs.h"
#include "app/MainWindow.h"
#include "app/MessageLog.h"
#include "app/RichTextView.h"
#include "app/SleepWatch.h"
#include "client/ClientProtocol.h"
#include "support/LogCapture.h"
#include "support/TestServerProcess.h"

namespace orlavonix {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- logind's messages

QDBusMessage InhibitCall() {
  // This method call is used only as the request that the replies below answer; it is never sent.
  return QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                        "org.freedesktop.login1.Manager", "Inhibit");
}

// ParsePrepareForSleep accepts exactly one Boolean argument. A missing value, a text, a number or
// a second Boolean all yield no value and an error naming the signal.
TEST(SleepMessages, PrepareForSleepTakesOneBooleanAndNothingElse) {
  auto Signal = [](QVariantList Args) {
    QDBusMessage M = QDBusMessage::createSignal(
        "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
    M.setArguments(Args);
    return M;
  };
  // Want is empty for each case that must be refused.
  struct TCase {
    const char* Name;
    QVariantList Args;
    std::optional<bool> Want;
  } Cases[] = {
      {"true", {true}, true},          {"false", {false}, false},
      {"none", {}, std::nullopt},      {"a text", {QStringLiteral("true")}, std::nullopt},
      {"a number", {1}, std::nullopt}, {"two Booleans", {true, false}, std::nullopt},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Error;
    EXPECT_EQ(ParsePrepareForSleep(Signal(C.Args), Error), C.Want);
    // The error text is set exactly when parsing fails, and stays empty on success.
    EXPECT_EQ(Error.empty(), C.Want.has_value()) << Error;
    if (!C.Want) {
      EXPECT_NE(Error.find("PrepareForSleep"), std::string::npos) << Error;
    }
  }
}

// TakeInhibitFd must hand back a descriptor the caller owns, apart from the one inside Qt's reply.
// Malformed replies must give -1 with a readable reason.
TEST(SleepMessages, InhibitReplyGivesADescriptorOfOurOwnOrAClearError) {
  int Pipe[2];
  ASSERT_EQ(::pipe(Pipe), 0);
  // QDBusUnixFileDescriptor keeps its own copy of the write end, so closing Pipe[1] right away
  // leaves Lock valid.
  const QDBusUnixFileDescriptor Lock(Pipe[1]); // takes a copy
  ::close(Pipe[1]);
  {
    std::string Error;
    const int Fd = TakeInhibitFd(InhibitCall().createReply(QVariant::fromValue(Lock)), Error);
    ASSERT_GE(Fd, 0) << Error;
    // The number returned differs from Qt's descriptor, so closing it cannot close Qt's one.
    EXPECT_NE(Fd, Lock.fileDescriptor());
    // The returned descriptor is close-on-exec, so spawned child processes do not inherit the
    // sleep lock.
    EXPECT_EQ(::fcntl(Fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(Fd); // Qt's copy stays usable
    // fcntl succeeds on Qt's descriptor, which shows it is still open after the returned one was
    // closed.
    EXPECT_GE(::fcntl(Lock.fileDescriptor(), F_GETFD), 0);
  }
  // Says is a piece of text that the error for each case must contain.
  struct TCase {
    const char* Name;
    QDBusMessage Reply;
    const char* Says;
  } Cases[] = {
      {"error reply", InhibitCall().createErrorReply("org.freedesktop.login1.Refused", "not now"),
       "org.freedesktop.login1.Refused: not now"},
      {"empty reply", InhibitCall().createReply(), "instead of one file descriptor"},
      {"a text", InhibitCall().createReply(QStringLiteral("fd")), "instead of one file descriptor"},
      {"a number", InhibitCall().createReply(7), "instead of one file descriptor"},
      {"two descriptors",
       InhibitCall().createReply(
           QVariantList{QVariant::fromValue(Lock), QVariant::fromValue(Lock)}),
       "instead of one file descriptor"},
      {"an invalid descriptor",
       InhibitCall().createReply(QVariant::fromValue(QDBusUnixFileDescriptor())),
       "unusable file descriptor"},
      {"the call itself", InhibitCall(), "instead of one file descriptor"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Error;
    // Every malformed reply yields -1, never a descriptor.
    EXPECT_EQ(TakeInhibitFd(C.Reply, Error), -1);
    EXPECT_NE(Error.find(C.Says), std::string::npos) << Error;
  }
  ::close(Pipe[0]);
}

// ---------------------------------------------------------------- the window and the bus

struct TCountingDialogs : TFormDialogs {
  // This points to the fixture's counter; the fixture outlives the window that calls
  // ExecuteReconnect.
  int* Reconnects;
  explicit TCountingDialogs(int* Count) : Reconnects(Count) {}
  // The counting dialogs refuse each reconnect request. A nonzero count would show that the
  // lost-connection countdown ran instead of the resume path.
  bool ExecuteReconnect(const TDialogContext&, TConnectInfo&) override {
    ++*Reconnects;
    return false;
  }
};

// One entry of the JSON list that the logind program returns from State. Open is false once the
// lock has been let go.
struct TInhibitor {
  std::string What, Who, Mode;
  bool Open = false;
};

// Each test talks to the logind program over its own control connection to the bus. A test server
// and the main window are created on demand, and TearDown takes them down in reverse.
class Sleep : public ::testing::Test {
protected:
  void SetUp() override {
    // The connection is named, so TearDown can drop it from Qt's registry with disconnectFromBus.
    Bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(SystemBusAddress(), "sleep-test-control"));
    ASSERT_TRUE(Bus->isConnected()) << "no private bus";
    // mkdtemp fills in the six X characters and creates the directory, so each run gets a new one.
    char Template[] = "/tmp/orlavonix-sleep-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Dir = Template;
  }
  void TearDown() override {
    // The window is destroyed first, while the server and the bus it talks to still exist.
    Form.reset();
    if (Server)
      Server->Stop();
    test::Stop(Logind);
    Bus.reset();
    QDBusConnection::disconnectFromBus("sleep-test-control");
    std::filesystem::remove_all(Dir);
  }

  // The spawned program writes READY on its standard output once it serves the bus. Waiting for
  // that line avoids calls made before logind is there.
  void StartLogind() {
    int Out = -1;
    // The system's own Python: the one that carries python3-dbus.
    Logind = test::Spawn({"/usr/bin/python3", FAKE_LOGIND}, nullptr, &Out);
    ASSERT_GT(Logind, 0);
    // The line must arrive within 20 seconds, or the test fails.
    ASSERT_EQ(test::ReadLine(Out, 20s), "READY") << "the stand-in logind did not start";
    ::close(Out);
  }
  void StartServer() {
    Server = std::make_unique<testing::TTestServerProcess>();
    ASSERT_TRUE(Server->Start()) << Server->Error();
  }
  void MakeForm() {
    TMainFormOptions O;
    O.DataDir = Dir.string() + "/";
    // The program directory is the empty data directory, so no bundled data files are found.
    O.ProgramDir = O.DataDir;
    O.KeySampler = false;
    O.UpdateCheck = false;
    O.LogFile = false;
    // The factory returns no sound thread, so these tests need no audio device.
    O.SoundFactory = [](int32_t, const TSoundBackendParams&) -> std::unique_ptr<TSoundIOThread> {
      return nullptr;
    };
    // The counting dialogs write into Reconnects, which the fixture owns.
    Form = std::make_unique<TMainForm>(O, std::make_unique<TCountingDialogs>(&Reconnects),
                                       std::make_unique<test::TQuietPrompts>());
  }
  void Connect(bool AutoReconnect) {
    TConnectInfo& Info = Form->ConnectInfo();
    Info.Clear();
    Info.SetServerAddress(Address());
    Info.SetNickname("sleeper");
    // Anonymous login with the fixed nickname "sleeper" lets ServerHasPlayer find the player in
    // the server's state.
    Info.Anonymous = 1;
    Info.AutoReconnect = AutoReconnect ? 1 : 0;
    // Connect(false) starts the login. LoggedIn then waits until the status bar and the server
    // both agree that the player is in.
    ASSERT_TRUE(Form->Connect(false));
    ASSERT_TRUE(LoggedIn()) << Form->StatusText(0).toStdString();
  }
  // The server's UDP port is chosen when it starts, so the address is only valid after
  // StartServer.
  std::string Address() const { return "127.0.0.1:" + std::to_string(Server->UdpPort()); }
  // Both conditions are required, because the status text alone could change before the server has
  // recorded the player.
  bool LoggedIn(std::chrono::milliseconds Within = 10s) {
    return test::RunUntil(
        [&] { return Form->StatusText(0) == "Connected as sleeper" && ServerHasPlayer(); }, Within);
  }
  // A summary of the server state is requested as JSON. The player is taken as present when the
  // quoted nickname appears anywhere in it.
  bool ServerHasPlayer() {
    return Server->Control(R"({"cmd":"state","summary":true})").find("\"sleeper\"") !=
           std::string::npos;
  }

  // Test-only methods live on the /test path under their own interface, apart from logind's own
  // Manager interface.
  QDBusMessage CallLogind(const char* Method, QVariantList Args = {}) {
    QDBusMessage M = QDBusMessage::createMethodCall("org.freedesktop.login1", "/test",
                                                    "org.orlavonix.test.Logind", Method);
    M.setArguments(Args);
    // This is a blocking call with a 5000 ms time-out. A failed call is reported through
    // EXPECT_EQ, but its reply is still returned.
    QDBusMessage R = Bus->call(M, QDBus::Block, 5000);
    EXPECT_EQ(R.type(), QDBusMessage::ReplyMessage)
        << Method << ": " << R.errorMessage().toStdString();
    return R;
  }
  // State returns one string holding a JSON array. Any other number of arguments gives an empty
  // list.
  std::vector<TInhibitor> Inhibitors() {
    QDBusMessage R = CallLogind("State");
    std::vector<TInhibitor> Out;
    if (R.arguments().size() != 1)
      return Out;
    for (const QJsonValue V :
         QJsonDocument::fromJson(R.arguments()[0].toString().toUtf8()).array()) {
      QJsonObject O = V.toObject();
      Out.push_back({O["what"].toString().toStdString(), O["who"].toString().toStdString(),
                     O["mode"].toString().toStdString(), O["open"].toBool()});
    }
    return Out;
  }
  // Only locks still open are counted, because the list also keeps entries that were let go.
  size_t OpenInhibitors() {
    size_t N = 0;
    for (const TInhibitor& I : Inhibitors())
      N += I.Open;
    return N;
  }
  bool HasMessage(const QString& Text) {
    for (const QString& L : Form->Messages().View()->DocumentLines())
      if (L.contains(Text))
        return true;
    return false;
  }

  // The log capture is shared by the whole process, so tests compare counts from before and after,
  // not absolute counts.
  test::TLogCapture& Log = test::TLogCapture::Shared();
  std::unique_ptr<QDBusConnection> Bus;
  std::filesystem::path Dir;
  // -1 means no logind process is running.
  pid_t Logind = -1;
  std::unique_ptr<testing::TTestServerProcess> Server;
  std::unique_ptr<TMainForm> Form;
  int Reconnects = 0;
};

// Before sleep the window logs out (the server sees the player leave long before its 30 s
// time-out) and lets go of its delay lock; after resume the record's auto-reconnect flag
// alone decides whether it logs in again, at once and without the countdown.
TEST_F(Sleep, LeavesBeforeSleepAndComesBackOnlyWhenTheRecordAsks) {
  // Each round builds a fresh logind, server and window, and takes them down again at its end.
  for (bool AutoReconnect : {true, false}) {
    SCOPED_TRACE(AutoReconnect ? "auto-reconnect on" : "auto-reconnect off");
    StartLogind();
    StartServer();
    MakeForm();
    // The window found logind on the bus at start-up.
    ASSERT_TRUE(Form->SleepWatch()->Available());
    Connect(AutoReconnect);
    // A lock appears only once connected, so it is waited for instead of being checked at once.
    ASSERT_TRUE(test::RunUntil([&] { return OpenInhibitors() == 1; }))
        << "no sleep lock while connected";
    // Exactly one lock exists at this point, so front() is the one just taken.
    const TInhibitor Lock = Inhibitors().front();
    EXPECT_EQ(Lock.What, "sleep");
    EXPECT_EQ(Lock.Mode, "delay");
    EXPECT_EQ(Lock.Who, "Orlavonix");

    // Sleep(true) makes the logind program send PrepareForSleep(true); Sleep(false) later sends
    // the resume.
    CallLogind("Sleep", {true});
    ASSERT_TRUE(test::RunUntil([&] { return !ServerHasPlayer(); }, 3s))
        << "the server still has the player";
    // The window closes its delay lock once it has logged out, which lets the sleep go ahead.
    EXPECT_TRUE(test::RunUntil([&] { return OpenInhibitors() == 0; }, 3s)) << "the lock was kept";
    // No time-out line in the server's diagnostics shows that the player left by logging out, not
    // by going silent.
    EXPECT_EQ(Server->Diagnostics().find("timed out"), std::string::npos);
    EXPECT_TRUE(test::RunUntil([&] { return Form->StatusText(0) == "Disconnected"; }));
    EXPECT_TRUE(HasMessage(QString("The computer is going to sleep: disconnected from %1.")
                               .arg(QString::fromStdString(Address()))));

    CallLogind("Sleep", {false});
    if (AutoReconnect) {
      EXPECT_TRUE(LoggedIn(2s)) << "not logged in again within two seconds";
      EXPECT_TRUE(test::RunUntil([&] { return OpenInhibitors() == 1; })) << "no lock after resume";
      // Two entries: the lock let go before sleep plus the new open one.
      EXPECT_EQ(Inhibitors().size(), 2u);
    } else {
      const QString Why = QString("The computer woke up. Not connecting to %1 again: automatic "
                                  "reconnection is off for this server.")
                              .arg(QString::fromStdString(Address()));
      // The reason message shows that the window has processed the resume.
      ASSERT_TRUE(test::RunUntil([&] { return HasMessage(Why); }));
      // Any queued events run before the idle state is checked, so a late reconnect could not slip
      // past the checks.
      Form->ProcessPendingEvents();
      EXPECT_EQ(Form->StatusText(0), "Disconnected");
      EXPECT_EQ(Form->Client().State(), csIdle);
      EXPECT_FALSE(ServerHasPlayer());
      EXPECT_EQ(OpenInhibitors(), 0u);
    }
    // The countdown dialog was never asked to reconnect, in either round.
    EXPECT_EQ(Reconnects, 0) << "the countdown is for lost connections";
    Form.reset();
    Server.reset();
    test::Stop(Logind);
    // The process is already stopped, and -1 tells TearDown so.
    Logind = -1;
  }
}

// The lock is held exactly while connected; answers and signals that are not what logind
// sends are logged and change nothing.
TEST_F(Sleep, TheLockFollowsTheConnectionAndMalformedAnswersChangeNothing) {
  StartLogind();
  StartServer();
  MakeForm();
  Connect(true);
  ASSERT_TRUE(test::RunUntil([&] { return OpenInhibitors() == 1; }));
  // Disconnecting by hand, without any sleep, must also let the lock go.
  Form->Client().Disconnect();
  EXPECT_TRUE(test::RunUntil([&] { return OpenInhibitors() == 0; })) << "kept after disconnecting";

  // From now on the logind program answers Inhibit with a string instead of a descriptor.
  CallLogind("SetAnswer", {QStringLiteral("string")});
  // The count is taken before connecting, so only a refusal caused by this connection counts.
  const size_t Refused = Log.CountContaining("TSleepWatch|No sleep lock: Inhibit answered");
  Connect(true);
  ASSERT_TRUE(test::RunUntil([&] {
    return Log.CountContaining("TSleepWatch|No sleep lock: Inhibit answered") > Refused;
  }));
  // After the malformed answer the watch holds no lock, but the login itself went ahead.
  EXPECT_FALSE(Form->SleepWatch()->Holding());

  const size_t Ignored = Log.CountContaining("TSleepWatch|Ignored: PrepareForSleep");
  // The logind program sends a PrepareForSleep signal whose arguments ParsePrepareForSleep
  // refuses.
  CallLogind("SleepMalformed");
  ASSERT_TRUE(test::RunUntil(
      [&] { return Log.CountContaining("TSleepWatch|Ignored: PrepareForSleep") > Ignored; }));
  // The ignored signal did not log the player out.
  EXPECT_TRUE(ServerHasPlayer());
  EXPECT_EQ(Form->StatusText(0), "Connected as sleeper");
}

// A machine without logind: one debug line, no lock, connecting works as ever.
TEST_F(Sleep, WithoutLogindOneDebugLineAndNoLock) {
  // No logind is started, so logind's name is absent from the private bus.
  StartServer();
  // Only log lines written after this point are checked.
  const size_t Before = Log.Lines().size();
  MakeForm();
  EXPECT_FALSE(Form->SleepWatch()->Available());
  Connect(true);
  Form->Client().Disconnect();
  EXPECT_TRUE(test::RunUntil([&] { return Form->StatusText(0) == "Disconnected"; }));
  // A second connection must not repeat the message: it is logged once, when the window is
  // created.
  Connect(true);
  const auto Lines = Log.Lines();
  std::vector<std::string> Sleepy;
  for (size_t I = Before; I < Lines.size(); ++I)
    if (Lines[I].Context == "TSleepWatch")
      Sleepy.push_back(Lines[I].Text);
  // Across two connections, all lines from the sleep watch amount to this single one.
  EXPECT_EQ(Sleepy, std::vector<std::string>{"logind is not on the system bus: sleep is not "
                                             "watched and no sleep lock is taken"});
}

} // namespace
} // namespace orlavonix

// A private bus plays the system bus: the machine's own logind never sees these tests.
int main(int argc, char** argv) {
  // Before the tests run, the system bus address is pointed at the private bus, so the window and
  // the fixture both reach it as their system bus.
  return orlavonix::test::RunOnPrivateBus(argc, argv, "sleep tests", [](const std::string& Bus) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", Bus.c_str(), 1);
  });
}
