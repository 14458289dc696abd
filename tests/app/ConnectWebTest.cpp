// The connect dialog's web page against the local list service (tests/web).
#include <QHeaderView>
#include <QInputDialog>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <cstdio>

#include "ConnectTestSupport.h"
#include "app/ModalDriver.h"
#include "base/Bytes.h"
#include "config/ConfigSections.h"
#include "web/ScriptProcess.h"
#include "web/WeblistSort.h"

using namespace orlavonix;
using namespace orlavonix::test;

namespace {

std::string Hex(const std::vector<uint8_t>& B) {
  std::string S;
  char Buf[3];
  for (uint8_t V : B) {
    std::snprintf(Buf, sizeof Buf, "%02x", V);
    S += Buf;
  }
  return S;
}

const uint16_t Countries[] = {4428, 2457, 4426, 3128, 1541, 9999};

// 200 servers: players 0 to 39 (so both 9 and 10), every flag pair, a few countries,
// some names that begin with punctuation or have nothing else.
std::vector<uint8_t> TwoHundred() {
  TByteWriter W;
  for (int I = 0; I < 200; ++I) {
    char Name[32];
    if (I % 50 == 7)
      std::snprintf(Name, sizeof Name, "--==--");
    else if (I % 3 == 0)
      std::snprintf(Name, sizeof Name, "[%d] server %03d", I % 7, 199 - I);
    else
      std::snprintf(Name, sizeof Name, "%cerver %03d", I % 2 ? 's' : 'S', I);
    const size_t Len = std::strlen(Name);
    W.U8(static_cast<uint8_t>(15 + Len)).U16(static_cast<uint16_t>(I % 4));
    W.U16(static_cast<uint16_t>(I % 40)).U16(40).U16(Countries[I % 6]);
    W.U32(0x0A000000u | static_cast<uint32_t>(I)).U16(static_cast<uint16_t>(8000 + I * 37 % 200));
    W.Bytes(Name, Len).U8(0);
  }
  W.U8(0);
  return W.Data();
}

QString StatusText(QWidget* F) {
  return Child<QStatusBar>(F, "StatusBar1")->currentMessage();
}

std::vector<std::string> Column(QTableWidget* G, int Id) {
  std::vector<std::string> Out;
  for (int R = 0; R < G->rowCount(); ++R)
    Out.push_back(G->item(R, Id) ? G->item(R, Id)->text().toStdString() : "");
  return Out;
}

// An independent reading of the order of a leading column: ASCII letters without
// case; names from their first letter or digit, other texts from their first non-blank.
std::string Key(int Id, const std::string& Text) {
  size_t At = 0;
  if (Id == 0)
    while (At < Text.size() && !std::isalnum(static_cast<unsigned char>(Text[At])))
      ++At;
  else
    while (At < Text.size() && Text[At] == ' ')
      ++At;
  std::string K = Text.substr(At);
  for (char& C : K)
    C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return K;
}

struct TWebRig {
  TWebRig() : Good("list_service.py", {"--reply", Hex(TwoHundred())}) {
    // A stored filter, so no first-time question gets in the way.
    SaveWeblistFilter(Config, TWeblistFilterSettings{});
    Rig = std::make_unique<TConnectRig>(Config);
    Port = static_cast<uint16_t>(Good.WaitReady());
    Rig->Form->SetWeblistService([this] { return TWeblistService{"127.0.0.1", Port, 5000, 5000}; });
    Rig->Form->SetDefaultNickname([] { return std::string("Guest"); });
  }
  TConfigFile Config{"/nonexistent/Orlavonix.Conf"};
  TScriptProcess Good;
  uint16_t Port = 0;
  std::unique_ptr<TConnectRig> Rig;
};

bool WaitForStatus(QWidget* F, const QString& Text) {
  return RunUntil([&] { return StatusText(F) == Text; }, 15000);
}

int RowOf(QTableWidget* G, const std::function<bool(int)>& Want) {
  for (int R = 0; R < G->rowCount(); ++R)
    if (Want(R))
      return R;
  return -1;
}

} // namespace

