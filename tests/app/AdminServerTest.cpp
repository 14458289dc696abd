// A server administrator at work with the dialogs against the bundled test server: every change
// is checked in the server's own state through its control port.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ModalDriver.h"
#include "app/CreateChannelForm.h"
#include "app/RegisterForm.h"
#include "app/ipBansForm.h"
#include "client/ClientProtocol.h"
#include "support/ClientHarness.h"
#include "support/TestServerProcess.h"

namespace orlavonix {
namespace {

using testing::TEventLog;
using testing::TRecord;
using testing::TTestServerProcess;

using test::Find;

// The flat JSON object of the channel with this name in a state reply, empty when absent.
std::string ChannelObject(const std::string& State, const std::string& Name) {
  // Finds the quoted name pair, then takes the nearest '{' before it and the first '}' after it.
  // This works only while channel objects hold no nested braces.
  const size_t At = State.find("\"name\": \"" + Name + "\"");
  if (At == std::string::npos)
    return {};
  const size_t Open = State.rfind('{', At), Close = State.find('}', At);
  return State.substr(Open, Close - Open + 1);
}

bool Has(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

// Runs real dialogs against a test server started on ports it picks itself, given as 0. Every
// result is read back with the "state" command on the control port.
TEST(AdminAgainstServer, ChannelRegistrationAndBans) {
  TTestServerProcess Server({"--port", "0", "--control-port", "0"});
  ASSERT_TRUE(Server.Start()) << Server.Error();
  TEventLog Log;
  TClient Client(Log.Callback(), coResend | coKeepAlive | coDoTransport | coClientDoesLogin);
  std::string Error;
  ASSERT_EQ(Client.Connect("127.0.0.1", Server.UdpPort(), "boss", "admin", "admin", "", "", "",
                           false, false, 0, Error),
            0)
      << Error;
  ASSERT_TRUE(Log.WaitForKind(cb_initDone));
  // The first stored permission set is handed to the dialogs as the user's rights.
  const TPermissionSet Admin = Client.Permissions()[0];
  auto State = [&] { return Server.Control(R"({"cmd":"state"})"); };

  // Create a channel.
  TfrmCreateChannel Channel(Client);
  {
    // CreateChannel blocks in the dialog's modal loop. WhenShown queues the typing and the OK
    // click for when the dialog appears, and Shown records whether that happened.
    const auto Shown = test::WhenShown(&Channel, [&] {
      Find<QLineEdit>(&Channel, "edName")->setText("Attic");
      Find<QLineEdit>(&Channel, "edTopic")->setText("Dusty");
      Find<QPushButton>(&Channel, "btnOk")->click();
    });
    ASSERT_TRUE(Channel.CreateChannel(Admin));
    EXPECT_TRUE(*Shown) << "the dialog was never shown";
  }
  std::string Attic;
  // The server applies the creation asynchronously, so the state is polled until the channel
  // object appears.
  ASSERT_TRUE(test::RunUntil([&] { return !(Attic = ChannelObject(State(), "Attic")).empty(); }))
      << State();
  EXPECT_TRUE(Has(Attic, "\"topic\": \"Dusty\"")) << Attic;
  EXPECT_TRUE(Has(Attic, "\"order\": 3200")) << Attic;
  EXPECT_TRUE(Has(Attic, "\"parent\": -1")) << Attic;
  EXPECT_TRUE(Has(Attic, "\"password\": \"\"")) << Attic;

  // Edit its topic and give it a password.
  uint32_t Id = 0;
  // The edit needs the channel record as the client knows it, so the test waits until the client's
  // own channel list has the new channel.
  ASSERT_TRUE(test::RunUntil([&] { return Client.FindChannel("Attic", NoParent, Id); }));
  TChannelRecord Record;
  ASSERT_TRUE(Client.GetChannel(Id, Record));
  {
    const auto Shown = test::WhenShown(&Channel, [&] {
      Find<QLineEdit>(&Channel, "edTopic")->setText("Swept");
      QTest::keyClicks(Find<QLineEdit>(&Channel, "edPassword"), "hunter22");
      Find<QPushButton>(&Channel, "btnOk")->click();
    });
    ASSERT_TRUE(Channel.EditChannel(Record.Info, Admin));
    EXPECT_TRUE(*Shown) << "the dialog was never shown";
  }
  EXPECT_TRUE(test::RunUntil([&] {
    Attic = ChannelObject(State(), "Attic");
    return Has(Attic, "\"topic\": \"Swept\"") && Has(Attic, "\"password\": \"hunter22\"");
  })) << Attic;

  // Register a player.
  TfrmRegisterPlayer Register;
  {
    const auto Shown = test::WhenShown(&Register, [&] {
      Find<QLineEdit>(&Register, "edLoginName")->setText("carol");
      Find<QLineEdit>(&Register, "edPassword")->setText("carolpw1");
      Find<QLineEdit>(&Register, "edPasswordCheck")->setText("carolpw1");
      Find<QPushButton>(&Register, "btnRegister")->click();
    });
    // The register dialog only collects the fields. The test sends the registration itself from
    // the values the form keeps.
    ASSERT_TRUE(Register.Execute(true));
    EXPECT_TRUE(*Shown) << "the dialog was never shown";
  }
  Client.PlayerAdminRegister(Register.LoginName, Register.Password, Register.ServerAdmin);
  EXPECT_TRUE(test::RunUntil([&] {
    return Has(State(), R"({"login": "carol", "server_admin": false)");
  })) << State();

  // Ban an address and lift the ban again.
  auto BanList = [&](size_t Nth) {
    Client.InfoRequestBanIpList();
    EXPECT_TRUE(Log.WaitForKind(cb_BanList, Nth));
    return Log.OfKind(cb_BanList).back();
  };
  TfrmIpBans Bans(Client, [&] { return Admin; });
  TRecord List = BanList(1);
  Bans.ShowBanList(List.data(), List.size());
  // ShowBanList opens the form without a modal loop, so the test can work its controls directly.
  ASSERT_TRUE(Bans.isVisible());
  Find<QLineEdit>(&Bans, "edAddress")->setText("10.9.8.7");
  Find<QPushButton>(&Bans, "btnAdd")->click();
  EXPECT_TRUE(test::RunUntil([&] { return Has(State(), R"("bans": [{"ip": "10.9.8.7")"); }))
      << State();

  List = BanList(2);
  Bans.ShowBanList(List.data(), List.size());
  auto* Lines = Find<QListWidget>(&Bans, "lstBans");
  // Only the ban added above is on the server, so the list must show exactly one line.
  ASSERT_EQ(Lines->count(), 1);
  EXPECT_TRUE(Lines->item(0)->text().startsWith(QStringLiteral("10.9.8.7, Unlimited, ")));
  Lines->setCurrentRow(0);
  Find<QPushButton>(&Bans, "btnDelete")->click();
  EXPECT_TRUE(test::RunUntil([&] { return Has(State(), R"("bans": [])"); })) << State();
  // reject closes the form before the client disconnects and the server stops.
  Bans.reject();

  Client.Disconnect();
  Server.Stop();
}

} // namespace
} // namespace orlavonix
