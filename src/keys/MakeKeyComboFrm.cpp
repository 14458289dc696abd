/*
 * Defines one key combination in a modal dialog: up to three keys plus one action with its
 * parameters. The constructor builds three key slots, a first list of five action kinds, one
 * second list per kind, and parameter panels registered in FPanels under their (first row, second
 * row) pair. UpdateTree shows only the second list and the panel that match the current rows.
 * Execute resets every control, fills the name combos and, for an existing combination, loads it
 * through ChoiceOfAction and ShowAction before running the dialog. On Ok, btnOkClick validates;
 * then StoreCombo turns rows back into an action code and parameter text and writes them.
 */
#include "keys/MakeKeyComboFrm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "keys/ChooseKeyForm.h"
#include "keys/WireQt.h"

namespace orlavonix {

namespace {

// The row order here fixes the constants fWhisper to fVolume below and the row order of
// SecondEntries and SecondNames, so all four must change together.
const char* const FirstEntries[] = {"Whisper to", "Switch to", "Toggle", "Bind", "Set Volume"};
// Each first entry's second list; unused places are null.
const char* const SecondEntries[5][5] = {
    {"Player list", "Channel list", "Channel pre-defs", "Chan. Commander", "Preset"},
    {"Channel", "Server", "Next Channel", "Prev. Channel", nullptr},
    {"Away", "Mute microphone", "Mute output", "Block whispers", "Channel Commander"},
    {"Last whisperer to preset", nullptr, nullptr, nullptr, nullptr},
    {"To", "10% up", "10% down", nullptr, nullptr},
};
// Object names of the five second lists, in FirstEntries order.
const char* const SecondNames[] = {"lbWhisper", "lbSwitch", "lbToggle", "lbBind", "lbSetVolume"};
// The commander list's rows and their actions.
const int32_t CommanderActions[] = {10, 13, 12, 14, 11};

// Rows of the first list, as ActionOfChoice, ChoiceOfAction and UpdateTree use them.
constexpr int fWhisper = 0, fSwitch = 1, fToggle = 2, fBind = 3, fVolume = 4;

// The object name lets findChild locate a widget, as Execute does for "btnSet1". Returning the
// widget lets creation, naming and assignment share one expression.
template <typename T> T* Named(T* W, const char* Name, const QString& Accessible) {
  W->setObjectName(QString::fromLatin1(Name));
  W->setAccessibleName(Accessible);
  return W;
}

// A null Source leaves the box empty. Clearing the edit text afterwards means an untouched combo
// shows nothing, so btnOkClick's empty-text checks catch it.
void FillCombo(QComboBox* Box, const std::function<std::vector<std::string>()>& Source) {
  Box->clear();
  if (Source)
    for (const std::string& S : Source())
      Box->addItem(FromWire(S));
  Box->setEditText(QString());
}

// Rows 0 to 9 hold the digits 0 to 9, so a row index equals its text. SelectPreset in ShowAction
// and the left(1) in ParamsOfChoice both rely on this.
QComboBox* PresetBox(QWidget* Parent, const char* Name) {
  auto* Box = Named(new QComboBox(Parent), Name, QStringLiteral("Preset"));
  for (int I = 0; I <= 9; ++I)
    Box->addItem(QString::number(I));
  return Box;
}

} // namespace

// Turns list rows into an action code. It relies on the codes of each group being consecutive in
// row order, and clamps every offset into its group. Example: First 1, Second 2 gives
// kaSwitchToChannel + 2, the "Next Channel" row; Second 9 would clamp to 3.
int32_t ActionOfChoice(const TComboActionChoice& C) {
  switch (C.First) {
  case fWhisper:
    switch (C.Second) {
    case 0:
      return kaWhisperToPlayers;
    case 1:
      return kaWhisperToChannels;
    case 2:
      return kaWhisperParentChannel + std::clamp(C.Detail, 0, 2);
    case 3:
      // Commander rows are not consecutive codes, so they go through CommanderActions: row 0 gives
      // 10, row 1 gives 13.
      return CommanderActions[std::clamp(C.Detail, 0, 4)];
    default:
      return kaWhisperToPreset;
    }
  case fSwitch:
    return kaSwitchToChannel + std::clamp(C.Second, 0, 3);
  case fToggle:
    return kaToggleAway + std::clamp(C.Second, 0, 4);
  case fBind:
    return kaBindLastWhisperer;
  default:
    // Reached for fVolume and also for any First above 4.
    return kaSetVolume + std::clamp(C.Second, 0, 2);
  }
}

// Inverse of ActionOfChoice. Single codes are matched first, then the commander table, then the
// consecutive ranges. A code found in both the table and a range therefore resolves to the
// commander list.
std::optional<TComboActionChoice> ChoiceOfAction(int32_t Action) {
  switch (Action) {
  case kaWhisperToPlayers:
    return TComboActionChoice{fWhisper, 0, 0};
  case kaWhisperToChannels:
    return TComboActionChoice{fWhisper, 1, 0};
  case kaWhisperToPreset:
    return TComboActionChoice{fWhisper, 4, 0};
  case kaBindLastWhisperer:
    return TComboActionChoice{fBind, 0, 0};
  default:
    break;
  }
  for (int I = 0; I < 5; ++I)
    if (CommanderActions[I] == Action)
      return TComboActionChoice{fWhisper, 3, I};
  if (Action >= kaWhisperParentChannel && Action <= kaWhisperChannelFamily)
    return TComboActionChoice{fWhisper, 2, Action - kaWhisperParentChannel};
  if (Action >= kaSwitchToChannel && Action <= kaPrevChannel)
    return TComboActionChoice{fSwitch, Action - kaSwitchToChannel, 0};
  if (Action >= kaToggleAway && Action <= kaToggleChannelCommander)
    return TComboActionChoice{fToggle, Action - kaToggleAway, 0};
  if (Action >= kaSetVolume && Action <= kaVolumeDown)
    return TComboActionChoice{fVolume, Action - kaSetVolume, 0};
  // For an unknown code ShowAction leaves the rows as Execute reset them.
  return std::nullopt;
}

// Accepts one to three digits after trimming, with a value of at most 200. "007" passes as 7,
// while "250", "-5" and "1000" fail. The three-digit cap keeps V from growing large.
bool ValidVolumeText(std::string_view Text) {
  const std::string T = TrimBlanks(Text);
  if (T.empty() || T.size() > 3)
    return false;
  int V = 0;
  for (char C : T) {
    if (C < '0' || C > '9')
      return false;
    V = V * 10 + (C - '0');
  }
  return V <= 200;
}

TfrmMakeKeyCombo::TfrmMakeKeyCombo(TClientKeyPressBase& KeyPress, TfrmChooseKey& ChooseKey,
                                   TKeyComboNameLists Names, TDialogPlacer Place, QWidget* Parent)
    : QDialog(Parent), FKeyPress(KeyPress), FChooseKey(ChooseKey), FNames(std::move(Names)),
      FPlace(std::move(Place)) {
  setObjectName(QStringLiteral("frmMakeKeyCombo"));
  setWindowTitle(QStringLiteral("Define keybinding"));
  setModal(true);
  // Shows errors in a critical message box; SetErrorBox can replace this.
  FErrorBox = [this](const QString& Text) {
    QMessageBox::critical(this, QStringLiteral("Error"), Text, QMessageBox::Ok);
  };
  auto* Main = new QVBoxLayout(this);

  // Key slots.
  auto* Keys = Named(new QGroupBox(QStringLiteral("Key Combination"), this), "gbKeyCombination",
                     QStringLiteral("Key Combination"));
  auto* K = new QGridLayout(Keys);
  // Pointers to the member pointers let the loop assign FedKey1 to FedKey3.
  QLineEdit** Edits[3] = {&FedKey1, &FedKey2, &FedKey3};
  for (int I = 0; I < 3; ++I) {
    const QString N = QString::number(I + 1);
    *Edits[I] = Named(new QLineEdit(Keys), ("edKey" + std::to_string(I + 1)).c_str(),
                      QStringLiteral("Key ") + N);
    (*Edits[I])->setReadOnly(true);
    // Key edits sit in columns 0, 2 and 4, with the "&" labels in columns 1 and 3 between them.
    K->addWidget(*Edits[I], 0, I * 2);
    if (I < 2) {
      auto* And = new QLabel(QStringLiteral("&"), Keys);
      And->setTextFormat(Qt::PlainText);
      QFont F = And->font();
      F.setBold(true);
      And->setFont(F);
      K->addWidget(And, 0, I * 2 + 1);
    }
    auto* Set = Named(new QPushButton(QStringLiteral("Set"), Keys),
                      ("btnSet" + std::to_string(I + 1)).c_str(), QStringLiteral("Set key ") + N);
    // Alt+1 to Alt+3 open the chooser for slots 1 to 3.
    Set->setShortcut(QKeySequence(QStringLiteral("Alt+") + N));
    // Without this a focused Set button would become the default and Enter would reopen the
    // chooser instead of pressing Ok.
    Set->setAutoDefault(false);
    K->addWidget(Set, 1, I * 2);
    connect(Set, &QPushButton::clicked, this, [this, I] { SetKeySlot(I); });
    // Slot 1 gets no Clear button; only slots 2 and 3 can be cleared.
    if (I > 0) {
      auto* Clear =
          Named(new QPushButton(QStringLiteral("Clear"), Keys),
                ("btnClear" + std::to_string(I + 1)).c_str(), QStringLiteral("Clear key ") + N);
      Clear->setAutoDefault(false);
      K->addWidget(Clear, 2, I * 2);
      connect(Clear, &QPushButton::clicked, this, [this, I] { ClearKeySlot(I); });
    }
  }
  Main->addWidget(Keys);

  // Action lists.
  auto* Action =
      Named(new QGroupBox(QStringLiteral("Action"), this), "gbAction", QStringLiteral("Action"));
  auto* A = new QHBoxLayout(Action);
  // Choice lists are as wide and high as their entries, not the default list size.
  auto Fitted = [](QListWidget* L) {
    L->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    return L;
  };
  FlbPriChoise =
      Fitted(Named(new QListWidget(Action), "lbPriChoise", QStringLiteral("Action kind")));
  for (const char* E : FirstEntries)
    FlbPriChoise->addItem(QString::fromLatin1(E));
  A->addWidget(FlbPriChoise);
  QListWidget** Seconds[5] = {&FlbWhisper, &FlbSwitch, &FlbToggle, &FlbBind, &FlbSetVolume};
  for (int I = 0; I < 5; ++I) {
    *Seconds[I] = Fitted(
        Named(new QListWidget(Action), SecondNames[I], QString::fromLatin1(FirstEntries[I])));
    // Null places are skipped, so the second lists get 5, 4, 5, 1 and 3 rows.
    for (const char* E : SecondEntries[I])
      if (E)
        (*Seconds[I])->addItem(QString::fromLatin1(E));
    A->addWidget(*Seconds[I]);
    // Any row change in a second list re-selects the visible panel.
    connect(*Seconds[I], &QListWidget::currentRowChanged, this, [this] { UpdateTree(); });
  }
  connect(FlbPriChoise, &QListWidget::currentRowChanged, this, [this] { UpdateTree(); });

  auto* Params = new QVBoxLayout;
  A->addLayout(Params);
  // Each panel is registered under its (first, second) pair; UpdateTree matches the current rows
  // against these pairs.
  auto MakePanel = [&](int First, int Second, const char* Name) {
    auto* P = new QWidget(Action);
    P->setObjectName(QString::fromLatin1(Name));
    Params->addWidget(P);
    FPanels.push_back({First, Second, P});
    return P;
  };
  // Builds one whisper-target panel and stores its list and combo through the two reference
  // parameters.
  auto TargetPanel = [&](int Second, const char* PanelName, const char* ListName,
                         const char* Caption, const char* ComboName, const char* AddName,
                         const char* AddText, const char* DeleteName, const char* DeleteText,
                         QListWidget*& List, QComboBox*& Combo) {
    QWidget* P = MakePanel(fWhisper, Second, PanelName);
    auto* G = new QGridLayout(P);
    G->setContentsMargins(0, 0, 0, 0);
    List = Named(new QListWidget(P), ListName, QStringLiteral("Whisper targets"));
    auto* Label = new QLabel(QString::fromLatin1(Caption), P);
    Combo =
        Named(new QComboBox(P), ComboName, QString::fromLatin1(Caption).remove(':').remove('&'));
    Combo->setEditable(true);
    // Typed names are not added to the combo's own list; AddTarget copies them into the target
    // list instead.
    Combo->setInsertPolicy(QComboBox::NoInsert);
    Label->setBuddy(Combo);
    // The two target panels never show together, yet each key stays unique in the dialog.
    auto* Add = Named(new QPushButton(tr(AddText), P), AddName, QStringLiteral("Add"));
    auto* Del = Named(new QPushButton(tr(DeleteText), P), DeleteName, QStringLiteral("Delete"));
    Add->setAutoDefault(false);
    Del->setAutoDefault(false);
    G->addWidget(List, 0, 0, 1, 2);
    G->addWidget(Label, 1, 0, 1, 2);
    G->addWidget(Combo, 2, 0, 1, 2);
    G->addWidget(Add, 3, 0);
    G->addWidget(Del, 3, 1);
    // The pointers are captured by value because the lambda outlives this call to TargetPanel.
    connect(Add, &QPushButton::clicked, this, [this, C = Combo, T = List] { AddTarget(C, T); });
    // Deleting the current item removes it from the list; with no current item this deletes a null
    // pointer and does nothing.
    connect(Del, &QPushButton::clicked, this, [T = List] { delete T->currentItem(); });
  };
  TargetPanel(0, "pnlPlayers", "lbTargetsPlayers", "&Player to add:", "cbPrechoisesPlayers",
              "btnAddPlayers", QT_TR_NOOP("&Add"), "btnDeletePlayer", QT_TR_NOOP("De&lete"),
              FlbTargetsPlayers, FcbPrechoisesPlayers);
  TargetPanel(1, "pnlChannels", "lbTargetsChannels", "C&han. to add:", "cbPrechoisesChannels",
              "btnAddChannel", QT_TR_NOOP("A&dd"), "btnDeleteChannel", QT_TR_NOOP("Dele&te"),
              FlbTargetsChannels, FcbPrechoisesChannels);
  {
    QWidget* P = MakePanel(fWhisper, 2, "pnlChannelPredefs");
    auto* L = new QVBoxLayout(P);
    L->setContentsMargins(0, 0, 0, 0);
    FlbtChannels =
        Fitted(Named(new QListWidget(P), "lbtChannels", QStringLiteral("Channel pre-defs")));
    // Three rows, matching the clamp to 0..2 in ActionOfChoice.
    for (const char* E : {"Parent Channel", "Sub Channel", "Channel family"})
      FlbtChannels->addItem(QString::fromLatin1(E));
    L->addWidget(FlbtChannels);
  }
  {
    QWidget* P = MakePanel(fWhisper, 3, "pnlCommanders");
    auto* L = new QVBoxLayout(P);
    L->setContentsMargins(0, 0, 0, 0);
    FlbtChanCommanders = Fitted(
        Named(new QListWidget(P), "lbtChanCommanders", QStringLiteral("Channel commanders")));
    // Five rows, matching the five entries of CommanderActions.
    for (const char* E :
         {"All", "In sub channel", "In parent channel", "In own channel", "In channel family"})
      FlbtChanCommanders->addItem(QString::fromLatin1(E));
    L->addWidget(FlbtChanCommanders);
  }
  {
    QWidget* P = MakePanel(fWhisper, 4, "pnlPresetWhisper");
    auto* L = new QVBoxLayout(P);
    L->setContentsMargins(0, 0, 0, 0);
    FcbPresetWhisper = PresetBox(P, "cbPresetWhisper");
    L->addWidget(FcbPresetWhisper);
  }
  {
    QWidget* P = MakePanel(fSwitch, 0, "pnlSwitchChannel");
    auto* G = new QGridLayout(P);
    G->setContentsMargins(0, 0, 0, 0);
    auto* ChannelLabel = new QLabel(QStringLiteral("Cha&nnel:"), P);
    FcbChannels = Named(new QComboBox(P), "cbChannels", QStringLiteral("Channel"));
    FcbChannels->setEditable(true);
    FcbChannels->setInsertPolicy(QComboBox::NoInsert);
    ChannelLabel->setBuddy(FcbChannels);
    auto* PassLabel = new QLabel(QStringLiteral("Pass&word: "), P);
    FedPassword = Named(new QLineEdit(P), "edPassword", QStringLiteral("Password"));
    FedPassword->setEchoMode(QLineEdit::Password);
    // The password travels as the second parameter line (see ParamsOfChoice).
    FedPassword->setMaxLength(30);
    PassLabel->setBuddy(FedPassword);
    G->addWidget(ChannelLabel, 0, 0);
    G->addWidget(FcbChannels, 0, 1);
    G->addWidget(PassLabel, 1, 0);
    G->addWidget(FedPassword, 1, 1);
  }
  {
    QWidget* P = MakePanel(fSwitch, 1, "pnlSwitchServer");
    auto* L = new QHBoxLayout(P);
    L->setContentsMargins(0, 0, 0, 0);
    auto* Label = new QLabel(QStringLiteral("Se&rver:"), P);
    FcbServers = Named(new QComboBox(P), "cbServers", QStringLiteral("Server"));
    FcbServers->setEditable(true);
    FcbServers->setInsertPolicy(QComboBox::NoInsert);
    Label->setBuddy(FcbServers);
    L->addWidget(Label);
    L->addWidget(FcbServers);
  }
  {
    QWidget* P = MakePanel(fBind, 0, "pnlPresetBind");
    auto* L = new QVBoxLayout(P);
    L->setContentsMargins(0, 0, 0, 0);
    FcbPresetBind = PresetBox(P, "cbPresetBind");
    L->addWidget(FcbPresetBind);
  }
  {
    QWidget* P = MakePanel(fVolume, 0, "pnlVolume");
    auto* L = new QHBoxLayout(P);
    L->setContentsMargins(0, 0, 0, 0);
    auto* Label = new QLabel(QStringLiteral("&Volume:"), P);
    FedVolume = Named(new QLineEdit(P), "edVolume", QStringLiteral("Volume in percent"));
    // Three characters, matching the three-digit limit in ValidVolumeText.
    FedVolume->setMaxLength(3);
    Label->setBuddy(FedVolume);
    L->addWidget(Label);
    L->addWidget(FedVolume);
    L->addWidget(new QLabel(QStringLiteral("%"), P));
  }
  // The stretch keeps the one visible panel at the top of the column.
  Params->addStretch();
  Main->addWidget(Action);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  auto* Ok = Named(new QPushButton(QStringLiteral("&Ok"), this), "btnOk", QStringLiteral("Ok"));
  auto* Cancel = Named(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel",
                       QStringLiteral("Cancel"));
  // Enter confirms through btnOkClick, since no other button is auto-default.
  Ok->setDefault(true);
  Buttons->addWidget(Ok);
  Buttons->addWidget(Cancel);
  Main->addLayout(Buttons);
  connect(Ok, &QPushButton::clicked, this, [this] { btnOkClick(); });
  // A rejected dialog makes Execute return false without storing anything.
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);

