#pragma once

// A read-only rich-text view that holds one of the program's small documents as lines
// (the last line is the closing tag) and never fetches anything a text names.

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
  // Inserts Line before the document's last line and shows the new document.
  void InsertBeforeLastLine(const QString& Line);
  QString DocumentText() const { return FLines.join(QLatin1Char('\n')); }
  const QStringList& DocumentLines() const { return FLines; }
  // Scrolls to the end.
  void ScrollToEnd();
  // How many times something asked for a resource (image, style sheet); all were refused.
  int RefusedResources() const { return FRefusedResources; }

protected:
  // Server texts are shown literally, but a view must never read a file or URL even if
  // markup slipped through.
  QVariant loadResource(int Type, const QUrl& Name) override;

private:
  friend class TRefusingDocument;
  QStringList FLines;
  int FRefusedResources = 0;
};

} // namespace orlavonix