// The first showing fetches the list; each column sorts it when dragged to the front;
// a row with a password asks for it; the choice fills the request.
TEST(ConnectWeb, FetchSortAndConnectFromTheList) {
  TWebRig W;
  TConnectInfo Info;
  Info.Clear();
  std::string Chosen;
  WhenModal(ModalNamed("frmConnect"), [&](QWidget* F) {
    auto* G = Child<QTableWidget>(F, "sgWeblist");
    Child<QTabWidget>(F, "PCserverlist")->setCurrentIndex(1);
    EXPECT_EQ(StatusText(F), "Getting serverlist from web");
    EXPECT_FALSE(Child<QAbstractButton>(F, "btnUpdateList")->isEnabled());
    ASSERT_TRUE(WaitForStatus(F, "Done (200 servers)")) << StatusText(F).toStdString();
    EXPECT_TRUE(Child<QAbstractButton>(F, "btnUpdateList")->isEnabled());
    ASSERT_EQ(G->rowCount(), 200);
    EXPECT_FALSE(Child<QAbstractButton>(F, "btnWConnect")->isEnabled()) << "no row chosen yet";

    auto* H = G->horizontalHeader();
    for (int Id : {0, 1, 2, 3, 4, 5}) {
      SCOPED_TRACE(Id);
      H->moveSection(H->visualIndex(Id), 0);
      auto Texts = Column(G, Id);
      for (size_t R = 1; R < Texts.size(); ++R)
        ASSERT_LE(Key(Id, Texts[R - 1]), Key(Id, Texts[R])) << "row " << R;
    }
    // "Users" leads: compared as text, so ten comes before nine.
    H->moveSection(H->visualIndex(3), 0);
    auto Users = Column(G, 3);
    auto Ten = std::find(Users.begin(), Users.end(), "  10/  40");
    auto Nine = std::find(Users.begin(), Users.end(), "   9/  40");
    ASSERT_NE(Ten, Users.end());
    ASSERT_NE(Nine, Users.end());
    EXPECT_LT(Ten - Users.begin(), Nine - Users.begin());
    // Names of punctuation alone sort among the Z names.
    const auto Names = Column(G, 0);
    EXPECT_EQ(std::count(Names.begin(), Names.end(), "Z-==--"), 4);

    const int Row = RowOf(G, [&](int R) { return G->item(R, 2)->text() == "Yes"; });
    ASSERT_GE(Row, 0);
    const QString Address = G->item(Row, 5)->text();
    G->selectRow(Row);
    EXPECT_TRUE(Child<QAbstractButton>(F, "btnWConnect")->isEnabled());
    WhenModal(ModalOfKind<QInputDialog>(), [](QWidget* D) {
      auto* In = static_cast<QInputDialog*>(D);
      EXPECT_EQ(In->windowTitle(), "Need Password");
      EXPECT_EQ(In->labelText(), "Enter Password");
      In->setTextValue("letmein");
      In->accept();
    });
    Chosen = Address.toStdString();
    Press(F, "btnWConnect");
  });
  ASSERT_TRUE(W.Rig->Form->Execute(Info));
  EXPECT_EQ(Info.GetLabel(), "Serverlist");
  ASSERT_FALSE(Chosen.empty());
  EXPECT_EQ(Info.GetServerAddress(), Chosen);
  EXPECT_EQ(Info.GetPassword(), "letmein");
  EXPECT_EQ(Info.GetNickname(), "Guest");
  EXPECT_EQ(Info.GetLoginName(), "");
  EXPECT_EQ(Info.Anonymous, 1);
  EXPECT_EQ(Info.AutoReconnect, 1);
  EXPECT_EQ(Info.AllowServerNickname, 1);
}