  FlbPriChoise->setCurrentRow(0);
  for (QListWidget** S : Seconds)
    (*S)->setCurrentRow(0);
  // With the initial rows this shows the whisper list and the players panel.
  UpdateTree();
}

// Out-of-range rows are clamped, so -1 maps to the whisper list.
QListWidget* TfrmMakeKeyCombo::SecondList(int First) const {
  QListWidget* const Lists[5] = {FlbWhisper, FlbSwitch, FlbToggle, FlbBind, FlbSetVolume};
  return Lists[std::clamp(First, 0, 4)];
}

// An unselected list reports row -1, which is read as 0. Detail is filled only for the pre-defs
// and commander rows and stays 0 otherwise.
TComboActionChoice TfrmMakeKeyCombo::CurrentChoice() const {
  TComboActionChoice C;
  C.First = std::max(0, FlbPriChoise->currentRow());
  C.Second = std::max(0, SecondList(C.First)->currentRow());
  if (C.First == fWhisper && C.Second == 2)
    C.Detail = std::max(0, FlbtChannels->currentRow());
  if (C.First == fWhisper && C.Second == 3)
    C.Detail = std::max(0, FlbtChanCommanders->currentRow());
  return C;
}

// Lists connected in the constructor loop can signal before the later lists exist; the
// FlbSetVolume test waits for the fifth, last-created list. Toggle rows and the two relative
// volume rows have no panel, so for them no panel shows.
void TfrmMakeKeyCombo::UpdateTree() {
  if (!FlbSetVolume)
    return; // still being built
  const int P = std::max(0, FlbPriChoise->currentRow());
  for (int I = 0; I < 5; ++I)
    SecondList(I)->setVisible(I == P);
  const int S = std::max(0, SecondList(P)->currentRow());
  for (const TPanel& Panel : FPanels)
    Panel.Widget->setVisible(Panel.First == P && Panel.Second == S);
}

