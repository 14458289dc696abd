/*
 * A modal dialog that captures the next key or mouse button press. Execute puts its own hook in
 * place of the key press object's hook and runs the modal loop. KeyHook records the first press
 * and closes the dialog. Execute then gives back the hook it saved.
 */
#include "keys/ChooseKeyForm.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orlavonix {

// Stays on top without minimise or close buttons; only a key press ends the dialog.
TfrmChooseKey::TfrmChooseKey(TClientKeyPressBase& KeyPress, TDialogPlacer Place, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint),
      FKeyPress(KeyPress), FPlace(std::move(Place)) {
  setObjectName(QStringLiteral("frmChooseKey"));
  setWindowTitle(QStringLiteral("Choose Key"));
  setModal(true);
  auto* L = new QVBoxLayout(this);
  auto* Label = new QLabel(QStringLiteral("Press a key "), this);
  Label->setObjectName(QStringLiteral("lbPressAKey"));
  QFont F = Label->font();
  F.setBold(true);
  Label->setFont(F);
  Label->setAlignment(Qt::AlignCenter);
  L->addWidget(Label);
  setAccessibleName(QStringLiteral("Choose Key: press a key"));
}

// Releases, and any press after the first, are ignored; FWaiting stays true only until the first
// press.
void TfrmChooseKey::KeyHook(uint8_t InputType, uint8_t KeyCode, bool Pressed) {
  if (!Pressed || !FWaiting)
    return;
  FWaiting = false;
  FChosenType = InputType;
  FChosenCode = KeyCode;
  // The previous hook goes back once the modal loop has ended: this hook is the
  // function running now and must not be replaced from inside itself.
  accept();
}

// The choice is reset first, so without an interceptor the result is itNone and no dialog is
// shown.
void TfrmChooseKey::Execute() {
  FChosenType = itNone;
  FChosenCode = 0;
  if (!FKeyPress.HasInterceptor())
    return;
  // The hook in place is saved so that Execute can put it back after the modal loop.
  FSavedHook = FKeyPress.OnKey();
  FKeyPress.SetOnKey(
      [this](uint8_t Type, uint8_t Code, bool Pressed) { KeyHook(Type, Code, Pressed); });
  FWaiting = true;
  // The dialog is sized before the placer runs, so FPlace positions it at its final size.
  adjustSize();
  if (FPlace)
    FPlace(this);
  exec();
  // Presses that arrive after the loop ends are no longer taken.
  FWaiting = false;
  FKeyPress.SetOnKey(FSavedHook);
  FSavedHook = nullptr;
}

} // namespace orlavonix
