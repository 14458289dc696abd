#pragma once

// Moving a player without a mouse: "Move to Channel..." opens TfrmChooseChannel, which lists
// only the channels a drop of that player would take, and the choice travels the drop's road.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "app/ChannelTree.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;

namespace orlavonix {

class TfrmChooseChannel : public QDialog {
  Q_OBJECT
public:
  explicit TfrmChooseChannel(QWidget* Parent = nullptr);

  // Fills the list for Nick, the first channel selected.
  void Prepare(const std::string& Nick, const std::vector<TChannelTree::TMoveTarget>& Targets);
  // Shows the dialog modally; the chosen channel, or nothing when cancelled.
  std::optional<uint32_t> Execute(const std::string& Nick,
                                  const std::vector<TChannelTree::TMoveTarget>& Targets);
  // The selected channel of the list, if any.
  std::optional<uint32_t> Selected() const;

private:
  QLabel* FlbPrompt;
  QListWidget* FlbChannels;
  QPushButton* FbtnOk;
  QPushButton* FbtnCancel;
};

// The action `acMoveToChannel`: enabled while the selected node is a player that a drop could
// move somewhere; it asks for the channel and hands it to the tree's drop rule.
class TMoveToChannel : public QObject {
  Q_OBJECT
public:
  TMoveToChannel(TChannelTree& Tree, QWidget* Window);

  QAction* Action() const { return FAction; }
  // Puts the entry into Menu right after After (at the end when After is not there).
  void AddTo(QMenu* Menu, QAction* After);
  void UpdateEnabled();
  // The chooser; a test drives it.
  TfrmChooseChannel& Chooser() { return *FChooser; }
  void Run();

private:
  TChannelTree& FTree;
  QAction* FAction;
  TfrmChooseChannel* FChooser;
};

} // namespace orlavonix