void TfrmMakeKeyCombo::ShowKeys() {
  FedKey1->setText(FromWire(FKey1.Name()));
  FedKey2->setText(FromWire(FKey2.Name()));
  FedKey3->setText(FromWire(FKey3.Name()));
}

// Selects the rows for FAction, then fills the matching controls from FParamsText. Target lines
// are appended, so the lists must already be empty, as Execute ensures.
void TfrmMakeKeyCombo::ShowAction() {
  const std::optional<TComboActionChoice> C = ChoiceOfAction(FAction);
  if (!C)
    return;
  FlbPriChoise->setCurrentRow(C->First);
  SecondList(C->First)->setCurrentRow(C->Second);
  const std::vector<std::string> Lines = SplitParamLines(FParamsText);
  auto SelectPreset = [&](QComboBox* Box) {
    int Row = 0;
    // The preset is the first character of the parameter text when it is a digit; otherwise row 0
    // is used. "7" selects row 7.
    if (!FParamsText.empty() && FParamsText[0] >= '0' && FParamsText[0] <= '9')
      Row = FParamsText[0] - '0';
    Box->setCurrentIndex(Row);
  };
  switch (FAction) {
  case kaWhisperToPlayers:
  case kaWhisperToChannels: {
    QListWidget* List = FAction == kaWhisperToPlayers ? FlbTargetsPlayers : FlbTargetsChannels;
    for (const std::string& L : Lines)
      List->addItem(FromWire(L));
    break;
  }
  case kaWhisperToPreset:
    SelectPreset(FcbPresetWhisper);
    break;
  case kaBindLastWhisperer:
    SelectPreset(FcbPresetBind);
    break;
  case kaSwitchToChannel:
    FcbChannels->setEditText(Lines.empty() ? QString() : FromWire(Lines[0]));
    FedPassword->setText(Lines.size() > 1 ? FromWire(Lines[1]) : QString());
    break;
  case kaSwitchToServer:
    FcbServers->setEditText(Lines.empty() ? QString() : FromWire(Lines[0]));
    break;
  case kaSetVolume:
    FedVolume->setText(FromWire(TrimBlanks(FParamsText)));
    break;
  // Pre-def and commander actions carry no parameters; only their detail row is restored.
  default:
    if (C->First == fWhisper && C->Second == 2)
      FlbtChannels->setCurrentRow(C->Detail);
    if (C->First == fWhisper && C->Second == 3)
      FlbtChanCommanders->setCurrentRow(C->Detail);
    break;
  }
}

