/*
 * Lets the user set one player's volume with a slider, and remembers that volume for later. Each
 * slider move goes to the Apply callback, so the change is heard at once, and reject puts the
 * opening value back through the same callback. TPlayerVolumes owns the menu action and enables it
 * only while connected with another player selected in the tree. It opens the dialog from that
 * action and, on OK, stores the value in the list keyed by server address and nickname and saves
 * the settings. PlayerAppeared applies a remembered value when a player shows up, and SetEnabled
 * switches every listed player between remembered and normal volume.
 */
#include "app/PlayerVolume.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>

#include "app/ChannelTree.h"
#include "app/DialogPlacement.h"
#include "client/ClientProtocol.h"
#include "config/ConfigFile.h"
#include "keys/WireQt.h"
#include "protocol/logdebug.h"
#include "voice/ClientSoundBase.h"

namespace orlavonix {

TfrmPlayerVolume::TfrmPlayerVolume(const std::string& Nickname, int32_t Percent,
                                   std::function<void(int32_t)> Apply, QWidget* Parent)
    : QDialog(Parent), FOriginal(ClampPlayerVolume(Percent)), FApply(std::move(Apply)) {
  setObjectName("frmPlayerVolume");
  setWindowTitle("Volume of " + FromWire(Nickname));
  auto* Grid = new QGridLayout(this);

  auto* Caption = new QLabel("&Volume of " + FromWire(Nickname) + ":", this);
  Caption->setObjectName("lbVolumeCaption");
  // Plain text, so a nickname is shown literally and never read as markup.
  Caption->setTextFormat(Qt::PlainText);
  Grid->addWidget(Caption, 0, 0, 1, 2);

  FtbVolume = new QSlider(Qt::Horizontal, this);
  FtbVolume->setObjectName("tbVolume");
  FtbVolume->setAccessibleName("Volume of " + FromWire(Nickname));
  FtbVolume->setRange(PlayerVolumeMin, PlayerVolumeMax);
  FtbVolume->setSingleStep(5);
  FtbVolume->setPageStep(25);
  FtbVolume->setTickInterval(25);
  FtbVolume->setTickPosition(QSlider::TicksBelow);
  FtbVolume->setMinimumWidth(240);
  // Set before the valueChanged connection below, so opening the dialog does not call Apply.
  FtbVolume->setValue(FOriginal);
  Caption->setBuddy(FtbVolume);
  Grid->addWidget(FtbVolume, 1, 0);

  FlbPercent = new QLabel(this);
  FlbPercent->setObjectName("lbVolume");
  FlbPercent->setAccessibleName("Volume in percent");
  // Wide enough for the widest text, "200%", so the label does not resize as the slider moves.
  FlbPercent->setMinimumWidth(FlbPercent->fontMetrics().horizontalAdvance("200%") + 4);
  FlbPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Grid->addWidget(FlbPercent, 1, 1);

  auto* Buttons = new QDialogButtonBox(this);
  auto* Normal = Buttons->addButton("&Normal (100%)", QDialogButtonBox::ResetRole);
  Normal->setObjectName("btnNormal");
  Normal->setAccessibleName("Normal volume");
  auto* Ok = Buttons->addButton(QDialogButtonBox::Ok);
  Ok->setObjectName("btnOk");
  Ok->setAccessibleName("OK");
  auto* Cancel = Buttons->addButton(QDialogButtonBox::Cancel);
  Cancel->setObjectName("btnCancel");
  Cancel->setAccessibleName("Cancel");
  Grid->addWidget(Buttons, 2, 0, 1, 2);

  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Only moves the slider; the valueChanged handler then applies 100%, so Cancel can still restore
  // the original.
  connect(Normal, &QPushButton::clicked, this, [this] { FtbVolume->setValue(PlayerVolumeNormal); });
  connect(FtbVolume, &QSlider::valueChanged, this, [this](int Value) {
    ShowPercent();
    if (FApply)
      FApply(Value);
  });
  // Needed once here, because the setValue above ran before the handler that normally refreshes
  // the label.
  ShowPercent();
  FtbVolume->setFocus();
}

int32_t TfrmPlayerVolume::Percent() const {
  return FtbVolume->value();
}

void TfrmPlayerVolume::ShowPercent() {
  FlbPercent->setText(QString::number(FtbVolume->value()) + "%");
  // Mirrors the percent into the slider's description so assistive tools announce the number.
  FtbVolume->setAccessibleDescription(FlbPercent->text());
}

// Cancel, Escape and closing the window all end here; Apply runs only if the slider left the
// original value.
void TfrmPlayerVolume::reject() {
  if (FApply && FtbVolume->value() != FOriginal)
    FApply(FOriginal);
  QDialog::reject();
}

TPlayerVolumes::TPlayerVolumes(TClient& Client, TConfigFile& Config, TChannelTree& Tree,
                               QWidget* Window)
    : FClient(Client), FConfig(Config), FTree(Tree), FWindow(Window),
      FList(ReadPlayerVolumes(Config)) {
  FAction = new QAction("Vo&lume...", Window);
  FAction->setObjectName("acPlayerVolume");
  FAction->setEnabled(false);
  // The action is the connection's context, so the connection ends when the action is deleted.
  QObject::connect(FAction, &QAction::triggered, FAction, [this] { Execute(); });
  QObject::connect(&FTree, &TChannelTree::selectionChanged, FAction, [this] { UpdateEnabled(); });
}

TPlayerVolumes::~TPlayerVolumes() {
  delete FAction; // leaves every menu with it
}

void TPlayerVolumes::AddToMenus(std::initializer_list<QMenu*> Menus) {
  for (QMenu* M : Menus) {
    M->addSeparator();
    M->addAction(FAction);
    // Rechecked as each menu opens, because the connection state can change without any change of
    // selection.
    QObject::connect(M, &QMenu::aboutToShow, FAction, [this] { UpdateEnabled(); });
  }
}

bool TPlayerVolumes::SelectedOtherPlayer(uint32_t& PlayerId) const {
  // A negative id means no usable player and is rejected before the cast to unsigned.
  if (FClient.State() != csConnected || FTree.SelectedKind() != TNodeKind::Player ||
      FTree.SelectedId() < 0)
    return false;
  PlayerId = static_cast<uint32_t>(FTree.SelectedId());
  // The own voice is never mixed.
  return PlayerId != FClient.PlayerId();
}

void TPlayerVolumes::UpdateEnabled() {
  uint32_t Id;
  FAction->setEnabled(FEnabled && SelectedOtherPlayer(Id));
}

void TPlayerVolumes::SetEnabled(bool On) {
  if (On == FEnabled)
    return;
  // Set before the loop because PlayerAppeared returns at once while FEnabled is false.
  FEnabled = On;
  // Switching on reapplies remembered volumes through PlayerAppeared; switching off resets each
  // listed player to normal and leaves FList untouched.
  for (const TPlayerRecord& P : FClient.ListPlayers()) {
    if (On)
      PlayerAppeared(P.Id);
    else
      FClient.SetPlayerVolume(P.Id, PlayerVolumeNormal);
  }
  UpdateEnabled();
}

void TPlayerVolumes::PlayerAppeared(uint32_t PlayerId) {
  if (!FEnabled || PlayerId == FClient.PlayerId())
    return;
  // Looked up by the current server host and the player's nickname; with no entry the player's
  // volume is left as it is.
  if (auto Percent = FindPlayerVolume(FList, FClient.ServerHost(), FClient.GetPlayerNick(PlayerId)))
    FClient.SetPlayerVolume(PlayerId, *Percent);
}

void TPlayerVolumes::Remember(const std::string& Address, const std::string& Nickname,
                              int32_t Percent) {
  RememberPlayerVolume(FList, Address, Nickname, ClampPlayerVolume(Percent));
  WritePlayerVolumes(FConfig, FList);
  // A failed save is only logged; the value stays in the list in memory.
  if (!FConfig.Save())
    GlobalLog().Fmt(lkWarning, llImportant, "TPlayerVolumes.Remember",
                    "settings file %1 could not be written", FConfig.FileName());
}

void TPlayerVolumes::Execute() {
  uint32_t Id;
  // Repeats the checks the action's enabled state relies on, since Execute is also public.
  if (!FEnabled || !SelectedOtherPlayer(Id))
    return;
  // Kept from the start: the player may leave while the dialog is open.
  const std::string Address = FClient.ServerHost();
  const std::string Nick = FClient.GetPlayerNick(Id);
  // The callback captures the id, so every slider move is applied to that player while the dialog
  // is open.
  TfrmPlayerVolume Form(
      Nick, FClient.PlayerVolume(Id), [this, Id](int32_t P) { FClient.SetPlayerVolume(Id, P); },
      FWindow);
  CenterOverMainForm(&Form);
  // On Cancel, reject has already restored the original volume.
  if (Form.exec() != QDialog::Accepted)
    return;
  // Applies the accepted value once more and stores it under the address and nickname read before
  // the dialog opened.
  FClient.SetPlayerVolume(Id, Form.Percent());
  Remember(Address, Nick, Form.Percent());
}

} // namespace orlavonix
