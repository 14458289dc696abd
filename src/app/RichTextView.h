#pragma once

// A read-only rich-text view that holds one of the program's small documents as lines
// (the last line is the closing tag) and never fetches anything a text names.

#include <deque>
#include <string_view>

#include <QString>
#include <QStringList>
#include <QTextBrowser>
#include <QUrl>
#include <QVariant>

namespace orlavonix {

class TRichTextView : public QTextBrowser {
  Q_OBJECT
public:
  explicit TRichTextView(QWidget* Parent = nullptr);

  // Replaces the document; Text is split into lines at '\n'.
  void SetDocument(const QString& Text);
  // Inserts Line before the document's last line and shows the new document. Beyond the
  // limit the oldest inserted line leaves both the lines and the shown document.
  void InsertBeforeLastLine(const QString& Line);
  // At most Max of the lines inserted since the document was set stay (0: no limit).
  void SetMaxInsertedLines(qsizetype Max);
  qsizetype InsertedLines() const { return static_cast<qsizetype>(FInserted.size()); }
  QString DocumentText() const { return DocumentLines().join(QLatin1Char('\n')); }
  QStringList DocumentLines() const;
  // Scrolls to the end.
  void ScrollToEnd();
  // Shows the document in the dark look (a dark background, each text colour lightened by
  // DarkTextColour) or as written; switching back shows exactly the light document.
  void SetDark(bool Dark);
  bool Dark() const { return FDark; }
  // How many times something asked for a resource (image, style sheet); all were refused.
  int RefusedResources() const { return FRefusedResources; }

protected:
  // Server texts are shown literally, but a view must never read a file or URL even if
  // markup slipped through.
  QVariant loadResource(int Type, const QUrl& Name) override;

private:
  friend class TRefusingDocument;
  void DropOldestLine();

  struct TInsertedLine {
    QString Html;
    // Where the line's text begins in the shown document, counting the characters
    // dropped before it, so that dropping a line moves no other entry.
    qint64 Start = 0;
  };
  // Shows the characters from From to To (-1: the end) in the current look.
  void Recolour(int From, int To);
  // Adds a kept line at the end of the shown document and notes where it starts.
  void ShowLine(TInsertedLine& Line);
  // The document is FHead, then the inserted lines, then FTail (its closing line).
  QStringList FHead;
  std::deque<TInsertedLine> FInserted;
  QString FTail;
  bool FHasLines = false;
  qsizetype FMaxInserted = 0;
  qint64 FDroppedChars = 0;
  bool FDark = false;
  int FRefusedResources = 0;
};

} // namespace orlavonix
