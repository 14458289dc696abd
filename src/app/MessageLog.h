#pragma once

// The message log `reMessages`: one coloured, time-stamped line per AddMessage.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <QObject>

#include "app/ClientRoutines.h"
#include "app/RichTextView.h"
#include "config/ConfigSections.h"

namespace orlavonix {

class TMessageLog : public QObject {
  Q_OBJECT
public:
  // Creates the view `reMessages` as a child of Parent, showing the welcome document.
  explicit TMessageLog(QWidget* Parent);

  TRichTextView* View() const { return FView; }

  // Color is a toolkit colour (0x0000FF red). The text is shown as typed.
  void AddMessage(uint32_t Color, bool Bold, std::string_view Text);
  // The empty document (every connect).
  void Clear();
  void ShowWelcome();

  // The log keeps the newest MaxLines lines (at least one); older ones are dropped.
  void SetMaxLines(int32_t MaxLines);
  int32_t MaxLines() const { return FMaxLines; }
  // Lines added since the document was last set, as far as they are kept.
  int32_t LineCount() const { return static_cast<int32_t>(FView->InsertedLines()); }

  // "hh:nn:ss" of the local time by default; tests fix it.
  void SetClock(std::function<std::string()> Clock) { FClock = std::move(Clock); }

private:
  TRichTextView* FView;
  std::function<std::string()> FClock;
  int32_t FMaxLines = MessageLogDefaultLines;
};

// "hh:nn:ss" of the local time now.
std::string MessageTimeNow();

} // namespace orlavonix
