/*
 * A modal dialog asking for a message and its colour. Execute resets the fields through Prepare,
 * runs the dialog and, on Ok, leaves the text prepared by MessageTextForSending in Text and the
 * chosen colour in Colour for the caller to send. Ctrl+Enter in the message box clicks Ok, and the
 * colour choice goes through the replaceable PickColour.
 */
#include "app/XSendMessageForm.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AdminRules.h"
#include "app/AdminWidgets.h"
#include "app/DialogPlacement.h"

namespace orlavonix {

TfrmSendMessage::TfrmSendMessage(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("frmSendMessage"));
  setModal(true);
  FMemMessage = new QPlainTextEdit;
  FMemMessage->setObjectName(QStringLiteral("memMessage"));
  FMemMessage->setAccessibleName(QStringLiteral("Message"));
  // Tab moves on to the buttons instead of inserting a tab character.
  FMemMessage->setTabChangesFocus(true);
  FMemMessage->installEventFilter(this);
  auto* Label = new QLabel(QStringLiteral("&Message:"));
  Label->setBuddy(FMemMessage);
  FBtnChooseColor = new QPushButton(QStringLiteral("Choose Co&lor"));
  FBtnChooseColor->setObjectName(QStringLiteral("btnChooseColor"));
  FBtnOk = new QPushButton(QStringLiteral("&Ok"));
  FBtnOk->setObjectName(QStringLiteral("btnOk"));
  FBtnOk->setDefault(true);
  FBtnCancel = new QPushButton(QStringLiteral("&Cancel"));
  FBtnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(FBtnChooseColor);
  Buttons->addStretch();
  Buttons->addWidget(FBtnOk);
  Buttons->addWidget(FBtnCancel);
  auto* Top = new QVBoxLayout(this);
  Top->addWidget(Label);
  Top->addWidget(FMemMessage);
  Top->addLayout(Buttons);

  PickColour = [this](uint32_t& C) {
    // Colour keeps red in the low byte, green in the next and blue above it: 0x0000FF opens the
    // picker on pure red.
    const QColor Was(int(C & 0xFF), int((C >> 8) & 0xFF), int((C >> 16) & 0xFF));
    const QColor Got = QColorDialog::getColor(Was, this);
    // A cancelled picker gives an invalid colour, and C is left as it was.
    if (!Got.isValid())
      return false;
    C = uint32_t(Got.red()) | uint32_t(Got.green()) << 8 | uint32_t(Got.blue()) << 16;
    return true;
  };
  connect(FMemMessage, &QPlainTextEdit::textChanged, this, [this] {
    // At most MessageSize characters: the rest of a paste is dropped.
    if (FMemMessage->toPlainText().size() > MessageSize) {
      // Blocks textChanged while the text is replaced, so this handler does not run again on its
      // own change.
      QSignalBlocker B(FMemMessage);
      FMemMessage->setPlainText(FMemMessage->toPlainText().left(MessageSize));
      // setPlainText leaves the cursor at the start; moving it to the end lets typing go on after
      // the kept text.
      FMemMessage->moveCursor(QTextCursor::End);
    }
  });
  connect(FBtnChooseColor, &QPushButton::clicked, this, [this] {
    uint32_t C = Colour;
    if (PickColour && PickColour(C))
      Colour = C;
  });
  connect(FBtnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(FBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmSendMessage::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FMemMessage && Event->type() == QEvent::KeyPress) {
    auto* K = static_cast<QKeyEvent*>(Event);
    if ((K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter) &&
        (K->modifiers() & Qt::ControlModifier)) {
      FBtnOk->click();
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TfrmSendMessage::Prepare(const std::string& Title) {
  setWindowTitle(QStringLiteral("Send Text Message to: %1").arg(FromWire(Title)));
  FMemMessage->clear();
  // Cleared so the previous message's results do not carry over.
  Colour = 0;
  Text.clear();
  CenterOverMainForm(this);
  FMemMessage->setFocus();
}

void TfrmSendMessage::btnOkClick() {
  // Text is set only here, so a cancelled dialog leaves it empty after Prepare.
  Text = MessageTextForSending(ToWire(FMemMessage->toPlainText()));
  accept();
}

bool TfrmSendMessage::Execute(const std::string& Title) {
  Prepare(Title);
  return exec() == QDialog::Accepted;
}

} // namespace orlavonix
