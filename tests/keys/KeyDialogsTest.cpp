// The key binding dialogs offscreen: keys come through the bindings' own state
// filter from a scripted interceptor, as the sampler would report them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "KeyFakes.h"
#include "app/ModalDriver.h"
#include "config/ConfigFile.h"
#include "keys/ChooseKeyForm.h"
#include "keys/KeyBindingsForm.h"
#include "keys/MakeKeyComboFrm.h"

using namespace orlavonix;
using namespace orlavonix::test;
namespace fs = std::filesystem;

namespace {

// Comparable snapshot of a combination: its three key names in slot order, its action and its
// parameters. The defaulted == compares every field, so EXPECT_EQ can check a whole combination at
// once.
struct TComboState {
  std::vector<std::string> Keys;
  int32_t Action = 0;
  std::vector<std::string> Params;
  bool operator==(const TComboState&) const = default;
};
// Prints a snapshot for failure messages. For example, keys k10, None, None with action 20 and
// parameters Team A and secret print as k10+None+None+ action 20 [Team A|secret|].
std::ostream& operator<<(std::ostream& O, const TComboState& S) {
  for (auto& K : S.Keys)
    O << K << "+";
  O << " action " << S.Action << " [";
  for (auto& P : S.Params)
    O << P << "|";
  return O << "]";
}
// Reads the key names from Key1, Key2 and Key3, in that order.
TComboState StateOf(const TKeyCombo& C) {
  TComboState S;
  for (const TKeySpec* K : {&C.Key1, &C.Key2, &C.Key3})
    S.Keys.push_back(K->Name());
  S.Action = C.Action;
  S.Params = C.Params;
  return S;
}

// Members are built in declaration order, and this fixture relies on it. Program comes before
// Keys, which takes its address. Keys, ChooseKey, Names and Errors all come before Make, whose
// initializer NewMake uses all four.
class KeyDialogs : public ::testing::Test {
protected:
  TCallLog Calls;
  TFakeKeyProgram Program{Calls};
  TTestKeyPress Keys{nullptr, &Program};
  TfrmChooseKey ChooseKey{Keys};
  std::vector<QString> Errors;
  // Name lists for the dialog's choosers. The tests show the first fills the channel boxes, the
  // second the player box and the third the server box.
  TKeyComboNameLists Names{[] {
                             return std::vector<std::string>{"Lobby", "Team A", "Team B"};
                           },
                           [] {
                             return std::vector<std::string>{"alice", "Bob"};
                           },
                           [] {
                             return std::vector<std::string>{"Home server", "Work"};
                           }};
  std::unique_ptr<TfrmMakeKeyCombo> Make = NewMake();

  void SetUp() override { Keys.AssignInterceptor(1); }

