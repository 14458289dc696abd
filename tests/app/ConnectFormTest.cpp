// The connect dialog's address book on the offscreen platform.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "ConnectTestSupport.h"
#include "app/ContextMenuKey.h"
#include "app/DialogPlacement.h"
#include "app/ModalDriver.h"
#include "config/BookmarkSection.h"
#include "config/ConfigSections.h"

using namespace orlavonix;
using namespace orlavonix::test;

namespace {

constexpr const char* NoFile = "/nonexistent/Orlavonix.Conf";

TBookmarkBook Book(std::vector<TConnectInfo> Records, int32_t Selected = -1) {
  TBookmarkBook B;
  B.Records = std::move(Records);
  B.Selected = Selected;
  return B;
}

// Runs the dialog modally and lets Drive act on it.
bool RunDialog(TConnectRig& Rig, TConnectInfo& Info, std::function<void(QWidget*)> Drive) {
  WhenModal(ModalNamed("frmConnect"), std::move(Drive));
  return Rig.Form->Execute(Info);
}

QAction* Action(QWidget* Form, const char* Name) {
  auto* A = Form->findChild<QAction*>(Name);
  if (!A)
    ADD_FAILURE() << "no action " << Name;
  return A;
}

} // namespace

TEST(ConnectForm, NothingSelectedOffersNoConnect) {
  TConfigFile Config(NoFile);
  WriteBookmarks(Config, Book({Bookmark("one")}));
  TConnectRig Rig(Config);
  QWidget* F = Rig.Form.get();
  EXPECT_EQ(F->windowTitle(), "Connect To Server");
  EXPECT_EQ(Rig.Root()->text(0), "Serverlist");
  for (QTreeWidgetItem* Pick : {static_cast<QTreeWidgetItem*>(nullptr), Rig.Root()}) {
    Rig.Tree()->setCurrentItem(Pick);
    EXPECT_FALSE(Child<QAbstractButton>(F, "btnConnect")->isEnabled());
    EXPECT_FALSE(Child<QGroupBox>(F, "gbNoSelection")->isHidden());
    EXPECT_TRUE(Child<QGroupBox>(F, "gbConnectData")->isHidden());
    EXPECT_FALSE(Action(F, "mniDeleteServer")->isEnabled());
  }
  EXPECT_NE(F->findChild<QGroupBox*>("gbNoSelection")
                ->findChild<QLabel*>()
                ->text()
                .indexOf("Select a server from your local address book or from the web list"),
            -1);
  Rig.Select(0);
  EXPECT_TRUE(Child<QAbstractButton>(F, "btnConnect")->isEnabled());
  EXPECT_TRUE(Child<QGroupBox>(F, "gbNoSelection")->isHidden());
  EXPECT_TRUE(Action(F, "mniDeleteServer")->isEnabled());
}

// Registered shows the login name and asks for the user's password; anonymous hides it,
// asks for the server's, and connecting then sends no login name.
TEST(ConnectForm, RadioRuleAndConnectingFromTheFields) {
  TConfigFile Config(NoFile);
  TConnectInfo R = Bookmark("srv", "  127.0.0.1:8767 ");
  R.SetLoginName("admin");
  R.SetPassword("secret");
  R.SetNickname("Ann");
  R.SetChannel("Lobby");
  R.AutoReconnect = 1;
  WriteBookmarks(Config, Book({R}, 0));
  TConnectRig Rig(Config);
  QWidget* F = Rig.Form.get();
  auto* Login = Child<QLineEdit>(F, "edLoginName");
  auto* PwLabel = Child<QLineEdit>(F, "edPassword");
  QLabel* PasswordLabel = nullptr;
  for (QLabel* L : F->findChildren<QLabel*>())
    if (L->buddy() == PwLabel)
      PasswordLabel = L;
  ASSERT_NE(PasswordLabel, nullptr) << "the password label is bound to its field";

  EXPECT_TRUE(Child<QRadioButton>(F, "rbRegged")->isChecked());
  EXPECT_FALSE(Login->isHidden());
  EXPECT_EQ(Login->text(), "admin");
  EXPECT_EQ(PasswordLabel->text(), "User Password:");

  Child<QRadioButton>(F, "rbAnon")->setChecked(true);
  EXPECT_TRUE(Login->isHidden());
  EXPECT_EQ(PasswordLabel->text(), "Server Password:");

  TConnectInfo Info;
  Info.Clear();
  ASSERT_TRUE(RunDialog(Rig, Info, [](QWidget* D) { Press(D, "btnConnect"); }));
  EXPECT_EQ(Info.GetLabel(), "srv");
  EXPECT_EQ(Info.GetServerAddress(), "127.0.0.1:8767");
  EXPECT_EQ(Info.GetLoginName(), "");
  EXPECT_EQ(Info.Anonymous, 1);
  EXPECT_EQ(Info.GetPassword(), "secret");
  EXPECT_EQ(Info.GetNickname(), "Ann");
  EXPECT_EQ(Info.GetChannel(), "Lobby");
  EXPECT_EQ(Info.AutoReconnect, 1);

  // The bookmark itself keeps the untrimmed address and now the anonymous flag.
  TConnectInfo Stored;
  ASSERT_TRUE(Rig.Form->FindBookmark("srv", Stored));
  EXPECT_EQ(Stored.GetServerAddress(), "  127.0.0.1:8767 ");
  EXPECT_EQ(Stored.Anonymous, 1);
  EXPECT_EQ(Stored.GetLoginName(), "admin");
}