void TfrmMakeKeyCombo::SetKeySlot(int Slot) {
  const auto Now = std::chrono::steady_clock::now();
  // The press that chose the previous key may also have clicked this button.
  if (FLastKeyTime && Now - *FLastKeyTime < std::chrono::milliseconds(500))
    return;
  // The chosen type and code are read back from the chooser after this call returns.
  FChooseKey.Execute();
  const uint8_t Type = FChooseKey.ChosenType();
  const uint8_t Code = FChooseKey.ChosenCode();
  TKeySpec* Slots[3] = {&FKey1, &FKey2, &FKey3};
  *Slots[Slot] = TKeySpec::Make(Type, Code, FKeyPress.KeyName(Type, Code).substr(0, KeyNameMax));
  ShowKeys();
  // The time is taken after the chooser returns, so the 500 ms window starts when the key was
  // chosen.
  FLastKeyTime = std::chrono::steady_clock::now();
}

void TfrmMakeKeyCombo::ClearKeySlot(int Slot) {
  TKeySpec* Slots[3] = {&FKey1, &FKey2, &FKey3};
  *Slots[Slot] = TKeySpec::Make(itNone, 0, FKeyPress.KeyName(itNone, 0));
  ShowKeys();
}

// Ignores empty text and any name SameName matches against an entry already listed, comparing
// their wire forms.
void TfrmMakeKeyCombo::AddTarget(QComboBox* From, QListWidget* To) {
  const QString Text = From->currentText();
  if (Text.isEmpty())
    return;
  const std::string Name = ToWire(Text);
  for (int I = 0; I < To->count(); ++I)
    if (SameName(ToWire(To->item(I)->text()), Name))
      return;
  To->addItem(Text);
}