  std::unique_ptr<TfrmMakeKeyCombo> NewMake() {
    auto M = std::make_unique<TfrmMakeKeyCombo>(Keys, ChooseKey, Names);
    // Error boxes are captured instead of shown, so each test can compare the exact texts and no
    // message box blocks the run.
    M->SetErrorBox([this](const QString& T) { Errors.push_back(T); });
    return M;
  }
  // Runs the combination dialog on Combo with Fn inside; returns its result.
  bool EditCombo(TKeyCombo* Combo, std::function<void(QWidget*)> Fn) {
    // Execute runs the dialog modally and returns only when it closes, so Fn is scheduled with
    // WhenShown beforehand. If Fn leaves the dialog open, e.g. after a refused OK, it is cancelled
    // so Execute returns. The result is Execute's own.
    TfrmMakeKeyCombo* M = Make.get();
    WhenShown(M, [M, Fn] {
      Fn(M);
      if (M->isVisible())
        Click(M, "btnCancel");
    });
    return M->Execute(Combo);
  }
  // Chooses a key for a slot by pressing it while the chooser is up.
  void PressForSlot(QWidget* M, const char* SetButton, uint8_t Type, uint8_t Code) {
    // The chooser is modal too, so the key press and release are queued for when it shows, before
    // the Click that opens it.
    WhenShown(&ChooseKey, [this, Type, Code] {
      Keys.Keys().Key(Type, Code, true);
      Keys.Keys().Key(Type, Code, false);
    });
    Click(M, SetButton);
  }
  static void Select(QWidget* M, const char* List, int Row) {
    Find<QListWidget>(M, List)->setCurrentRow(Row);
  }
  // isVisibleTo tests visibility relative to the dialog, so a control hidden inside it reads
  // false.
  static bool Shown(QWidget* M, const char* Name) { return Find<QWidget>(M, Name)->isVisibleTo(M); }
};

// Each case picks a row in the first list and one in the matching second list. It checks that only
// that second list and that parameter panel are shown, fills the panel, confirms, and expects the
// stored action number and parameters.
TEST_F(KeyDialogs, EveryActionRowGivesItsActionAndParameters) {
  struct TCase {
    int First, Second;
    std::function<void(QWidget*)> Fill;
    const char* Panel; // the parameter controls shown, or nullptr
    int32_t Action;
    std::vector<std::string> Params;
  };
  // Makes a filler that sets the edit text of a combo box with that name if there is one, else the
  // text of a line edit.
  auto Text = [](const char* Name, const char* T) {
    return [Name, T](QWidget* M) {
      if (auto* C = M->findChild<QComboBox*>(Name))
        C->setEditText(T);
      else
        Find<QLineEdit>(M, Name)->setText(T);
    };
  };
  const TCase Cases[] = {
      {0,
       0,
       [](QWidget* M) {
         // Four adds give two names: ALICE is dropped as a case-insensitive repeat of alice, and
         // the empty name is ignored.
         auto* C = Find<QComboBox>(M, "cbPrechoisesPlayers");
         for (const char* N : {"alice", "ALICE", "Bob", ""}) {
           C->setEditText(N);
           Click(M, "btnAddPlayers");
         }
       },
       "pnlPlayers",
       1,
       {"alice", "Bob"}},
      {0,
       1,
       [](QWidget* M) {
         // Three channels are added and the middle one is removed again, leaving Lobby and Team B.
         auto* C = Find<QComboBox>(M, "cbPrechoisesChannels");
         for (const char* N : {"Lobby", "Team A", "Team B"}) {
           C->setEditText(N);
           Click(M, "btnAddChannel");
         }
         Find<QListWidget>(M, "lbTargetsChannels")->setCurrentRow(1);
         Click(M, "btnDeleteChannel");
       },
       "pnlChannels",
       2,
       {"Lobby", "Team B"}},
      {0, 2, [](QWidget* M) { Select(M, "lbtChannels", 2); }, "pnlChannelPredefs", 17, {}},
      {0, 2, [](QWidget* M) { Select(M, "lbtChannels", 0); }, "pnlChannelPredefs", 15, {}},
      {0, 3, [](QWidget* M) { Select(M, "lbtChanCommanders", 1); }, "pnlCommanders", 13, {}},
      {0, 3, [](QWidget* M) { Select(M, "lbtChanCommanders", 4); }, "pnlCommanders", 11, {}},
      {0,
       4,
       [](QWidget* M) { Find<QComboBox>(M, "cbPresetWhisper")->setCurrentIndex(7); },
       "pnlPresetWhisper",
       3,
       {"7"}},
      {1,
       0,
       [&](QWidget* M) {
         Text("cbChannels", "Team A")(M);
         Text("edPassword", "secret")(M);
       },
       "pnlSwitchChannel",
       20,
       {"Team A", "secret"}},
      {1, 1, Text("cbServers", "Work"), "pnlSwitchServer", 21, {"Work"}},
      {1, 2, nullptr, nullptr, 22, {}},
      {1, 3, nullptr, nullptr, 23, {}},
      {2, 0, nullptr, nullptr, 40, {}},
      {2, 4, nullptr, nullptr, 44, {}},
      {3,
       0,
       [](QWidget* M) { Find<QComboBox>(M, "cbPresetBind")->setCurrentIndex(3); },
       "pnlPresetBind",
       30,
       {"3"}},
      {4, 0, Text("edVolume", " 15"), "pnlVolume", 50, {"15"}},
      {4, 1, nullptr, nullptr, 51, {}},
      {4, 2, nullptr, nullptr, 52, {}},
  };
  // Every parameter panel. Each case expects all but its own to be hidden, and all of them hidden
  // when its panel is nullptr.
  const char* Panels[] = {"pnlPlayers",      "pnlChannels",      "pnlChannelPredefs",
                          "pnlCommanders",   "pnlPresetWhisper", "pnlSwitchChannel",
                          "pnlSwitchServer", "pnlPresetBind",    "pnlVolume"};
  // The second-level list for each first-level row, indexed by First.
  const char* Seconds[] = {"lbWhisper", "lbSwitch", "lbToggle", "lbBind", "lbSetVolume"};
  // Every case edits this one combination in place, so ComboCount stays 1 at the end and the key
  // slots stay k10, None, None.
  Keys.AddCombo(MakeCombo(Kb(10), NoKey(), NoKey(), kaToggleAway));
  TKeyCombo* Combo = nullptr;
  ASSERT_TRUE(Keys.GetCombo(0, Combo));
  for (const TCase& C : Cases) {
    SCOPED_TRACE(::testing::Message() << C.First << "/" << C.Second << " -> " << C.Action);
    const bool Ok = EditCombo(Combo, [&](QWidget* M) {
      Select(M, "lbPriChoise", C.First);
      Select(M, Seconds[C.First], C.Second);
      for (int I = 0; I < 5; ++I)
        EXPECT_EQ(Shown(M, Seconds[I]), I == C.First) << Seconds[I];
      for (const char* P : Panels)
        EXPECT_EQ(Shown(M, P), C.Panel && std::string(P) == C.Panel) << P;
      if (C.Fill)
        C.Fill(M);
      Click(M, "btnOk");
    });
    EXPECT_TRUE(Ok);
    // Values are normalised on the way in: the volume text " 15" is stored trimmed as 15, and
    // preset choices are stored as their index digits, e.g. 7.
    EXPECT_EQ(StateOf(*Combo), (TComboState{{"k10", "None", "None"}, C.Action, C.Params}));
    // Reopening shows the same choice, and confirming it unchanged keeps it.
    const TComboState Stored = StateOf(*Combo);
    EXPECT_TRUE(EditCombo(Combo, [&](QWidget* M) {
      EXPECT_EQ(Find<QListWidget>(M, "lbPriChoise")->currentRow(), C.First);
      EXPECT_EQ(Find<QListWidget>(M, Seconds[C.First])->currentRow(), C.Second);
      Click(M, "btnOk");
    }));
    EXPECT_EQ(StateOf(*Combo), Stored);
  }
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(Keys.ComboCount(), 1);
}

// For every incomplete choice, OK shows one error text and keeps the dialog open. EditCombo then
// cancels it, so Execute returns false and the stored action stays kaToggleAway.
TEST_F(KeyDialogs, ConfirmingRefusesIncompleteCombinationsWithTheirTexts) {
  struct TCase {
    int First, Second;
    const char* Volume;
    const char* Error;
  } Cases[] = {
      {0, 0, nullptr, "No players to whisper to specified"},
      {0, 1, nullptr, "No channels to whisper to specified"},
      {1, 0, nullptr, "No channel to switch to specified"},
      {1, 1, nullptr, "No server to switch to specified"},
      {4, 0, "201", "Please enter a volume between 0 and 200%"},
      {4, 0, "-1", "Please enter a volume between 0 and 200%"},
      {4, 0, "abc", "Please enter a volume between 0 and 200%"},
      {4, 0, "", "Please enter a volume between 0 and 200%"},
  };
  const char* Seconds[] = {"lbWhisper", "lbSwitch", "lbToggle", "lbBind", "lbSetVolume"};
  Keys.AddCombo(MakeCombo(Kb(10), NoKey(), NoKey(), kaToggleAway));
  TKeyCombo* Combo = nullptr;
  ASSERT_TRUE(Keys.GetCombo(0, Combo));
  for (const TCase& C : Cases) {
    Errors.clear();
    EXPECT_FALSE(EditCombo(Combo, [&](QWidget* M) {
      Select(M, "lbPriChoise", C.First);
      Select(M, Seconds[C.First], C.Second);
      if (C.Volume)
        Find<QLineEdit>(M, "edVolume")->setText(C.Volume);
      Click(M, "btnOk");
      EXPECT_TRUE(M->isVisible()) << "the dialog stays open";
    }));
    // Errors is cleared before each case, so exactly one text per refusal is expected.
    EXPECT_EQ(Errors, (std::vector<QString>{C.Error})) << C.Error;
    EXPECT_EQ(Combo->Action, kaToggleAway) << "cancelled after the refusal: unchanged";
  }
  // A new combination without a first key is refused before anything else.
  Errors.clear();
  // A null combination opens the dialog for a new one. With nothing assigned, the first-key text
  // is the only error recorded.
  EXPECT_FALSE(EditCombo(nullptr, [](QWidget* M) { Click(M, "btnOk"); }));
  EXPECT_EQ(Errors, (std::vector<QString>{"First key is unassigned. Please assign a key."}));
  // ValidVolumeText trims surrounding spaces and tabs and accepts whole numbers from 0 to 200. An
  // inner space, a sign, letters, an empty or blank text and out-of-range values are refused.
  for (const char* Good : {" 150 ", "0", "200", "\t7"})
    EXPECT_TRUE(ValidVolumeText(Good)) << Good;
  for (const char* Bad : {"201", "-1", "1 5", "abc", "", "  ", "+5"})
    EXPECT_FALSE(ValidVolumeText(Bad)) << Bad;
}

TEST_F(KeyDialogs, NewCombinationKeysArePackedAndTheChooserIsNotReenteredAtOnce) {
  int EarlierHook = 0;
  // An earlier key hook counts presses, to show that the chooser takes key events over while it is
  // up and hands them back afterwards.
  Keys.SetOnKey([&](uint8_t, uint8_t, bool) { ++EarlierHook; });
  const bool Ok = EditCombo(nullptr, [&](QWidget* M) {
    EXPECT_EQ(Find<QLineEdit>(M, "edKey1")->text(), "None");
    EXPECT_EQ(Find<QComboBox>(M, "cbServers")->count(), 2);
    EXPECT_EQ(Find<QComboBox>(M, "cbChannels")->itemText(1), "Team A");
    EXPECT_EQ(Find<QComboBox>(M, "cbPrechoisesPlayers")->itemText(1), "Bob");
    EXPECT_TRUE(Find<QComboBox>(M, "cbChannels")->currentText().isEmpty());
    // A mouse key goes into the third slot, and its name shows as layout-1-0.
    PressForSlot(M, "btnSet3", itMouse, 0);
    EXPECT_EQ(Find<QLineEdit>(M, "edKey3")->text(), "layout-1-0");
    // The press that chose the key may click the next button: ignored.
    WhenShown(
        &ChooseKey, [] { ADD_FAILURE() << "the chooser opened again at once"; }, 2000);
    // A watcher waits up to 2000 ms for the chooser and fails the test if it appears. The Set
    // button clicked right after a choice must not reopen it, so the slot stays None.
    Click(M, "btnSet2");
    EXPECT_EQ(Find<QLineEdit>(M, "edKey2")->text(), "None");
    // First-level row 2, with its default second row, is the away toggle that the stored
    // combination gets.
    Select(M, "lbPriChoise", 2);
    Click(M, "btnOk");
  });
  ASSERT_TRUE(Ok);
  ASSERT_EQ(Keys.ComboCount(), 1);
  TKeyCombo* C = nullptr;
  ASSERT_TRUE(Keys.GetCombo(0, C));
  // Only the third slot had a key, so packing moves it to Key1 and the other slots read None.
  EXPECT_EQ(StateOf(*C), (TComboState{{"layout-1-0", "None", "None"}, kaToggleAway, {}}))
      << "the third slot's key moved to the front";
  EXPECT_EQ(EarlierHook, 0) << "the chooser's own hook took the key";
  // A keyboard press after the dialogs have closed reaches the earlier hook again, raising the
  // count to 1.
  Keys.Keys().Key(itKeyboard, 9, true);
  EXPECT_EQ(EarlierHook, 1) << "the earlier hook is back";

  // Clearing a slot shows "None"; cancelling after edits changes nothing.
  Keys.AddCombo(MakeCombo(Kb(1), Kb(2), NoKey(), kaSwitchToChannel, "Lobby"));
  ASSERT_TRUE(Keys.GetCombo(1, C));
  const TComboState Before = StateOf(*C);
  EXPECT_FALSE(EditCombo(C, [&](QWidget* M) {
    EXPECT_EQ(Find<QComboBox>(M, "cbChannels")->currentText(), "Lobby");
    EXPECT_TRUE(Find<QLineEdit>(M, "edPassword")->text().isEmpty());
    Click(M, "btnClear2");
    EXPECT_EQ(Find<QLineEdit>(M, "edKey2")->text(), "None");
    Find<QLineEdit>(M, "edPassword")->setText("x");
    Click(M, "btnCancel");
  }));
  EXPECT_EQ(StateOf(*C), Before);
  // Confirming without changes stores the parameters as the single name Lobby.
  EXPECT_TRUE(EditCombo(C, [&](QWidget* M) { Click(M, "btnOk"); }));
  EXPECT_EQ(C->Params, (std::vector<std::string>{"Lobby"}))
      << "a name without a line break is kept with an empty password";

  // A preset text that begins with a letter selects "0".
  Keys.AddCombo(MakeCombo(Kb(3), NoKey(), NoKey(), kaWhisperToPreset, "x"));
  ASSERT_TRUE(Keys.GetCombo(2, C));
  EXPECT_TRUE(EditCombo(C, [&](QWidget* M) {
    EXPECT_EQ(Find<QComboBox>(M, "cbPresetWhisper")->currentText(), "0");
    Click(M, "btnOk");
  }));
  // The letter text was replaced by the shown choice 0 on confirm.
  EXPECT_EQ(C->Params, (std::vector<std::string>{"0"}));
}

class KeyBindingsDialog : public KeyDialogs {
protected:
  // One directory per process and test name, so concurrent runs and different tests never share a
  // config file. SetUp empties it and TearDown removes it.
  fs::path Dir =
      fs::temp_directory_path() / ("orla-keydlg-" + std::to_string(getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<TConfigFile> Config;
  std::unique_ptr<TfrmKeybindings> List;
  QString NextFile;

  void SetUp() override {
    KeyDialogs::SetUp();
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Config = std::make_unique<TConfigFile>((Dir / "Orlavonix.Conf").string());
    // Both file choosers return NextFile, so export and import use whichever path the test set
    // last, with no file dialog shown.
    List = std::make_unique<TfrmKeybindings>(Keys, *Make, *Config);
    List->SetOpenChooser([this](const QString&, const QString&) { return NextFile; });
    List->SetSaveChooser([this](const QString&, const QString&) { return NextFile; });
  }
  void TearDown() override { fs::remove_all(Dir); }
  QTableWidget* Grid() { return Find<QTableWidget>(List.get(), "sgActions"); }
  // One key = action string per grid row, or an empty string for a row missing either cell, such
  // as the single row shown when there are no combinations.
  std::vector<std::string> Rows() {
    std::vector<std::string> R;
    for (int I = 0; I < Grid()->rowCount(); ++I) {
      auto* K = Grid()->item(I, 0);
      auto* A = Grid()->item(I, 1);
      R.push_back(K && A ? (K->text() + " = " + A->text()).toStdString() : "");
    }
    return R;
  }
};

TEST_F(KeyBindingsDialog, CreateEditExportImportAndDeleteABinding) {
  TfrmKeybindings* L = List.get();
  // The whole session runs inside the modal list dialog. The combination dialog is nested through
  // its own WhenShown, set before each Click that opens it.
  WhenShown(L, [&, L] {
    EXPECT_EQ(Rows(), (std::vector<std::string>{""})) << "no combinations: one empty row";
    EXPECT_EQ(Grid()->horizontalHeaderItem(0)->text(), "Key Combo");
    Grid()->setCurrentCell(0, 0);
    // Edit and Delete on the placeholder row of an empty list do nothing, leaving no combinations.
    Click(L, "bntEdit");
    Click(L, "btnDelete");
    EXPECT_EQ(Keys.ComboCount(), 0);

    // Add: a new combination through the combination dialog.
    WhenShown(Make.get(), [&] {
      PressForSlot(Make.get(), "btnSet1", itKeyboard, 38);
      Select(Make.get(), "lbPriChoise", 4);
      Find<QLineEdit>(Make.get(), "edVolume")->setText("80");
      Click(Make.get(), "btnOk");
    });
    Click(L, "btnAdd");
    ASSERT_EQ(Keys.ComboCount(), 1);
    // One combination shows as two rows here.
    EXPECT_EQ(Rows().size(), 2u);
    // Keyboard code 38 shows in the key column as layout-0-38.
    EXPECT_NE(Rows()[0].find("layout-0-38"), std::string::npos) << Rows()[0];

    // Edit it into a toggle.
    Grid()->setCurrentCell(0, 1);
    WhenShown(Make.get(), [&] {
      Select(Make.get(), "lbPriChoise", 2);
      Select(Make.get(), "lbToggle", 1);
      Click(Make.get(), "btnOk");
    });
    Click(L, "bntEdit");
    TKeyCombo* C = nullptr;
    ASSERT_TRUE(Keys.GetCombo(0, C));
    EXPECT_EQ(C->Action, kaToggleMuteMicrophone);
    const auto Edited = Rows();

    // Export, delete, import: the same list comes back.
    NextFile = QString::fromStdString((Dir / "mine.kbn").string());
    Click(L, "btnExport");
    EXPECT_TRUE(fs::exists(Dir / "mine.kbn"));
    Grid()->setCurrentCell(0, 0);
    Click(L, "btnDelete");
    EXPECT_EQ(Keys.ComboCount(), 0);
    Click(L, "btnImport");
    EXPECT_EQ(Rows(), Edited);

    // A damaged file shows the error and leaves the bindings as they were.
    const auto Whole = fs::file_size(Dir / "mine.kbn");
    // Cutting three bytes off the exported file makes the import fail. The error reaches the
    // program's error list, and the rows stay as they were.
    fs::resize_file(Dir / "mine.kbn", Whole - 3);
    Click(L, "btnImport");
    EXPECT_EQ(Program.Errors,
              (std::vector<std::string>{"There was an error importing keybindings"}));
    EXPECT_EQ(Rows(), Edited);
    Click(L, "btnClose");
  });
  L->Execute();

  // Closing stored the bindings and wrote the file.
  TConfigFile Stored((Dir / "Orlavonix.Conf").string());
  TTestKeyPress Restarted(nullptr, nullptr);
  Restarted.LoadFromConfig(Stored);
  ASSERT_EQ(Restarted.ComboCount(), 1);
  TKeyCombo* C = nullptr;
  ASSERT_TRUE(Restarted.GetCombo(0, C));
  EXPECT_EQ(C->Action, kaToggleMuteMicrophone);
  EXPECT_TRUE(C->Key1.Is(itKeyboard, 38));
}

} // namespace
