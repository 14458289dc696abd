#include "app/RichTextView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "app/ColourScheme.h"

namespace orlavonix {

// The document's own loader reads local files when the view's loader declines, so the
// refusal has to sit in the document itself.
class TRefusingDocument : public QTextDocument {
public:
  TRefusingDocument(TRichTextView* View) : QTextDocument(View), FView(View) {}

protected:
  QVariant loadResource(int, const QUrl&) override {
    ++FView->FRefusedResources;
    return {};
  }

private:
  TRichTextView* FView;
};

TRichTextView::TRichTextView(QWidget* Parent) : QTextBrowser(Parent) {
  setDocument(new TRefusingDocument(this));
  // Nobody edits a view, and a history of every inserted line would grow without end.
  document()->setUndoRedoEnabled(false);
  setReadOnly(true);
  setOpenLinks(false);
  setOpenExternalLinks(false);
  // Keyboard users move through the lines with a caret, as in an editor.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                          Qt::LinksAccessibleByKeyboard);
  setFocusPolicy(Qt::StrongFocus);
}

void TRichTextView::SetDocument(const QString& Text) {
  FHead = Text.split(QLatin1Char('\n'));
  FTail = FHead.takeLast();
  FInserted.clear();
  FDroppedChars = 0;
  FHasLines = true;
  setHtml(Shown(Text));
}

QString TRichTextView::Shown(const QString& Html) const {
  return FDark ? DarkDocument(Html) : Html;
}

void TRichTextView::SetDark(bool Dark) {
  if (Dark == FDark)
    return;
  FDark = Dark;
  if (!FHasLines)
    return;
  // Shown again from the kept lines: the light look is then the written document itself.
  QStringList Whole = FHead;
  Whole.append(FTail);
  const int Scroll = verticalScrollBar()->value();
  const bool AtEnd = Scroll == verticalScrollBar()->maximum();
  setHtml(Shown(Whole.join(QLatin1Char('\n'))));
  FDroppedChars = 0;
  for (auto& L : FInserted)
    ShowLine(L);
  if (AtEnd)
    ScrollToEnd();
  else
    verticalScrollBar()->setValue(Scroll);
}

QStringList TRichTextView::DocumentLines() const {
  if (!FHasLines)
    return {};
  QStringList Lines = FHead;
  Lines.reserve(FHead.size() + InsertedLines() + 1);
  for (const auto& L : FInserted)
    Lines.append(L.Html);
  Lines.append(FTail);
  return Lines;
}

void TRichTextView::SetMaxInsertedLines(qsizetype Max) {
  FMaxInserted = Max;
  while (FMaxInserted > 0 && InsertedLines() > FMaxInserted)
    DropOldestLine();
}

void TRichTextView::InsertBeforeLastLine(const QString& Line) {
  FHasLines = true;
  // The closing line holds nothing to show, so the end of the shown document is where the
  // line goes. Each line becomes a paragraph of its own instead of ending in a break: the
  // view then lays out only the new line, and a long log stays as fast as a short one.
  FInserted.push_back({Line, 0});
  ShowLine(FInserted.back());
  if (FMaxInserted > 0 && InsertedLines() > FMaxInserted)
    DropOldestLine();
}

void TRichTextView::ShowLine(TInsertedLine& Line) {
  QString Html = Shown(Line.Html);
  if (Html.endsWith(QLatin1String("<br>")))
    Html.chop(4);
  QTextCursor Cursor(document());
  Cursor.movePosition(QTextCursor::End);
  const QString Last = Cursor.block().text();
  // A document that already ends in a break (the welcome text) takes the line after it.
  if (!Last.isEmpty() && !Last.endsWith(QChar::LineSeparator))
    Cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
  Line.Start = Cursor.position() + FDroppedChars;
  Cursor.insertHtml(Html);
}

void TRichTextView::DropOldestLine() {
  // The oldest line's text and the paragraph break that follows it, so the next line takes
  // its place. Only called beyond a limit of at least one line: a next line exists.
  QTextCursor Cursor(document());
  Cursor.setPosition(static_cast<int>(FInserted[0].Start - FDroppedChars));
  Cursor.setPosition(static_cast<int>(FInserted[1].Start - FDroppedChars), QTextCursor::KeepAnchor);
  FDroppedChars += Cursor.selectionEnd() - Cursor.selectionStart();
  Cursor.removeSelectedText();
  FInserted.pop_front();
}

void TRichTextView::ScrollToEnd() {
  // The log scrolls to its end after every line.
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QVariant TRichTextView::loadResource(int, const QUrl&) {
  ++FRefusedResources;
  return {};
}

} // namespace orlavonix