// Checks run in order, and only the first failure is reported; the dialog then stays open.
void TfrmMakeKeyCombo::btnOkClick() {
  const TComboActionChoice C = CurrentChoice();
  const int32_t Action = ActionOfChoice(C);
  const char* Error = nullptr;
  // Keys are packed to the front when stored, so the first key is missing only when
  // no slot holds one.
  if (!FKey1.Assigned() && !FKey2.Assigned() && !FKey3.Assigned())
    Error = "First key is unassigned. Please assign a key.";
  else if (Action == kaWhisperToPlayers && FlbTargetsPlayers->count() == 0)
    Error = "No players to whisper to specified";
  else if (Action == kaWhisperToChannels && FlbTargetsChannels->count() == 0)
    Error = "No channels to whisper to specified";
  else if (Action == kaSwitchToChannel && FcbChannels->currentText().isEmpty())
    Error = "No channel to switch to specified";
  else if (Action == kaSwitchToServer && FcbServers->currentText().isEmpty())
    Error = "No server to switch to specified";
  else if (Action == kaSetVolume && !ValidVolumeText(ToWire(FedVolume->text())))
    Error = "Please enter a volume between 0 and 200%";
  // No error means accept(), after which Execute stores the combination.
  if (Error) {
    FErrorBox(QString::fromLatin1(Error));
    return;
  }
  accept();
}

