#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace orlavonix {

// Asks for a text message and its colour; the caller sends it to a channel, a player or all.
class TfrmSendMessage : public QDialog {
  Q_OBJECT
public:
  explicit TfrmSendMessage(QWidget* Parent = nullptr);

  bool Execute(const std::string& Title);
  void Prepare(const std::string& Title);

  // Results: the text ready for sending and the colour (blue-green-red, 0x0000FF is red).
  std::string Text;
  uint32_t Colour = 0;
  // The colour picker; tests replace it.
  std::function<bool(uint32_t& Colour)> PickColour;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void btnOkClick();

  QPlainTextEdit* FMemMessage;
  QPushButton *FBtnChooseColor, *FBtnOk, *FBtnCancel;
};

} // namespace orlavonix
