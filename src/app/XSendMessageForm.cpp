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
  memMessage = new QPlainTextEdit;
  memMessage->setObjectName(QStringLiteral("memMessage"));
  memMessage->setAccessibleName(QStringLiteral("Message"));
  memMessage->setTabChangesFocus(true);
  memMessage->installEventFilter(this);
  auto* Label = new QLabel(QStringLiteral("&Message:"));
  Label->setBuddy(memMessage);
  btnChooseColor = new QPushButton(QStringLiteral("Choose Co&lor"));
  btnChooseColor->setObjectName(QStringLiteral("btnChooseColor"));
  btnOk = new QPushButton(QStringLiteral("&Ok"));
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("&Cancel"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(btnChooseColor);
  Buttons->addStretch();
  Buttons->addWidget(btnOk);
  Buttons->addWidget(btnCancel);
  auto* Top = new QVBoxLayout(this);
  Top->addWidget(Label);
  Top->addWidget(memMessage);
  Top->addLayout(Buttons);

  PickColour = [this](uint32_t& C) {
    const QColor Was(int(C & 0xFF), int((C >> 8) & 0xFF), int((C >> 16) & 0xFF));
    const QColor Got = QColorDialog::getColor(Was, this);
    if (!Got.isValid())
      return false;
    C = uint32_t(Got.red()) | uint32_t(Got.green()) << 8 | uint32_t(Got.blue()) << 16;
    return true;
  };
  connect(memMessage, &QPlainTextEdit::textChanged, this, [this] {
    // At most MessageSize characters: the rest of a paste is dropped.
    if (memMessage->toPlainText().size() > MessageSize) {
      QSignalBlocker B(memMessage);
      memMessage->setPlainText(memMessage->toPlainText().left(MessageSize));
      memMessage->moveCursor(QTextCursor::End);
    }
  });
  connect(btnChooseColor, &QPushButton::clicked, this, [this] {
    uint32_t C = Colour;
    if (PickColour && PickColour(C))
      Colour = C;
  });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmSendMessage::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == memMessage && Event->type() == QEvent::KeyPress) {
    auto* K = static_cast<QKeyEvent*>(Event);
    if ((K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter) &&
        (K->modifiers() & Qt::ControlModifier)) {
      btnOk->click();
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TfrmSendMessage::Prepare(const std::string& Title) {
  setWindowTitle(QStringLiteral("Send Text Message to: %1").arg(Q(Title)));
  memMessage->clear();
  Colour = 0;
  Text.clear();
  CenterOverMainForm(this);
  memMessage->setFocus();
}

void TfrmSendMessage::btnOkClick() {
  Text = MessageTextForSending(S(memMessage->toPlainText()));
  accept();
}

bool TfrmSendMessage::Execute(const std::string& Title) {
  Prepare(Title);
  return exec() == QDialog::Accepted;
}

} // namespace orlavonix