// Label edits re-sort without regard to case; equal labels keep their order; the
// record follows its node.
TEST(ConnectForm, LabelsSortCaseInsensitivelyAndStably) {
  TConfigFile Config(NoFile);
  WriteBookmarks(Config, Book({Bookmark("delta", "d"), Bookmark("Bravo", "b1"),
                               Bookmark("charlie", "c"), Bookmark("bravo", "b2")}));
  TConnectRig Rig(Config);
  EXPECT_EQ(Rig.Labels(), (std::vector<std::string>{"delta", "Bravo", "charlie", "bravo"}))
      << "stored order, no sort on load";
  Rig.Select(0);
  Type(Rig.Form.get(), "edLabel", "alpha");
  EXPECT_EQ(Rig.Labels(), (std::vector<std::string>{"alpha", "Bravo", "bravo", "charlie"}));
  EXPECT_EQ(Rig.Tree()->currentItem()->text(0), "alpha") << "the edited node stays selected";
  TConnectInfo I;
  ASSERT_TRUE(Rig.Form->FindBookmark("alpha", I));
  EXPECT_EQ(I.GetServerAddress(), "d");
  ASSERT_TRUE(Rig.Form->FindBookmark("Bravo", I));
  EXPECT_EQ(I.GetServerAddress(), "b1");

  // A new server is registered, named "New Server", and sorts in by name.
  Action(Rig.Form.get(), "mniAddServer")->trigger();
  EXPECT_EQ(Rig.Labels(),
            (std::vector<std::string>{"alpha", "Bravo", "bravo", "charlie", "New Server"}));
  EXPECT_EQ(Rig.Tree()->currentItem()->text(0), "New Server");
  EXPECT_TRUE(Child<QRadioButton>(Rig.Form.get(), "rbRegged")->isChecked());
  EXPECT_EQ(Child<QLineEdit>(Rig.Form.get(), "edAdress")->text(), "");
  Type(Rig.Form.get(), "edLabel", "bravo");
  EXPECT_EQ(Rig.Labels(),
            (std::vector<std::string>{"alpha", "Bravo", "bravo", "bravo", "charlie"}));
  EXPECT_EQ(Rig.Form->GetBookmarkLabels(), "alpha\r\nBravo\r\nbravo\r\nbravo\r\ncharlie\r\n");
}

TEST(ConnectForm, CloneAndDelete) {
  TConfigFile Config(NoFile);
  TConnectInfo A = Bookmark("a", "first");
  A.SetNickname("Nick");
  A.Anonymous = 1;
  WriteBookmarks(Config, Book({A, Bookmark("z", "last")}, 0));
  TConnectRig Rig(Config);
  QWidget* F = Rig.Form.get();
  Action(F, "mniCloneServer")->trigger();
  ASSERT_EQ(Rig.Labels(), (std::vector<std::string>{"a", "a", "z"}));
  EXPECT_EQ(Rig.Tree()->currentItem(), Rig.Root()->child(1)) << "the copy is selected";
  Type(F, "edAdress", "copy");
  TConnectInfo First;
  ASSERT_TRUE(Rig.Form->FindBookmark("a", First));
  EXPECT_EQ(First.GetServerAddress(), "first") << "the copy has its own record";
  EXPECT_EQ(First.GetNickname(), "Nick");

  Action(F, "mniDeleteServer")->trigger();
  EXPECT_EQ(Rig.Labels(), (std::vector<std::string>{"a", "z"}));
  Rig.Tree()->setCurrentItem(Rig.Root());
  Action(F, "mniDeleteServer")->trigger();
  Action(F, "mniCloneServer")->trigger();
  EXPECT_EQ(Rig.Labels(), (std::vector<std::string>{"a", "z"})) << "the root is never deleted";
  EXPECT_EQ(Rig.Form->GetBookmarkLabels(), "a\r\nz\r\n");
}

