#include "app/RichTextView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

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
  setReadOnly(true);
  setOpenLinks(false);
  setOpenExternalLinks(false);
  // Keyboard users move through the lines with a caret, as in an editor.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                          Qt::LinksAccessibleByKeyboard);
  setFocusPolicy(Qt::StrongFocus);
}

void TRichTextView::SetDocument(const QString& Text) {
  FLines = Text.split(QLatin1Char('\n'));
  setHtml(Text);
}

void TRichTextView::InsertBeforeLastLine(const QString& Line) {
  if (FLines.isEmpty())
    FLines.append(QString());
  FLines.insert(FLines.size() - 1, Line);
  // The closing line holds nothing to show, so the end of the shown document is where the
  // line goes. Each line becomes a paragraph of its own instead of ending in a break: the
  // view then lays out only the new line, and a long log stays as fast as a short one.
  QString Html = Line;
  if (Html.endsWith(QLatin1String("<br>")))
    Html.chop(4);
  QTextCursor Cursor(document());
  Cursor.movePosition(QTextCursor::End);
  const QString Last = Cursor.block().text();
  // A document that already ends in a break (the welcome text) takes the line after it.
  if (!Last.isEmpty() && !Last.endsWith(QChar::LineSeparator))
    Cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
  Cursor.insertHtml(Html);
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
