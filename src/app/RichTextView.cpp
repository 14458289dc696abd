#include "app/RichTextView.h"

#include <vector>

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>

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
  setHtml(Text);
  if (FDark)
    Recolour(0, -1);
}

namespace {
// Where a dark fragment keeps the colour it was written in.
constexpr int WrittenColour = QTextFormat::UserProperty + 1;
} // namespace

void TRichTextView::SetDark(bool Dark) {
  if (Dark == FDark)
    return;
  FDark = Dark;
  if (FHasLines)
    Recolour(0, -1);
}

void TRichTextView::Recolour(int From, int To) {
  // The written colours stay beside the shown ones, so the light look is the document as
  // written, and switching costs one format change per coloured run, not a new layout per line.
  QTextDocument* Doc = document();
  if (From == 0) {
    QTextFrameFormat Root = Doc->rootFrame()->frameFormat();
    if (Root.hasProperty(QTextFormat::BackgroundBrush) || Root.hasProperty(WrittenColour)) {
      const QColor Written = Root.hasProperty(WrittenColour) ? Root.colorProperty(WrittenColour)
                                                             : Root.background().color();
      if (FDark) {
        Root.setProperty(WrittenColour, Written);
        Root.setBackground(DarkDocumentBackground());
      } else {
        Root.clearProperty(WrittenColour);
        Root.setBackground(Written);
      }
      Doc->rootFrame()->setFrameFormat(Root);
    }
  }
  struct TRun {
    int Start, Length;
    QTextCharFormat Format;
  };
  std::vector<TRun> Runs;
  for (QTextBlock B = Doc->findBlock(From); B.isValid(); B = B.next()) {
    if (To >= 0 && B.position() > To)
      break;
    for (auto It = B.begin(); !It.atEnd(); ++It) {
      const QTextFragment F = It.fragment();
      if (!F.isValid() || F.position() + F.length() <= From)
        continue;
      QTextCharFormat Format = F.charFormat();
      if (!Format.hasProperty(QTextFormat::ForegroundBrush))
        continue;
      const QColor Written = Format.hasProperty(WrittenColour) ? Format.colorProperty(WrittenColour)
                                                               : Format.foreground().color();
      if (FDark) {
        Format.setProperty(WrittenColour, Written);
        Format.setForeground(DarkTextColour(Written));
      } else {
        Format.clearProperty(WrittenColour);
        Format.setForeground(Written);
      }
      Runs.push_back({F.position(), F.length(), Format});
    }
  }
  QTextCursor Cursor(Doc);
  Cursor.beginEditBlock();
  for (const auto& R : Runs) {
    Cursor.setPosition(R.Start);
    Cursor.setPosition(R.Start + R.Length, QTextCursor::KeepAnchor);
    Cursor.setCharFormat(R.Format);
  }
  Cursor.endEditBlock();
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
  QString Html = Line.Html;
  if (Html.endsWith(QLatin1String("<br>")))
    Html.chop(4);
  QTextCursor Cursor(document());
  Cursor.movePosition(QTextCursor::End);
  const QString Last = Cursor.block().text();
  // A document that already ends in a break (the welcome text) takes the line after it.
  if (!Last.isEmpty() && !Last.endsWith(QChar::LineSeparator))
    Cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
  const int Start = Cursor.position();
  Line.Start = Start + FDroppedChars;
  Cursor.insertHtml(Html);
  if (FDark)
    Recolour(Start, Cursor.position());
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
