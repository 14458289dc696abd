#pragma once

// Small pieces the administration dialogs share: error boxes, value rows.

#include <QString>
#include <functional>
#include <string>

#include "keys/WireQt.h"

class QWidget;
class QDialog;
class QGridLayout;
class QHBoxLayout;
class QLabel;

namespace orlavonix {

// Where a dialog's error texts go; none set means an error box over the dialog.
using TErrorHandler = std::function<void(const std::string& Text)>;
void ReportError(QWidget* Dialog, const TErrorHandler& Handler, const std::string& Text);

// A caption label and a value label (plain text, selectable) on row Row; the value label is
// named ObjectName and returned.
QLabel* AddValueRow(QGridLayout* Grid, int Row, const std::string& Caption,
                    const QString& ObjectName);

// The row of an information window's one button: "&Ok" (btnOk, the default), which closes
// Dialog as accepted, at the right.
QHBoxLayout* OkButtonRow(QDialog* Dialog);

} // namespace orlavonix