// The button beside the tree is the menu's "Add Server"; an empty book says what to do, and
// the hint goes with the first bookmark and comes back with the last one deleted.
TEST(ConnectForm, AddServerButtonAndTheEmptyBooksHint) {
  TConfigFile Config(NoFile);
  TConnectRig Rig(Config);
  QWidget* F = Rig.Form.get();
  auto* Hint = Child<QLabel>(F, "lbEmptyBook");
  ASSERT_NE(Hint, nullptr);
  EXPECT_FALSE(Hint->isHidden());
  EXPECT_TRUE(Hint->text().contains("Add Server"));
  EXPECT_EQ(Hint->parentWidget(), Child<QGroupBox>(F, "gbNoSelection"));
  auto* Add = Child<QPushButton>(F, "btnAddServer");
  EXPECT_EQ(Add->text(), "Add &Server");
  Add->click();
  ASSERT_EQ(Rig.Labels(), (std::vector<std::string>{"New Server"}));
  EXPECT_EQ(Rig.Tree()->currentItem(), Rig.Root()->child(0));
  EXPECT_TRUE(Hint->isHidden());
  EXPECT_FALSE(Child<QGroupBox>(F, "gbConnectData")->isHidden());
  Add->click();
  EXPECT_EQ(Rig.Labels().size(), 2u);
  Action(F, "mniDeleteServer")->trigger();
  EXPECT_TRUE(Hint->isHidden());
  Rig.Select(0);
  Action(F, "mniDeleteServer")->trigger();
  EXPECT_FALSE(Hint->isHidden());
  Add->click();
  // The bookmark goes into the settings as the dialog closes.
  {
    TConnectInfo Info;
    Info.Clear();
    EXPECT_FALSE(RunDialog(Rig, Info, [](QWidget* D) { Press(D, "btnCancel"); }));
    auto Book = ReadBookmarks(Config);
    ASSERT_TRUE(Book);
    ASSERT_EQ(Book->Records.size(), 1u);
    EXPECT_EQ(Book->Records[0].GetLabel(), "New Server");
  }
}

// Enter on a bookmark connects as a double click does; on the root it does not.
TEST(ConnectForm, EnterOnABookmarkConnects) {
  TConfigFile Config(NoFile);
  WriteBookmarks(Config, Book({Bookmark("one", "h:1"), Bookmark("two", "h:2")}));
  TConnectRig Rig(Config);
  TConnectInfo Info;
  Info.Clear();
  const bool Connected = RunDialog(Rig, Info, [&](QWidget* D) {
    QTreeWidget* Tree = Rig.Tree();
    Tree->setFocus();
    Tree->setCurrentItem(Rig.Root());
    QTest::keyClick(Tree, Qt::Key_Return);
    EXPECT_TRUE(D->isVisible()) << "Enter on the root connects nowhere";
    Rig.Select(1);
    QTest::keyClick(Tree, Qt::Key_Enter, Qt::KeypadModifier);
  });
  EXPECT_TRUE(Connected);
  EXPECT_EQ(Info.GetLabel(), "two");
  EXPECT_EQ(Info.GetServerAddress(), "h:2");
}

// Shift+F10, like the menu key, opens the address book's menu on the selected bookmark.
TEST(ConnectForm, ShiftF10OpensTheBookmarkMenu) {
  TConfigFile Config(NoFile);
  WriteBookmarks(Config, Book({Bookmark("a"), Bookmark("b")}, 1));
  TConnectRig Rig(Config);
  TContextMenuKey Keys;
  qApp->installEventFilter(&Keys);
  QWidget* F = Rig.Form.get();
  F->show();
  QApplication::setActiveWindow(F);
  ASSERT_TRUE(QTest::qWaitForWindowActive(F));
  Rig.Tree()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), Rig.Tree());
  auto* Menu = F->findChild<QMenu*>("pmServer");
  ASSERT_NE(Menu, nullptr);
  EXPECT_FALSE(Menu->isVisible());
  QTest::keyClick(Rig.Tree(), Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_TRUE(Menu->isVisible());
  EXPECT_EQ(Rig.Tree()->currentItem(), Rig.Root()->child(1)) << "the selection stays";
  Menu->hide();
  // F10 alone is left to the window.
  QTest::keyClick(Rig.Tree(), Qt::Key_F10);
  EXPECT_FALSE(Menu->isVisible());
  qApp->removeEventFilter(&Keys);
  F->hide();
}

