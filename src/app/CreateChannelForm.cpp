#include "app/CreateChannelForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/DialogPlacement.h"
#include "client/ClientProtocol.h"
#include "protocol/ClientProtocolTypes.h"
#include "voice/SoundUtils.h"

namespace orlavonix {

namespace {
QLabel* Caption(const char* Text, QWidget* Buddy) {
  auto* L = new QLabel(QString::fromUtf8(Text));
  L->setBuddy(Buddy);
  Buddy->setAccessibleName(QString::fromUtf8(Text).remove(QLatin1Char('&')));
  return L;
}
QCheckBox* Check(const char* Text, const char* Name) {
  auto* C = new QCheckBox(QString::fromUtf8(Text));
  C->setObjectName(QString::fromUtf8(Name));
  C->setAccessibleName(QString::fromUtf8(Text).remove(QLatin1Char('&')));
  return C;
}
} // namespace

TfrmCreateChannel::TfrmCreateChannel(TClient& Client, QWidget* Parent)
    : QDialog(Parent), FClient(Client) {
  setObjectName(QStringLiteral("frmCreateChannel"));
  setModal(true);
  edName = new QLineEdit;
  edName->setObjectName(QStringLiteral("edName"));
  edName->setMaxLength(ChannelNameSize);
  edPassword = new QLineEdit;
  edPassword->setObjectName(QStringLiteral("edPassword"));
  edPassword->setMaxLength(ChannelPasswordSize);
  edPassword->setEchoMode(QLineEdit::Password);
  edPassword->installEventFilter(this);
  edTopic = new QLineEdit;
  edTopic->setObjectName(QStringLiteral("edTopic"));
  edTopic->setMaxLength(ChannelTopicSize);
  memDescription = new QPlainTextEdit;
  memDescription->setObjectName(QStringLiteral("memDescription"));
  memDescription->setTabChangesFocus(true);
  cbCodec = new QComboBox;
  cbCodec->setObjectName(QStringLiteral("cbCodec"));
  cbSubChannels = Check("&Sub-Channels", "cbSubChannels");
  cbModerated = Check("&Moderated", "cbModerated");
  cbRegistered = Check("&Registered", "cbRegistered");
  cbDefault = Check("De&fault", "cbDefault");
  edMaxUsers = new QLineEdit;
  edMaxUsers->setObjectName(QStringLiteral("edMaxUsers"));
  edOrder = new QLineEdit;
  edOrder->setObjectName(QStringLiteral("edOrder"));
  edOrder->setMaxLength(ChannelOrderDigits);

  auto* Required = new QGroupBox(QStringLiteral("Required"));
  Required->setObjectName(QStringLiteral("gbRequired"));
  auto* G = new QGridLayout(Required);
  G->addWidget(Caption("&Name:", edName), 0, 0);
  G->addWidget(edName, 0, 1);
  G->addWidget(Caption("&Password:", edPassword), 1, 0);
  G->addWidget(edPassword, 1, 1);
  G->addWidget(Caption("&Topic:", edTopic), 2, 0);
  G->addWidget(edTopic, 2, 1);
  G->addWidget(Caption("&Descr:", memDescription), 3, 0, Qt::AlignTop);
  G->addWidget(memDescription, 3, 1);
  G->addWidget(Caption("C&odec:", cbCodec), 4, 0);
  G->addWidget(cbCodec, 4, 1);
  auto* FlagsLabel = new QLabel(QStringLiteral("Flags:"));
  FlagsLabel->setBuddy(cbSubChannels);
  auto* Flags = new QHBoxLayout;
  for (QCheckBox* C : {cbSubChannels, cbModerated, cbRegistered, cbDefault})
    Flags->addWidget(C);
  G->addWidget(FlagsLabel, 5, 0);
  G->addLayout(Flags, 5, 1);
  lbMaxUsers = Caption("Max &Usr:", edMaxUsers);
  lbMaxUsers->setObjectName(QStringLiteral("lbMaxUsers"));
  G->addWidget(lbMaxUsers, 6, 0);
  G->addWidget(edMaxUsers, 6, 1);
  lbOrder = Caption("O&rder:", edOrder);
  lbOrder->setObjectName(QStringLiteral("lbOrder"));
  G->addWidget(lbOrder, 7, 0);
  G->addWidget(edOrder, 7, 1);

  btnOk = new QPushButton;
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("&Cancel"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(btnOk);
  Buttons->addWidget(btnCancel);
  auto* Top = new QVBoxLayout(this);
  Top->addWidget(Required);
  Top->addLayout(Buttons);

  connect(edName, &QLineEdit::textChanged, this,
          [this](const QString& T) { btnOk->setEnabled(!TrimText(S(T)).empty()); });
  connect(cbDefault, &QCheckBox::toggled, this, [this] { DefaultChanged(); });
  connect(cbRegistered, &QCheckBox::clicked, this, [this] {
    if (cbDefault->isChecked())
      cbRegistered->setChecked(true);
  });
  connect(edMaxUsers, &QLineEdit::textChanged, this,
          [this] { NumberChanged(edMaxUsers, FLastMaxUsers); });
  connect(edOrder, &QLineEdit::textChanged, this, [this] { NumberChanged(edOrder, FLastOrder); });
  connect(memDescription, &QPlainTextEdit::textChanged, this, [this] {
    // The field holds at most its size; what is pasted beyond it is dropped.
    if (memDescription->toPlainText().size() > int(ChannelDescriptionSize)) {
      QSignalBlocker B(memDescription);
      memDescription->setPlainText(memDescription->toPlainText().left(ChannelDescriptionSize));
      memDescription->moveCursor(QTextCursor::End);
    }
  });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmCreateChannel::DefaultChanged() {
  if (cbDefault->isChecked())
    cbRegistered->setChecked(true);
  lbMaxUsers->setVisible(!cbDefault->isChecked());
  edMaxUsers->setVisible(!cbDefault->isChecked());
}

void TfrmCreateChannel::NumberChanged(QLineEdit* Edit, int& Value) {
  if (FInChange)
    return;
  FInChange = true;
  const std::string T = S(Edit->text());
  if (T.empty() || IsWholeNumber(T))
    Value = NumberFieldValue(T, Value);
  else
    Edit->setText(QString::number(Value));
  FInChange = false;
}

bool TfrmCreateChannel::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == edPassword && Event->type() == QEvent::KeyPress && FPasswordPlaceholder) {
    edPassword->clear();
    FPasswordPlaceholder = false;
  }
  return QDialog::eventFilter(Watched, Event);
}

void TfrmCreateChannel::Prepare(TChannelMode Mode, const TChannelInfo& Record,
                                const TPermissionSet& P) {
  FMode = Mode;
  FRecord = Mode == TChannelMode::Edit ? ChannelForEdit(Record) : Record;
  const TChannelInfo& R = FRecord;
  CenterOverMainForm(this);
  FPasswordPlaceholder = Mode == TChannelMode::Edit && (R.Flags & Bit(cfPassword));

  cbCodec->clear();
  uint32_t Supported = 0;
  for (int C = 0; C <= 12; ++C)
    if (FClient.CodecSupported(C))
      Supported |= 1u << C;
  for (int C : ChannelCodecList(Supported, R.Codec))
    cbCodec->addItem(Q(CodecName(C)), C);

  const bool SubChannel = Mode == TChannelMode::Edit && R.ParentId != NoParent;
  const bool AlreadyDefault = Mode == TChannelMode::Edit && (R.Flags & Bit(cfDefault));
  const TChannelControls E = ChannelControlEnabling(Mode, SubChannel, AlreadyDefault, P);
  cbSubChannels->setEnabled(E.SubChannels);
  cbModerated->setEnabled(E.Moderated);
  cbRegistered->setEnabled(E.Registered);
  cbDefault->setEnabled(E.Default);
  edPassword->setEnabled(E.Password);
  edName->setEnabled(E.Name);
  edTopic->setEnabled(E.Topic);
  cbCodec->setEnabled(E.Codec);
  memDescription->setEnabled(E.Description);
  edMaxUsers->setEnabled(E.MaxUsers);
  edOrder->setEnabled(E.Order);
  lbOrder->setVisible(E.OrderVisible);
  edOrder->setVisible(E.OrderVisible);

  FInChange = true;
  edName->setText(Q(ChannelName(R)));
  edPassword->setText(FPasswordPlaceholder ? QString::fromLatin1(PasswordPlaceholder) : QString());
  edTopic->setText(Q(ChannelTopic(R)));
  memDescription->setPlainText(Q(WithoutCarriageReturns(ChannelDescription(R))));
  cbSubChannels->setChecked(R.Flags & Bit(cfHierarchical));
  cbModerated->setChecked(R.Flags & Bit(cfModerated));
  cbDefault->setChecked(R.Flags & Bit(cfDefault));
  cbRegistered->setChecked(!(R.Flags & Bit(cfUnregistered)));
  FLastMaxUsers = R.MaxUsers;
  FLastOrder = R.Order;
  edMaxUsers->setText(QString::number(R.MaxUsers));
  edOrder->setText(QString::number(R.Order));
  FInChange = false;
  btnOk->setEnabled(!TrimText(S(edName->text())).empty());

  const int At = cbCodec->findData(int(R.Codec));
  cbCodec->setCurrentIndex(At >= 0 ? At : (cbCodec->count() > 0 ? 0 : -1));
  DefaultChanged();
  if (edName->isEnabled())
    edName->setFocus();
  else
    btnCancel->setFocus();
}

TChannelFields TfrmCreateChannel::Fields() const {
  TChannelFields F;
  F.Name = S(edName->text());
  F.Password = S(edPassword->text());
  F.Topic = S(edTopic->text());
  F.Description = S(memDescription->toPlainText());
  F.SubChannels = cbSubChannels->isChecked();
  F.Moderated = cbModerated->isChecked();
  F.Registered = cbRegistered->isChecked();
  F.Default = cbDefault->isChecked();
  F.Codec = cbCodec->currentIndex() >= 0 ? cbCodec->currentData().toInt() : -1;
  F.MaxUsers = FLastMaxUsers;
  F.Order = FLastOrder;
  F.PasswordPlaceholder = FPasswordPlaceholder;
  return F;
}

void TfrmCreateChannel::btnOkClick() {
  const TChannelFields F = Fields();
  uint32_t Supported = 0;
  if (F.Codec >= 0 && FClient.CodecSupported(F.Codec))
    Supported = 1u << F.Codec;
  const std::string Error = ValidateChannel(F, Supported);
  if (!Error.empty()) {
    ReportError(this, OnError, Error);
    return;
  }
  FResult = ChannelResultOf(F);
  FName = FResult.Name;
  FPassword = FResult.Password;
  FTopic = FResult.Topic;
  FDescription = FResult.Description;
  FFlags = FResult.Flags;
  FCodec = FResult.Codec;
  FMaxUsers = FResult.MaxUsers;
  FOrder = FResult.Order;
  if (FPasswordPlaceholder)
    edPassword->clear();
  accept();
}

void TfrmCreateChannel::SendResult() {
  if (FMode == TChannelMode::Edit)
    SendChannelEdit(FClient, FRecord, FResult);
  else
    SendChannelCreate(FClient, FMode == TChannelMode::CreateSub ? FRecord.ParentId : NoParent,
                      FResult);
}

bool TfrmCreateChannel::Run(TChannelMode Mode, const TChannelInfo& Record,
                            const TPermissionSet& P) {
  Prepare(Mode, Record, P);
  if (exec() != QDialog::Accepted)
    return false;
  SendResult();
  return true;
}

namespace {
TChannelInfo NewChannelRecord(TClient& Client, int32_t Parent) {
  TChannelInfo R{};
  R.Flags = Bit(cfUnregistered);
  R.Codec = 65535;
  R.Order = CreatedChannelOrder;
  R.MaxUsers = uint16_t(std::min<uint32_t>(ChannelMaxUsersLimit, Client.ServerMaxUsers()));
  R.ParentId = Parent;
  return R;
}
} // namespace

bool TfrmCreateChannel::CreateChannel(const TPermissionSet& P) {
  setWindowTitle(QStringLiteral("Create New Channel"));
  btnOk->setText(QStringLiteral("Create Channel"));
  return Run(TChannelMode::Create, NewChannelRecord(FClient, NoParent), P);
}

bool TfrmCreateChannel::CreateSubChannel(const std::string& ParentName, uint32_t ParentId,
                                         const TPermissionSet& P) {
  setWindowTitle(QStringLiteral("Create Sub-Channel for %1").arg(Q(ParentName)));
  btnOk->setText(QStringLiteral("Create Channel"));
  return Run(TChannelMode::CreateSub, NewChannelRecord(FClient, int32_t(ParentId)), P);
}

bool TfrmCreateChannel::EditChannel(const TChannelInfo& Record, const TPermissionSet& P) {
  setWindowTitle(QStringLiteral("Edit Channel"));
  btnOk->setText(QStringLiteral("Apply"));
  return Run(TChannelMode::Edit, Record, P);
}

} // namespace orlavonix