// A failed fetch says so and leaves the list that was there; cancelling the password
// keeps the dialog open; a row can go to the address book.
TEST(ConnectWeb, BadRepliesKeepTheListAndRowsCopyToTheAddressBook) {
  TWebRig W;
  // A cut reply (no end marker), and one with a length byte out of range.
  auto Cut = TwoHundred();
  Cut.resize(Cut.size() / 2);
  TScriptProcess CutService("list_service.py", {"--reply", Hex(Cut)});
  const auto CutPort = static_cast<uint16_t>(CutService.WaitReady());
  TScriptProcess BadService("list_service.py", {"--reply", "0e0000"});
  const auto BadPort = static_cast<uint16_t>(BadService.WaitReady());

  TConnectInfo Info;
  Info.Clear();
  bool CancelledStaysOpen = false;
  WhenModal(ModalNamed("frmConnect"), [&](QWidget* F) {
    auto* G = Child<QTableWidget>(F, "sgWeblist");
    Child<QTabWidget>(F, "PCserverlist")->setCurrentIndex(1);
    ASSERT_TRUE(WaitForStatus(F, "Done (200 servers)"));
    const auto Before = Column(G, 0);
    for (uint16_t P : {CutPort, BadPort}) {
      W.Port = P;
      Press(F, "btnUpdateList");
      ASSERT_TRUE(WaitForStatus(F, "Error getting list"));
      EXPECT_TRUE(Child<QAbstractButton>(F, "btnUpdateList")->isEnabled());
      EXPECT_EQ(Column(G, 0), Before);
    }

    // A confirmed filter change fetches again, with the new filter.
    W.Port = W.Good.Port();
    EXPECT_EQ(W.Good.ReadLine(5000), "REQUEST 0b0100000000000000000000") << "the first fetch";
    WhenModal(ModalNamed("frmServerListFilter"), [](QWidget* D) {
      Type(D, "edsnStarts", "abc");
      Press(D, "btnOk");
    });
    Press(F, "Button1");
    EXPECT_EQ(StatusText(F), "Getting serverlist from web");
    ASSERT_TRUE(WaitForStatus(F, "Done (200 servers)"));
    EXPECT_EQ(W.Good.ReadLine(5000), "REQUEST 0e0100000000000000000261626300");

    const int Row = RowOf(G, [&](int R) { return G->item(R, 2)->text() == "Yes"; });
    ASSERT_GE(Row, 0);
    G->selectRow(Row);
    WhenModal(ModalOfKind<QInputDialog>(), [](QWidget* D) { static_cast<QDialog*>(D)->reject(); });
    Press(F, "btnWConnect");
    CancelledStaysOpen = F->isVisible();

    const std::string Name = G->item(Row, 0)->text().toStdString();
    const std::string Addr = G->item(Row, 5)->text().toStdString();
    Press(F, "btnCopyToLocal");
    EXPECT_EQ(Child<QTabWidget>(F, "PCserverlist")->currentIndex(), 0);
    auto* Tree = Child<QTreeWidget>(F, "tvLocalServer");
    QTreeWidgetItem* Root = Tree->topLevelItem(0);
    ASSERT_EQ(Root->childCount(), 1);
    EXPECT_EQ(Tree->currentItem(), Root->child(0));
    EXPECT_EQ(Child<QLineEdit>(F, "edLabel")->text().toStdString(), Name);
    EXPECT_EQ(Child<QLineEdit>(F, "edAdress")->text().toStdString(), Addr);
    EXPECT_EQ(Child<QLineEdit>(F, "edNickName")->text(), "Guest");
    EXPECT_TRUE(Child<QRadioButton>(F, "rbAnon")->isChecked());
    Press(F, "btnConnect");
  });
  ASSERT_TRUE(W.Rig->Form->Execute(Info));
  EXPECT_TRUE(CancelledStaysOpen);
  EXPECT_EQ(Info.Anonymous, 1);
  EXPECT_EQ(Info.GetNickname(), "Guest");
  // The list survives between openings; no new fetch without asking.
  WhenModal(ModalNamed("frmConnect"), [&](QWidget* F) {
    Child<QTabWidget>(F, "PCserverlist")->setCurrentIndex(1);
    EXPECT_EQ(Child<QTableWidget>(F, "sgWeblist")->rowCount(), 200);
    EXPECT_FALSE(W.Rig->Form->Downloading());
    Press(F, "btnWDontConnect");
  });
  EXPECT_FALSE(W.Rig->Form->Execute(Info));
}
