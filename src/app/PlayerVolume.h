#pragma once

// The user's own volume for single players: the slider dialog, the menu entry of the
// player menus, and the list remembered per server address and nickname.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include <QDialog>

#include "config/PlayerVolumeSection.h"

class QAction;
class QLabel;
class QMenu;
class QSlider;
class QWidget;

namespace orlavonix {

class TChannelTree;
class TClient;
class TConfigFile;

// "Volume..." of one player: a slider of 0 to 200% that applies while it moves. OK keeps the
// value, Cancel (or Escape) puts back the one the dialog opened with.
class TfrmPlayerVolume : public QDialog {
  Q_OBJECT
public:
  TfrmPlayerVolume(const std::string& Nickname, int32_t Percent, std::function<void(int32_t)> Apply,
                   QWidget* Parent = nullptr);
  int32_t Percent() const;

  void reject() override;

private:
  void ShowPercent();

  QSlider* FtbVolume = nullptr;
  QLabel* FlbPercent = nullptr;
  int32_t FOriginal;
  std::function<void(int32_t)> FApply;
};

class TPlayerVolumes {
public:
  // Reads the remembered list from Config; the menu entry is a child of Window.
  TPlayerVolumes(TClient& Client, TConfigFile& Config, TChannelTree& Tree, QWidget* Window);
  ~TPlayerVolumes();
  TPlayerVolumes(const TPlayerVolumes&) = delete;
  TPlayerVolumes& operator=(const TPlayerVolumes&) = delete;

  // "acPlayerVolume", enabled for another player selected in the tree while connected.
  QAction* Action() const { return FAction; }
  // Appends the entry, after a separator, to each menu.
  void AddToMenus(std::initializer_list<QMenu*> Menus);
  void UpdateEnabled();
  // Off: every player at 100% and the entry disabled, the list kept for later; on: the
  // remembered volumes of the players present apply again.
  void SetEnabled(bool On);
  bool Enabled() const { return FEnabled; }

  // A player entered the view: the volume remembered for its nickname on this server.
  void PlayerAppeared(uint32_t PlayerId);
  // The dialog for the player selected in the tree.
  void Execute();

  const TPlayerVolumeList& Remembered() const { return FList; }

private:
  bool SelectedOtherPlayer(uint32_t& PlayerId) const;
  // Puts the volume into the list and the list into the settings file, saved at once.
  void Remember(const std::string& Address, const std::string& Nickname, int32_t Percent);

  TClient& FClient;
  TConfigFile& FConfig;
  TChannelTree& FTree;
  QWidget* FWindow;
  QAction* FAction = nullptr;
  TPlayerVolumeList FList;
  bool FEnabled = true;
};

} // namespace orlavonix
