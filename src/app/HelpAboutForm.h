/*
 * Declares the modal About dialog; Execute centres it and runs it.
 */
#pragma once

#include <QDialog>

namespace orlavonix {

class TfrmAbout : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAbout(QWidget* Parent = nullptr);
  void Execute();
};

} // namespace orlavonix
