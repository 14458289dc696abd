/*
 * Builds the shared pieces of the administration dialogs. Errors go to the handler when one is
 * set, and otherwise to a modal critical box over the dialog. Value rows pair a caption with a
 * selectable plain-text label in a two-column grid. The OK row puts a default button at the right
 * that accepts the dialog.
 */
#include "app/AdminWidgets.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace orlavonix {

// When a handler is set it gets the text alone and no box is shown; otherwise exec blocks until
// the box is closed.
void ReportError(QWidget* Dialog, const TErrorHandler& Handler, const std::string& Text) {
  if (Handler) {
    Handler(Text);
    return;
  }
  QMessageBox Box(QMessageBox::Critical, QStringLiteral("Error"), FromWire(Text), QMessageBox::Ok,
                  Dialog);
  Box.setObjectName(QStringLiteral("mbError"));
  Box.exec();
}

QLabel* AddValueRow(QGridLayout* Grid, int Row, const std::string& Caption,
                    const QString& ObjectName) {
  auto* Cap = new QLabel(FromWire(Caption));
  auto* Value = new QLabel;
  Value->setObjectName(ObjectName);
  // Texts from the server are never read as markup.
  Value->setTextFormat(Qt::PlainText);
  Value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Value->setAccessibleName(FromWire(Caption));
  // The buddy lets the caption's mnemonic move focus to the value label.
  Cap->setBuddy(Value);
  Grid->addWidget(Cap, Row, 0);
  Grid->addWidget(Value, Row, 1);
  // Only column 1 stretches, so values take the spare width and captions keep their size.
  Grid->setColumnStretch(1, 1);
  return Value;
}

QHBoxLayout* OkButtonRow(QDialog* Dialog) {
  auto* Ok = new QPushButton(QStringLiteral("&Ok"));
  Ok->setObjectName(QStringLiteral("btnOk"));
  Ok->setDefault(true);
  QObject::connect(Ok, &QPushButton::clicked, Dialog, &QDialog::accept);
  auto* Row = new QHBoxLayout;
  Row->addStretch();
  Row->addWidget(Ok);
  return Row;
}

} // namespace orlavonix