// Equal labels: the first in tree order wins; case matters.
TEST(ConnectForm, FindBookmarkTakesTheFirstExactLabel) {
  TConfigFile Config(NoFile);
  WriteBookmarks(Config,
                 Book({Bookmark("Home", "1"), Bookmark("home", "2"), Bookmark("Home", "3")}));
  TConnectRig Rig(Config);
  TConnectInfo I;
  ASSERT_TRUE(Rig.Form->FindBookmark("Home", I));
  EXPECT_EQ(I.GetServerAddress(), "1");
  ASSERT_TRUE(Rig.Form->FindBookmark("home", I));
  EXPECT_EQ(I.GetServerAddress(), "2");
  EXPECT_FALSE(Rig.Form->FindBookmark("HOME", I));
  EXPECT_FALSE(Rig.Form->FindBookmark("", I));
}

// The dialog is fixed at its content's size when it opens; choosing a bookmark later shows
// its fields, with or without the login row, in the room the dialog has.
TEST(ConnectForm, ABookmarkChosenAfterOpeningFitsTheFixedDialog) {
  TConfigFile Config(NoFile);
  TConnectRig Rig(Config);
  Rig.Form->SetPlacement(FitToContent);
  TConnectInfo Info;
  RunDialog(Rig, Info, [](QWidget* F) {
    auto* Data = Child<QGroupBox>(F, "gbConnectData");
    ASSERT_FALSE(Data->isVisible());
    const QSize Fixed = F->size();
    auto Fits = [&](const char* When) {
      F->layout()->activate();
      EXPECT_EQ(F->size(), Fixed) << When;
      EXPECT_GE(Data->height(), Data->layout()->totalMinimumSize().height()) << When;
      EXPECT_GE(Data->width(), Data->layout()->totalMinimumSize().width()) << When;
    };
    Child<QAction>(F, "mniAddServer")->trigger(); // a new record logs in registered
    ASSERT_TRUE(Data->isVisible());
    ASSERT_TRUE(Child<QLineEdit>(F, "edLoginName")->isVisible());
    Fits("registered");
    Child<QRadioButton>(F, "rbAnon")->click();
    Fits("anonymous");
    Press(F, "btnCancel");
  });
}

// Saved on every close, in tree order, with the selection, the columns and the width;
// a new run finds it all again from the file.
TEST(ConnectForm, AddressBookSurvivesARestart) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const std::string Path = Dir.filePath("Orlavonix.Conf").toStdString();
  {
    TConfigFile Config(Path);
    TConnectRig Rig(Config);
    TConnectInfo Info;
    Info.Clear();
    bool Connected = RunDialog(Rig, Info, [](QWidget* F) {
      Child<QAction>(F, "mniAddServer")->trigger();
      Type(F, "edLabel", "My server");
      Type(F, "edAdress", "127.0.0.1:8767");
      Type(F, "edNickName", "Ann");
      Child<QAction>(F, "mniAddServer")->trigger();
      Type(F, "edLabel", "another");
      auto* H = Child<QTableWidget>(F, "sgWeblist")->horizontalHeader();
      H->moveSection(H->visualIndex(3), 0);
      H->resizeSection(4, 99);
      F->resize(700, F->height());
      auto* Tree = Child<QTreeWidget>(F, "tvLocalServer");
      Tree->setCurrentItem(Tree->topLevelItem(0)->child(1));
      Press(F, "btnCancel");
    });
    EXPECT_FALSE(Connected);
    EXPECT_TRUE(Config.Save());
  }
  TConfigFile Config(Path);
  TConnectRig Rig(Config);
  EXPECT_EQ(Rig.Labels(), (std::vector<std::string>{"another", "My server"}));
  EXPECT_EQ(Rig.Tree()->currentItem(), Rig.Root()->child(1));
  EXPECT_EQ(Child<QLineEdit>(Rig.Form.get(), "edAdress")->text(), "127.0.0.1:8767");
  EXPECT_EQ(Child<QLineEdit>(Rig.Form.get(), "edNickName")->text(), "Ann");
  TWeblistColumnLayout L = Rig.Form->ColumnLayout();
  EXPECT_EQ(L.Ids, (std::array<int32_t, 6>{3, 0, 1, 2, 4, 5}));
  EXPECT_EQ(L.Widths[4], 99);
  EXPECT_EQ(Rig.Form->width(), 700);
}

