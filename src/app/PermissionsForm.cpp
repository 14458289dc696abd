/*
 * A modal dialog that shows which permissions the connected client's permission table grants to
 * one user type, split over four lists. Clicking a user-type button refills the lists through
 * Fill, and the dialog is rejected once the client is no longer connected. Execute fills the lists
 * once before showing the dialog, and it closes without showing anything when that first fill
 * fails.
 */
#include "app/PermissionsForm.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/AdminRules.h"
#include "app/AdminWidgets.h"
#include "app/ClientRoutines.h"
#include "app/DialogPlacement.h"
#include "client/ClientProtocol.h"

namespace orlavonix {

namespace {
const char* const TypeNames[UserTypeCount] = {"Server Admin", "Channel Admin", "Operator",
                                              "Voiced",       "Registered",    "Anonymous"};
const char* const TypeButtonNames[UserTypeCount] = {
    "rbServerAdmin", "rbChannelAdmin", "rbOperator", "rbVoiced", "rbRegistered", "rbAnonymous"};
const char* const ListNames[4] = {"lstAdministration", "lstChannelPermissions",
                                  "lstPlayerPrivileges", "lstOther"};

// A 12 by 12 filled circle that marks each list entry.
QIcon Mark(bool Granted) {
  QPixmap P(12, 12);
  P.fill(Qt::transparent);
  QPainter Painter(&P);
  Painter.setRenderHint(QPainter::Antialiasing);
  // Green 0x008000 for granted, red for denied.
  const QColor C = Granted ? QColor(0x00, 0x80, 0x00) : QColor(0xFF, 0x00, 0x00);
  Painter.setBrush(C);
  Painter.setPen(C);
  Painter.drawEllipse(1, 1, 10, 10);
  return QIcon(P);
}
} // namespace

TfrmShowPermissions::TfrmShowPermissions(TClient& Client, QWidget* Parent)
    : QDialog(Parent), FClient(Client) {
  setObjectName(QStringLiteral("frmShowPermissions"));
  setWindowTitle(QStringLiteral("Show User Permissions"));
  setModal(true);
  auto* TypeBox = new QGroupBox(QStringLiteral("User Type"));
  TypeBox->setObjectName(QStringLiteral("rgUserType"));
  auto* TL = new QVBoxLayout(TypeBox);
  FRgUserType = new QButtonGroup(this);
  for (int T = 0; T < UserTypeCount; ++T) {
    auto* B = new QRadioButton(QString::fromLatin1(TypeNames[T]));
    B->setObjectName(QString::fromLatin1(TypeButtonNames[T]));
    // Each button's id is its index in TypeNames, so checkedId maps straight to a user type.
    FRgUserType->addButton(B, T);
    TL->addWidget(B);
  }
  TL->addStretch();
  auto* PermBox = new QGroupBox(QStringLiteral("Permissions"));
  auto* PG = new QGridLayout(PermBox);
  for (int G = 0; G < 4; ++G) {
    FLists[G] = new QListWidget;
    FLists[G]->setObjectName(QString::fromLatin1(ListNames[G]));
    FLists[G]->setAccessibleName(QString::fromLatin1(PermissionGroups[G].Caption));
    // Wide enough for the mark, the longest name and a scroll bar without scrolling sideways.
    FLists[G]->setMinimumWidth(FLists[G]->fontMetrics().horizontalAdvance(
                                   QStringLiteral("Move players between channels")) +
                               64);
    auto* L = new QLabel(QString::fromLatin1(PermissionGroups[G].Caption));
    L->setBuddy(FLists[G]);
    // Two by two: four lists side by side are wider than most screens allow.
    PG->addWidget(L, (G / 2) * 2, G % 2);
    PG->addWidget(FLists[G], (G / 2) * 2 + 1, G % 2);
  }
  auto* Body = new QHBoxLayout;
  Body->addWidget(TypeBox);
  Body->addWidget(PermBox, 1);
  auto* Buttons = OkButtonRow(this);
  auto* Top = new QVBoxLayout(this);
  Top->addLayout(Body);
  Top->addLayout(Buttons);
  // The clicked id is not used, because Fill reads the checked button through UserType.
  connect(FRgUserType, &QButtonGroup::idClicked, this, [this] {
    if (!Fill())
      reject();
  });
}

int TfrmShowPermissions::UserType() const {
  const int Id = FRgUserType->checkedId();
  // With no button checked, checkedId is -1 and the result falls back to the last type. So the
  // first Execute shows the Anonymous permissions before any button is chosen.
  return Id >= 0 && Id < UserTypeCount ? Id : UserTypeCount - 1;
}

bool TfrmShowPermissions::Fill() {
  // The lists are emptied first, so a failed fill leaves them blank.
  for (QListWidget* L : FLists)
    L->clear();
  if (FClient.State() != csConnected)
    return false;
  const int Type = UserType();
  // The index stays in range because UserType limits it to 0 through UserTypeCount-1.
  const TPermissionSet Set = FClient.Permissions()[size_t(Type)];
  for (int G = 0; G < 4; ++G)
    for (const TPermissionEntry& E : PermissionList(Type, G, Set)) {
      auto* Item = new QListWidgetItem(Mark(E.Granted), QString::fromLatin1(E.Name.c_str()));
      // The granted flag is stored as item data, and the accessible text states it in words, since
      // the mark shows it only by colour.
      Item->setData(Qt::UserRole, E.Granted);
      Item->setData(Qt::AccessibleTextRole,
                    QString::fromLatin1(E.Name.c_str()) +
                        (E.Granted ? QStringLiteral(": granted") : QStringLiteral(": denied")));
      FLists[G]->addItem(Item);
    }
  return true;
}

void TfrmShowPermissions::Execute() {
  // When not connected, the dialog is closed and exec is never reached.
  if (!Fill()) {
    close();
    return;
  }
  CenterOverMainForm(this);
  exec();
}

} // namespace orlavonix