// Players and channels join one line per entry. Presets give their single digit, e.g. "3". The
// channel switch gives the channel, "\r\n" and the password, even when the password is empty.
// Volume gives the trimmed text; every other action gives an empty string.
std::string TfrmMakeKeyCombo::ParamsOfChoice(const TComboActionChoice& C) const {
  auto Items = [](QListWidget* List) {
    std::vector<std::string> Lines;
    Lines.reserve(static_cast<size_t>(List->count()));
    for (int I = 0; I < List->count(); ++I)
      Lines.push_back(ToWire(List->item(I)->text()));
    return JoinParamLines(Lines);
  };
  switch (ActionOfChoice(C)) {
  case kaWhisperToPlayers:
    return Items(FlbTargetsPlayers);
  case kaWhisperToChannels:
    return Items(FlbTargetsChannels);
  case kaWhisperToPreset:
    return ToWire(FcbPresetWhisper->currentText().left(1));
  case kaBindLastWhisperer:
    return ToWire(FcbPresetBind->currentText().left(1));
  case kaSwitchToChannel:
    return ToWire(FcbChannels->currentText()) + "\r\n" + ToWire(FedPassword->text());
  case kaSwitchToServer:
    return ToWire(FcbServers->currentText());
  case kaSetVolume:
    return TrimBlanks(ToWire(FedVolume->text()));
  default:
    return std::string();
  }
}