// The older section loads and keeps the design width; closing writes the newer one
// beside it and leaves the older untouched.
TEST(ConnectForm, OlderSectionGainsTheNewerOneOnClose) {
  TConfigFile Config(NoFile);
  TBookmarkBook Old = Book({Bookmark("legacy", "old:1")}, 0);
  auto OldBytes = BuildBookmarkSection(Old);
  OldBytes.resize(OldBytes.size() - 4);
  Config.GetSection(SectionConnectInfoApha3, true)->Write(OldBytes.data(), OldBytes.size());

  TConnectRig Rig(Config);
  const int DesignWidth = Rig.Form->width();
  EXPECT_EQ(Rig.Labels(), (std::vector<std::string>{"legacy"}));
  EXPECT_EQ(Config.GetSection(SectionConnectInfo, false), nullptr) << "nothing written on load";
  TConnectInfo Info;
  RunDialog(Rig, Info, [](QWidget* F) { Press(F, "btnCancel"); });
  EXPECT_EQ(Config.GetSection(SectionConnectInfoApha3, false)->Bytes(), OldBytes);
  auto New = ReadBookmarks(Config);
  ASSERT_TRUE(New);
  ASSERT_EQ(New->Records.size(), 1u);
  EXPECT_EQ(New->Records[0].GetLabel(), "legacy");
  EXPECT_EQ(New->Selected, 0);
  EXPECT_EQ(New->DialogWidth, DesignWidth);
}

// A cut section gives what it holds, and stays as it was until the dialog closes.
TEST(ConnectForm, DamagedSectionLoadsWhatItCanAndIsLeftAlone) {
  TConfigFile Config(NoFile);
  auto Bytes = BuildBookmarkSection(Book({Bookmark("kept"), Bookmark("cut")}, 1));
  Bytes.resize(8 + 695 + 300);
  Config.GetSection(SectionConnectInfo, true)->Write(Bytes.data(), Bytes.size());
  TConnectRig Rig(Config);
  EXPECT_EQ(Rig.Labels(), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(Rig.Tree()->currentItem(), nullptr);
  EXPECT_EQ(Config.GetSection(SectionConnectInfo, false)->Bytes(), Bytes);
}

// The dialogs' one road between an edit and a record: each field writes only itself, is cut
// to its length in record bytes, and an 8-bit text comes back as it went in.
TEST(ConnectFields, EachFieldRoundTripsAloneAndIsCut) {
  const struct {
    TConnectField Field;
    size_t Limit;
  } Fields[] = {{TConnectField::Label, 255},     {TConnectField::ServerAddress, 255},
                {TConnectField::Nickname, 29},   {TConnectField::LoginName, 29},
                {TConnectField::Password, 29},   {TConnectField::Channel, 29},
                {TConnectField::SubChannel, 29}, {TConnectField::ChannelPassword, 29}};
  const QString Accented = QString::fromUtf8("Zo\xc3\xab J\xc3\xbcrgen");
  for (const auto& F : Fields) {
    TConnectInfo Info{};
    SetConnectField(Info, F.Field, Accented);
    EXPECT_EQ(ConnectFieldText(Info, F.Field), Accented) << static_cast<int>(F.Field);
    for (const auto& Other : Fields)
      if (Other.Field != F.Field) {
        EXPECT_TRUE(ConnectFieldText(Info, Other.Field).isEmpty())
            << static_cast<int>(F.Field) << " wrote " << static_cast<int>(Other.Field);
      }
    SetConnectField(Info, F.Field, std::string(300, 'a'));
    EXPECT_EQ(ConnectFieldText(Info, F.Field).size(), qsizetype(F.Limit));
  }
}

TEST(ConnectFields, AddressLosesOnlyOuterBlanks) {
  const struct {
    const char* In;
    const char* Out;
  } Cases[] = {{" \thost:8767\r\n", "host:8767"},
               {"host name:1", "host name:1"},
               {"  ", ""},
               {"", ""},
               {"orlavonix://h/?nickname=a b ", "orlavonix://h/?nickname=a b"}};
  for (const auto& C : Cases)
    EXPECT_EQ(TrimmedAddress(C.In), C.Out) << C.In;
}
