/*
 * Declares the channel dialog. The three public entry points each run it modally and send the
 * request on OK, while Prepare and SendResult expose the same steps without the modal loop. After
 * OK, Result and the public F fields hold what was accepted.
 */
#pragma once

#include <QDialog>

#include "app/AdminRules.h"
#include "app/AdminWidgets.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace orlavonix {

class TClient;

// Creates a channel or sub-channel, or edits one; sends the requests itself on OK.
class TfrmCreateChannel : public QDialog {
  Q_OBJECT
public:
  explicit TfrmCreateChannel(TClient& Client, QWidget* Parent = nullptr);

  bool CreateChannel(const TPermissionSet& P);
  bool CreateSubChannel(const std::string& ParentName, uint32_t ParentId, const TPermissionSet& P);
  bool EditChannel(const TChannelInfo& Record, const TPermissionSet& P);

  // The steps of a run without the modal loop: fill the dialog, and after OK send.
  void Prepare(TChannelMode Mode, const TChannelInfo& Record, const TPermissionSet& P);
  void SendResult();

  TChannelResult Result() const { return FResult; }
  // Called by btnOkClick to report a validation error.
  TErrorHandler OnError;

  std::string FName, FPassword, FTopic, FDescription;
  uint16_t FFlags = 0;
  int FCodec = 0, FMaxUsers = 0, FOrder = 0;
  // True while the password field still shows the placeholder rather than a typed password.
  bool FPasswordPlaceholder = false;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void btnOkClick();
  void DefaultChanged();
  void NumberChanged(QLineEdit* Edit, int& Value);
  TChannelFields Fields() const;
  bool Run(TChannelMode Mode, const TChannelInfo& Record, const TPermissionSet& P);

  TClient& FClient;
  TChannelMode FMode = TChannelMode::Create;
  TChannelInfo FRecord{};
  TChannelResult FResult;
  // Set while code fills the fields, so the number handlers ignore those changes.
  bool FInChange = false;
  // Last accepted numbers of the Max Usr and Order fields; these, not the text, go into the
  // result.
  int FLastMaxUsers = 0, FLastOrder = 0;

  QLineEdit *FEdName, *FEdPassword, *FEdTopic, *FEdMaxUsers, *FEdOrder;
  QPlainTextEdit* FMemDescription;
  QComboBox* FCbCodec;
  QCheckBox *FCbSubChannels, *FCbModerated, *FCbRegistered, *FCbDefault;
  QLabel *FLbMaxUsers, *FLbOrder;
  QPushButton *FBtnOk, *FBtnCancel;
};

} // namespace orlavonix
