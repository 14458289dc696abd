#pragma once

#include <cstdint>

#include <QDialog>

#include "keys/ClientKeyPressBase.h"
#include "keys/KeysUi.h"

namespace orlavonix {

// A small window that waits for the first key or mouse button pressed anywhere on the
// desktop, as the key sampler reports it.
class TfrmChooseKey : public QDialog {
  Q_OBJECT
public:
  TfrmChooseKey(TClientKeyPressBase& KeyPress, TDialogPlacer Place = nullptr,
                QWidget* Parent = nullptr);

  // Returns with the chosen key, or input type 255 when none was chosen.
  void Execute();
  uint8_t ChosenType() const { return FChosenType; }
  uint8_t ChosenCode() const { return FChosenCode; }

private:
  void KeyHook(uint8_t InputType, uint8_t KeyCode, bool Pressed);

  TClientKeyPressBase& FKeyPress;
  TDialogPlacer FPlace;
  uint8_t FChosenType = itNone;
  uint8_t FChosenCode = 0;
  bool FWaiting = false;
  TOnKeyHook FSavedHook;
};

} // namespace orlavonix
