/*
 * Builds and runs the channel dialog. Each public entry point sets the title and OK caption, then
 * Run calls Prepare to fill the fields and enable controls from the record and permissions. exec
 * shows the dialog modally, btnOkClick validates and stores the result, and SendResult turns it
 * into a create or edit request on the client. The number fields keep their last accepted values
 * in FLastMaxUsers and FLastOrder, which Fields reads instead of the text. FInChange stops the
 * number handlers from reacting while code fills the fields.
 */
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
// Labels a control and gives it the caption without its mnemonic ampersand as its accessible name,
// so "&Name:" becomes "Name:".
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
  FEdName = new QLineEdit;
  FEdName->setObjectName(QStringLiteral("edName"));
  // Line edits are capped at the channel sizes; the description has no such property and is cut in
  // its own handler below.
  FEdName->setMaxLength(ChannelNameSize);
  FEdPassword = new QLineEdit;
  FEdPassword->setObjectName(QStringLiteral("edPassword"));
  FEdPassword->setMaxLength(ChannelPasswordSize);
  FEdPassword->setEchoMode(QLineEdit::Password);
  // The dialog watches key presses here to clear a password placeholder on the first key.
  FEdPassword->installEventFilter(this);
  FEdTopic = new QLineEdit;
  FEdTopic->setObjectName(QStringLiteral("edTopic"));
  FEdTopic->setMaxLength(ChannelTopicSize);
  FMemDescription = new QPlainTextEdit;
  FMemDescription->setObjectName(QStringLiteral("memDescription"));
  // Tab moves focus on instead of inserting a tab into the description.
  FMemDescription->setTabChangesFocus(true);
  FCbCodec = new QComboBox;
  FCbCodec->setObjectName(QStringLiteral("cbCodec"));
  FCbSubChannels = Check("&Sub-Channels", "cbSubChannels");
  FCbModerated = Check("&Moderated", "cbModerated");
  FCbRegistered = Check("&Registered", "cbRegistered");
  FCbDefault = Check("De&fault", "cbDefault");
  FEdMaxUsers = new QLineEdit;
  FEdMaxUsers->setObjectName(QStringLiteral("edMaxUsers"));
  FEdOrder = new QLineEdit;
  FEdOrder->setObjectName(QStringLiteral("edOrder"));
  FEdOrder->setMaxLength(ChannelOrderDigits);

  auto* Required = new QGroupBox(QStringLiteral("Required"));
  Required->setObjectName(QStringLiteral("gbRequired"));
  auto* G = new QGridLayout(Required);
  G->addWidget(Caption("&Name:", FEdName), 0, 0);
  G->addWidget(FEdName, 0, 1);
  G->addWidget(Caption("&Password:", FEdPassword), 1, 0);
  G->addWidget(FEdPassword, 1, 1);
  G->addWidget(Caption("&Topic:", FEdTopic), 2, 0);
  G->addWidget(FEdTopic, 2, 1);
  G->addWidget(Caption("&Descr:", FMemDescription), 3, 0, Qt::AlignTop);
  G->addWidget(FMemDescription, 3, 1);
  G->addWidget(Caption("C&odec:", FCbCodec), 4, 0);
  G->addWidget(FCbCodec, 4, 1);
  auto* FlagsLabel = new QLabel(QStringLiteral("Flags:"));
  FlagsLabel->setBuddy(FCbSubChannels);
  auto* Flags = new QHBoxLayout;
  for (QCheckBox* C : {FCbSubChannels, FCbModerated, FCbRegistered, FCbDefault})
    Flags->addWidget(C);
  G->addWidget(FlagsLabel, 5, 0);
  G->addLayout(Flags, 5, 1);
  FLbMaxUsers = Caption("Max &Usr:", FEdMaxUsers);
  FLbMaxUsers->setObjectName(QStringLiteral("lbMaxUsers"));
  G->addWidget(FLbMaxUsers, 6, 0);
  G->addWidget(FEdMaxUsers, 6, 1);
  FLbOrder = Caption("Ord&er:", FEdOrder);
  FLbOrder->setObjectName(QStringLiteral("lbOrder"));
  G->addWidget(FLbOrder, 7, 0);
  G->addWidget(FEdOrder, 7, 1);

  FBtnOk = new QPushButton;
  FBtnOk->setObjectName(QStringLiteral("btnOk"));
  FBtnOk->setDefault(true);
  FBtnCancel = new QPushButton(QStringLiteral("&Cancel"));
  FBtnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(FBtnOk);
  Buttons->addWidget(FBtnCancel);
  auto* Top = new QVBoxLayout(this);
  Top->addWidget(Required);
  Top->addLayout(Buttons);

  connect(FEdName, &QLineEdit::textChanged, this,
          [this](const QString& T) { FBtnOk->setEnabled(!TrimText(ToWire(T)).empty()); });
  connect(FCbDefault, &QCheckBox::toggled, this, [this] { DefaultChanged(); });
  // Clicking Registered while Default is on checks it again, so a default channel stays
  // registered.
  connect(FCbRegistered, &QCheckBox::clicked, this, [this] {
    if (FCbDefault->isChecked())
      FCbRegistered->setChecked(true);
  });
  connect(FEdMaxUsers, &QLineEdit::textChanged, this,
          [this] { NumberChanged(FEdMaxUsers, FLastMaxUsers); });
  connect(FEdOrder, &QLineEdit::textChanged, this, [this] { NumberChanged(FEdOrder, FLastOrder); });
  connect(FMemDescription, &QPlainTextEdit::textChanged, this, [this] {
    // The field holds at most its size; what is pasted beyond it is dropped.
    if (FMemDescription->toPlainText().size() > int(ChannelDescriptionSize)) {
      // The blocker keeps setPlainText from firing this handler again. The cursor is moved to the
      // end because replacing the text would otherwise leave it at the start.
      QSignalBlocker B(FMemDescription);
      FMemDescription->setPlainText(FMemDescription->toPlainText().left(ChannelDescriptionSize));
      FMemDescription->moveCursor(QTextCursor::End);
    }
  });
  connect(FBtnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(FBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Default forces Registered on and hides Max Usr and its field while checked; Fields still sends
// FLastMaxUsers.
void TfrmCreateChannel::DefaultChanged() {
  if (FCbDefault->isChecked())
    FCbRegistered->setChecked(true);
  FLbMaxUsers->setVisible(!FCbDefault->isChecked());
  FEdMaxUsers->setVisible(!FCbDefault->isChecked());
}

// Accepts an empty or whole-number text and stores in Value what NumberFieldValue gives for it.
// Any text that IsWholeNumber rejects puts back the last accepted value: with Value 12, the field
// shows "12" again. FInChange keeps that setText from re-entering here.
void TfrmCreateChannel::NumberChanged(QLineEdit* Edit, int& Value) {
  if (FInChange)
    return;
  FInChange = true;
  const std::string T = ToWire(Edit->text());
  if (T.empty() || IsWholeNumber(T))
    Value = NumberFieldValue(T, Value);
  else
    Edit->setText(QString::number(Value));
  FInChange = false;
}

bool TfrmCreateChannel::eventFilter(QObject* Watched, QEvent* Event) {
  // The first key pressed in a placeholder password empties the field before the key lands, so
  // typing starts a new password instead of adding to the placeholder.
  if (Watched == FEdPassword && Event->type() == QEvent::KeyPress && FPasswordPlaceholder) {
    FEdPassword->clear();
    FPasswordPlaceholder = false;
  }
  return QDialog::eventFilter(Watched, Event);
}

void TfrmCreateChannel::Prepare(TChannelMode Mode, const TChannelInfo& Record,
                                const TPermissionSet& P) {
  FMode = Mode;
  // Editing works on ChannelForEdit's copy of the record, which SendResult later sends along with
  // the changes.
  FRecord = Mode == TChannelMode::Edit ? ChannelForEdit(Record) : Record;
  const TChannelInfo& R = FRecord;
  // A placeholder is shown only when editing a channel that has the password flag.
  FPasswordPlaceholder = Mode == TChannelMode::Edit && (R.Flags & Bit(cfPassword));

  FCbCodec->clear();
  uint32_t Supported = 0;
  // Builds a bit mask of the codec numbers 0 to 12 the client supports: codecs 1 and 3 give binary
  // 1010, or 10. The record's own codec is passed along with it.
  for (int C = 0; C <= 12; ++C)
    if (FClient.CodecSupported(C))
      Supported |= 1u << C;
  for (int C : ChannelCodecList(Supported, R.Codec))
    FCbCodec->addItem(FromWire(CodecName(C)), C);

  const bool SubChannel = Mode == TChannelMode::Edit && R.ParentId != NoParent;
  const bool AlreadyDefault = Mode == TChannelMode::Edit && (R.Flags & Bit(cfDefault));
  // Which controls may change depends on the mode, on whether the channel is a sub-channel or
  // already the default, and on the permissions.
  const TChannelControls E = ChannelControlEnabling(Mode, SubChannel, AlreadyDefault, P);
  FCbSubChannels->setEnabled(E.SubChannels);
  FCbModerated->setEnabled(E.Moderated);
  FCbRegistered->setEnabled(E.Registered);
  FCbDefault->setEnabled(E.Default);
  FEdPassword->setEnabled(E.Password);
  FEdName->setEnabled(E.Name);
  FEdTopic->setEnabled(E.Topic);
  FCbCodec->setEnabled(E.Codec);
  FMemDescription->setEnabled(E.Description);
  FEdMaxUsers->setEnabled(E.MaxUsers);
  FEdOrder->setEnabled(E.Order);
  FLbOrder->setVisible(E.OrderVisible);
  FEdOrder->setVisible(E.OrderVisible);

  // Guards the filling below from the number handlers; FLastMaxUsers and FLastOrder are set
  // directly instead.
  FInChange = true;
  FEdName->setText(FromWire(ChannelName(R)));
  FEdPassword->setText(FPasswordPlaceholder ? QString::fromLatin1(PasswordPlaceholder) : QString());
  FEdTopic->setText(FromWire(ChannelTopic(R)));
  FMemDescription->setPlainText(FromWire(WithoutCarriageReturns(ChannelDescription(R))));
  FCbSubChannels->setChecked(R.Flags & Bit(cfHierarchical));
  FCbModerated->setChecked(R.Flags & Bit(cfModerated));
  FCbDefault->setChecked(R.Flags & Bit(cfDefault));
  FCbRegistered->setChecked(!(R.Flags & Bit(cfUnregistered)));
  FLastMaxUsers = R.MaxUsers;
  FLastOrder = R.Order;
  FEdMaxUsers->setText(QString::number(R.MaxUsers));
  FEdOrder->setText(QString::number(R.Order));
  FInChange = false;
  // Recomputed here as well as in the name handler, so OK matches the loaded name.
  FBtnOk->setEnabled(!TrimText(ToWire(FEdName->text())).empty());

  const int At = FCbCodec->findData(int(R.Codec));
  // Picks the record's codec, or the first entry if the list lacks it, or -1 (no selection) when
  // the list is empty.
  FCbCodec->setCurrentIndex(At >= 0 ? At : (FCbCodec->count() > 0 ? 0 : -1));
  // Called directly because setChecked emits toggled only on a change, and Max Usr must still
  // match the loaded Default.
  DefaultChanged();
  if (FEdName->isEnabled())
    FEdName->setFocus();
  else
    FBtnCancel->setFocus();
  CenterOverMainForm(this);
}

TChannelFields TfrmCreateChannel::Fields() const {
  TChannelFields F;
  F.Name = ToWire(FEdName->text());
  F.Password = ToWire(FEdPassword->text());
  F.Topic = ToWire(FEdTopic->text());
  F.Description = ToWire(FMemDescription->toPlainText());
  F.SubChannels = FCbSubChannels->isChecked();
  F.Moderated = FCbModerated->isChecked();
  F.Registered = FCbRegistered->isChecked();
  F.Default = FCbDefault->isChecked();
  // Codec is -1 when the combo has no item, and btnOkClick then validates it with an empty mask.
  F.Codec = FCbCodec->currentIndex() >= 0 ? FCbCodec->currentData().toInt() : -1;
  F.MaxUsers = FLastMaxUsers;
  F.Order = FLastOrder;
  F.PasswordPlaceholder = FPasswordPlaceholder;
  return F;
}

void TfrmCreateChannel::btnOkClick() {
  const TChannelFields F = Fields();
  uint32_t Supported = 0;
  // Only the chosen codec's bit is set, and only if the client supports it; otherwise validation
  // gets an empty mask.
  if (F.Codec >= 0 && FClient.CodecSupported(F.Codec))
    Supported = 1u << F.Codec;
  const std::string Error = ValidateChannel(F, Supported);
  if (!Error.empty()) {
    // On an error the dialog stays open with its entries.
    ReportError(this, OnError, Error);
    return;
  }
  FResult = ChannelResultOf(F);
  // The public fields mirror the result for callers that read them after OK.
  FName = FResult.Name;
  FPassword = FResult.Password;
  FTopic = FResult.Topic;
  FDescription = FResult.Description;
  FFlags = FResult.Flags;
  FCodec = FResult.Codec;
  FMaxUsers = FResult.MaxUsers;
  FOrder = FResult.Order;
  if (FPasswordPlaceholder)
    FEdPassword->clear();
  accept();
}

void TfrmCreateChannel::SendResult() {
  // An edit is sent against the stored record. A sub-channel is created under FRecord.ParentId, a
  // top-level channel under NoParent.
  if (FMode == TChannelMode::Edit)
    SendChannelEdit(FClient, FRecord, FResult);
  else
    SendChannelCreate(FClient, FMode == TChannelMode::CreateSub ? FRecord.ParentId : NoParent,
                      FResult);
}

bool TfrmCreateChannel::Run(TChannelMode Mode, const TChannelInfo& Record,
                            const TPermissionSet& P) {
  Prepare(Mode, Record, P);
  // Nothing is sent when the dialog is cancelled or closed.
  if (exec() != QDialog::Accepted)
    return false;
  SendResult();
  return true;
}

namespace {
// New channels start unregistered, so Registered is unchecked, and take CreatedChannelOrder. Their
// user limit is the smaller of ChannelMaxUsersLimit and the server's maximum: a lower server
// maximum is used as it is.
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
  FBtnOk->setText(QStringLiteral("Create Channel"));
  return Run(TChannelMode::Create, NewChannelRecord(FClient, NoParent), P);
}

bool TfrmCreateChannel::CreateSubChannel(const std::string& ParentName, uint32_t ParentId,
                                         const TPermissionSet& P) {
  setWindowTitle(QStringLiteral("Create Sub-Channel for %1").arg(FromWire(ParentName)));
  FBtnOk->setText(QStringLiteral("Create Channel"));
  return Run(TChannelMode::CreateSub, NewChannelRecord(FClient, int32_t(ParentId)), P);
}

bool TfrmCreateChannel::EditChannel(const TChannelInfo& Record, const TPermissionSet& P) {
  setWindowTitle(QStringLiteral("Edit Channel"));
  FBtnOk->setText(QStringLiteral("Apply"));
  return Run(TChannelMode::Edit, Record, P);
}

} // namespace orlavonix