// Also updates FAction and FParamsText. A null Combo creates a new combination and hands its
// ownership to FKeyPress.
void TfrmMakeKeyCombo::StoreCombo(TKeyCombo* Combo) {
  const TComboActionChoice C = CurrentChoice();
  FAction = ActionOfChoice(C);
  FParamsText = ParamsOfChoice(C);
  if (!Combo) {
    auto New = std::make_unique<TKeyCombo>();
    New->SetData(FKey1, FKey2, FKey3, FAction, FParamsText);
    FKeyPress.AddCombo(std::move(New));
  } else {
    Combo->SetData(FKey1, FKey2, FKey3, FAction, FParamsText);
  }
}

// The dialog is reused, so every control is reset before a combination is loaded.
bool TfrmMakeKeyCombo::Execute(TKeyCombo* Combo) {
  FlbPriChoise->setCurrentRow(0);
  for (int I = 0; I < 5; ++I)
    SecondList(I)->setCurrentRow(0);
  FcbPresetWhisper->setCurrentIndex(0);
  FcbPresetBind->setCurrentIndex(0);
  FillCombo(FcbChannels, FNames.ChannelNames);
  FillCombo(FcbPrechoisesChannels, FNames.ChannelNames);
  FillCombo(FcbPrechoisesPlayers, FNames.PlayerNicks);
  FillCombo(FcbServers, FNames.BookmarkLabels);
  FedPassword->clear();
  FedVolume->clear();
  FlbTargetsPlayers->clear();
  FlbTargetsChannels->clear();
  FlbtChanCommanders->setCurrentRow(0);
  FlbtChannels->setCurrentRow(0);
  if (!Combo) {
    const TKeySpec None = TKeySpec::Make(itNone, 0, "None");
    FKey1 = FKey2 = FKey3 = None;
    FParamsText.clear();
  } else {
    // The stored keys, action and parameters overwrite the fields, and ShowAction then reflects
    // them in the controls.
    Combo->GetData(FKey1, FKey2, FKey3, FAction, FParamsText);
    ShowAction();
  }
  ShowKeys();
  // Runs after ShowAction so the panel matches the restored rows.
  UpdateTree();
  if (FPlace)
    FPlace(this);
  // Without this the default button takes the focus: the work starts at the first key.
  if (auto* First = findChild<QPushButton*>(QStringLiteral("btnSet1")))
    First->setFocus(Qt::OtherFocusReason);
  // StoreCombo runs only when the dialog was accepted.
  if (exec() != QDialog::Accepted)
    return false;
  StoreCombo(Combo);
  return true;
}

} // namespace orlavonix
