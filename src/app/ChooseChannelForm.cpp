/*
 * Lets a player be moved through a modal list instead of dragging. TMoveToChannel owns the "Move
 * to Channel..." action and enables it only while a player is selected and the tree offers at
 * least one move target. Run checks that again, opens TfrmChooseChannel with the tree's move
 * targets, and passes the chosen channel id to the tree's DropPlayer. The dialog keeps each
 * channel's id in its list item; Prepare must fill the list before Execute shows it, and Selected
 * reads the choice back.
 */
#include "app/ChooseChannelForm.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/DialogPlacement.h"
#include "app/RichTextView.h"
#include "app/TreeIcons.h"
#include "keys/WireQt.h"

namespace orlavonix {

TfrmChooseChannel::TfrmChooseChannel(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("frmChooseChannel"));
  setWindowTitle(QStringLiteral("Move to Channel"));
  setModal(true);
  FlbPrompt = new QLabel(QStringLiteral("&Channel:"));
  FlbPrompt->setObjectName(QStringLiteral("lbPrompt"));
  FlbChannels = new QListWidget;
  FlbChannels->setObjectName(QStringLiteral("lbChannels"));
  FlbChannels->setAccessibleName(QStringLiteral("Channel"));
  FlbChannels->setSelectionMode(QAbstractItemView::SingleSelection);
  FlbPrompt->setBuddy(FlbChannels);
  FbtnOk = new QPushButton(QStringLiteral("&Move"));
  FbtnOk->setObjectName(QStringLiteral("btnOk"));
  FbtnOk->setDefault(true);
  FbtnCancel = new QPushButton(QStringLiteral("Cancel"));
  FbtnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(FbtnOk);
  Buttons->addWidget(FbtnCancel);
  auto* Top = new QVBoxLayout(this);
  Top->addWidget(FlbPrompt);
  Top->addWidget(FlbChannels);
  Top->addLayout(Buttons);
  resize(300, 320);
  // OK accepts only while a row is really selected; otherwise the dialog stays open.
  connect(FbtnOk, &QPushButton::clicked, this, [this] {
    if (Selected())
      accept();
  });
  connect(FbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Activating an item (double-click or Enter on it) accepts it just like OK.
  connect(FlbChannels, &QListWidget::itemActivated, this, [this] {
    if (Selected())
      accept();
  });
  // A current row of -1, as after clearing an empty list, disables OK.
  connect(FlbChannels, &QListWidget::currentRowChanged, this,
          [this](int Row) { FbtnOk->setEnabled(Row >= 0); });
}

void TfrmChooseChannel::Prepare(const std::string& Nick,
                                const std::vector<TChannelTree::TMoveTarget>& Targets) {
  const QString Who = FromWire(Nick);
  // A nickname's "&" is a letter here, not an access key.
  FlbPrompt->setText(
      QStringLiteral("Move %1 to &channel:").arg(QString(Who).replace(QLatin1Char('&'), "&&")));
  FlbChannels->setAccessibleDescription(QStringLiteral("Where to move %1").arg(Who));
  // The list is rebuilt on every call, so a dialog that is reused shows no channels from the
  // previous run.
  FlbChannels->clear();
  for (const auto& T : Targets) {
    auto* Item = new QListWidgetItem(FromWire(T.Path), FlbChannels);
    // The channel id rides in the item's user data; Selected reads it back with toUInt.
    Item->setData(Qt::UserRole, T.ChannelId);
  }
  // The first target starts out chosen, so Enter right away moves to it; with no targets, nothing
  // is current and OK stays off.
  FlbChannels->setCurrentRow(Targets.empty() ? -1 : 0);
  FbtnOk->setEnabled(!Targets.empty());
  FlbChannels->setFocus();
}

std::optional<uint32_t> TfrmChooseChannel::Selected() const {
  const QListWidgetItem* Item = FlbChannels->currentItem();
  // A current item that is not selected counts as no choice.
  if (!Item || !Item->isSelected())
    return std::nullopt;
  return Item->data(Qt::UserRole).toUInt();
}

std::optional<uint32_t>
TfrmChooseChannel::Execute(const std::string& Nick,
                           const std::vector<TChannelTree::TMoveTarget>& Targets) {
  Prepare(Nick, Targets);
  CenterOverMainForm(this);
  // Cancel, Escape or closing the window gives no channel.
  if (exec() != QDialog::Accepted)
    return std::nullopt;
  return Selected();
}

TMoveToChannel::TMoveToChannel(TChannelTree& Tree, QWidget* Window)
    : QObject(Window), FTree(Tree),
      FAction(new QAction(QStringLiteral("M&ove to Channel..."), this)),
      FChooser(new TfrmChooseChannel(Window)) {
  FAction->setObjectName(QStringLiteral("acMoveToChannel"));
  FAction->setIcon(ActionIcon(FAction->objectName()));
  FAction->setEnabled(false);
  connect(FAction, &QAction::triggered, this, [this] { Run(); });
  // Re-evaluated on every selection change, so menus and shortcuts follow the tree.
  connect(&FTree, &TChannelTree::selectionChanged, this, [this] { UpdateEnabled(); });
}

void TMoveToChannel::AddTo(QMenu* Menu, QAction* After) {
  const QList<QAction*> Entries = Menu->actions();
  const auto At = Entries.indexOf(After);
  // Inserts before the entry that follows After. A null anchor appends, which happens when After
  // is missing or is already the last entry.
  Menu->insertAction(At >= 0 && At + 1 < Entries.size() ? Entries[At + 1] : nullptr, FAction);
}

void TMoveToChannel::UpdateEnabled() {
  // A drag starts on any player node; the drop then needs a channel that would take it.
  const bool Player = FTree.SelectedKind() == TNodeKind::Player;
  // The && evaluates the move targets only for a player node, so a channel's id is never read as a
  // player.
  FAction->setEnabled(Player &&
                      !FTree.MoveTargets(static_cast<uint32_t>(FTree.SelectedId())).empty());
}

void TMoveToChannel::Run() {
  // The tree can change between enabling and triggering, so the rule is checked again before the
  // dialog opens.
  UpdateEnabled();
  if (!FAction->isEnabled())
    return;
  const auto Player = static_cast<uint32_t>(FTree.SelectedId());
  // Nick and targets are fetched fresh for this run; the dialog blocks until a choice or a cancel.
  const auto Chosen = FChooser->Execute(FTree.PlayerNick(Player), FTree.MoveTargets(Player));
  // The tree may have changed while the dialog was open; the drop rule checks again.
  if (Chosen)
    FTree.DropPlayer(Player, *Chosen);
}

} // namespace orlavonix
