/*
 * Each AddMessage turns the text into one line through MessageLine, stamped with the clock's time,
 * and inserts it before the view's last line, then scrolls to the end. The clock is MessageTimeNow
 * unless SetClock replaces it. Clear and ShowWelcome replace the whole document.
 */
#include "app/MessageLog.h"

#include <algorithm>
#include <ctime>

#include <QApplication>
#include <QWidget>

#include "app/ClientRoutines.h"
#include "keys/WireQt.h"

namespace orlavonix {

std::string MessageTimeNow() {
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  // localtime_r fills the caller's own struct instead of a shared static one.
  localtime_r(&Now, &Local);
  // "HH:MM:SS" takes eight characters plus the terminator, well within 16.
  char Buf[16];
  std::strftime(Buf, sizeof Buf, "%H:%M:%S", &Local);
  return Buf;
}

TMessageLog::TMessageLog(QWidget* Parent)
    : QObject(Parent), FView(new TRichTextView(Parent)), FClock(MessageTimeNow) {
  FView->setObjectName(QStringLiteral("reMessages"));
  FView->setAccessibleName(QStringLiteral("Messages"));
  // The view gets the default line limit before the welcome document is shown.
  FView->SetMaxInsertedLines(FMaxLines);
  ShowWelcome();
}

void TMessageLog::SetMaxLines(int32_t MaxLines) {
  // Values below one are raised to one, so 0 or -5 keeps a single line.
  FMaxLines = std::max(MaxLines, 1);
  FView->SetMaxInsertedLines(FMaxLines);
}

void TMessageLog::AddMessage(uint32_t Color, bool Bold, std::string_view Text) {
  // Setting the document must not take the focus from where the user is typing.
  QWidget* Active = QApplication::focusWidget();
  const std::string Line = MessageLine(Color, Bold, FClock(), Text);
  FView->InsertBeforeLastLine(FromWire(Line));
  FView->ScrollToEnd();
  // Focus is restored only when some widget had it and the insert moved it away.
  if (Active && QApplication::focusWidget() != Active)
    Active->setFocus();
}

void TMessageLog::Clear() {
  FView->SetDocument(QString::fromLatin1(EmptyDocument));
}

void TMessageLog::ShowWelcome() {
  FView->SetDocument(QString::fromLatin1(WelcomeDocument));
}

} // namespace orlavonix
