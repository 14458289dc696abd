#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "keys/ClientKeyPressBase.h"
#include "keys/KeysUi.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace orlavonix {

class TfrmChooseKey;

// Where the names offered in the combination dialog come from: the channel names in
// the main window's tree order (empty unless logged in), the nicknames the client
// knows, and the server bookmark labels in their tree order.
struct TKeyComboNameLists {
  std::function<std::vector<std::string>()> ChannelNames;
  std::function<std::vector<std::string>()> PlayerNicks;
  std::function<std::vector<std::string>()> BookmarkLabels;
};

// The action a selection of the two lists and the parameter controls stands for.
struct TComboActionChoice {
  int First = 0;  // row of the first list
  int Second = 0; // row of that entry's second list
  int Detail = 0; // row of the pre-defs or commander list
};
int32_t ActionOfChoice(const TComboActionChoice& Choice);
// The lists' rows for an action; nothing for an unknown action.
std::optional<TComboActionChoice> ChoiceOfAction(int32_t Action);
// A volume text for "Set Volume" / "To": blanks around a whole number 0..200.
bool ValidVolumeText(std::string_view Text);

// Defines one key combination: up to three keys and one action with its parameters.
class TfrmMakeKeyCombo : public QDialog {
  Q_OBJECT
public:
  TfrmMakeKeyCombo(TClientKeyPressBase& KeyPress, TfrmChooseKey& ChooseKey,
                   TKeyComboNameLists Names, TDialogPlacer Place = nullptr,
                   QWidget* Parent = nullptr);

  // Combo null defines a new combination (added to the key press object when confirmed);
  // otherwise the given one is changed in place when confirmed.
  bool Execute(TKeyCombo* Combo);

  using TErrorBox = std::function<void(const QString& Text)>;
  void SetErrorBox(TErrorBox Box) { FErrorBox = std::move(Box); }

private:
  void ShowKeys();
  void ShowAction();
  void UpdateTree();
  void StoreCombo(TKeyCombo* Combo);
  void SetKeySlot(int Slot);
  void ClearKeySlot(int Slot);
  void AddTarget(QComboBox* From, QListWidget* To);
  void btnOkClick();
  QListWidget* SecondList(int First) const;
  TComboActionChoice CurrentChoice() const;
  std::string ParamsOfChoice(const TComboActionChoice& Choice) const;

  TClientKeyPressBase& FKeyPress;
  TfrmChooseKey& FChooseKey;
  TKeyComboNameLists FNames;
  TDialogPlacer FPlace;
  TErrorBox FErrorBox;

  TKeySpec FKey1 = TKeySpec::None();
  TKeySpec FKey2 = TKeySpec::None();
  TKeySpec FKey3 = TKeySpec::None();
  int32_t FAction = 0;
  std::string FParamsText;
  std::optional<std::chrono::steady_clock::time_point> FLastKeyTime;

  QLineEdit* FedKey1 = nullptr;
  QLineEdit* FedKey2 = nullptr;
  QLineEdit* FedKey3 = nullptr;
  QListWidget* FlbPriChoise = nullptr;
  QListWidget* FlbWhisper = nullptr;
  QListWidget* FlbSwitch = nullptr;
  QListWidget* FlbToggle = nullptr;
  QListWidget* FlbBind = nullptr;
  QListWidget* FlbSetVolume = nullptr;
  QListWidget* FlbTargetsPlayers = nullptr;
  QComboBox* FcbPrechoisesPlayers = nullptr;
  QListWidget* FlbTargetsChannels = nullptr;
  QComboBox* FcbPrechoisesChannels = nullptr;
  QListWidget* FlbtChannels = nullptr;
  QListWidget* FlbtChanCommanders = nullptr;
  QComboBox* FcbPresetWhisper = nullptr;
  QComboBox* FcbChannels = nullptr;
  QLineEdit* FedPassword = nullptr;
  QComboBox* FcbServers = nullptr;
  QComboBox* FcbPresetBind = nullptr;
  QLineEdit* FedVolume = nullptr;
  // One panel of parameter controls per row of the action table that has any,
  // keyed by first and second list rows.
  struct TPanel {
    int First;
    int Second;
    QWidget* Widget;
  };
  std::vector<TPanel> FPanels;
};

} // namespace orlavonix
