// The message log and the information view: documents, literal server texts, no loads.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/InfoView.h"
#include "app/MessageLog.h"
#include "keys/WireQt.h"

namespace orlavonix {
namespace {

// The clock is pinned before any message so every line carries the fixed stamp; a host widget with
// a second focusable edit lets the test check that appending messages never moves the focus away
// from it.
TEST(MessageLog, LinesAreColouredTimedAndShownAsTyped) {
  QWidget Host;
  auto* Layout = new QVBoxLayout(&Host);
  auto* Edit = new QLineEdit(&Host);
  TMessageLog Log(&Host);
  Layout->addWidget(Edit);
  Layout->addWidget(Log.View());
  Host.resize(400, 300);
  Host.show();
  EXPECT_EQ(Log.View()->objectName(), "reMessages");
  EXPECT_EQ(Log.View()->DocumentText(), QString::fromLatin1(WelcomeDocument));
  EXPECT_NE(Log.View()->toPlainText().indexOf("*** Welcome to Orlavonix 2 ***"), -1);

  Log.SetClock([] { return std::string("10:20:30"); });
  Log.Clear();
  // Clear keeps only the coloured frame: the opening tag with the background colour, a newline,
  // and the closing tag, with no message lines between them.
  EXPECT_EQ(Log.View()->DocumentText(), "<QT bgcolor=\"#A3A3CB\">\n</QT>");
  QApplication::setActiveWindow(&Host);
  Edit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == Edit; }, 2000));

  Log.AddMessage(clBlue, false, "Connecting to 127.0.0.1:8767");
  Log.AddMessage(clRed, true, "<b>not bold</b> & <img src=\"file:///etc/hostname\">");
  // Colours are read with red in the low byte: 0x00C08040 gives red 0x40, green 0x80, blue 0xC0,
  // written as #4080C0. Both CRLF and a bare LF become a <br>.
  Log.AddMessage(0x00C08040, false, "two\r\nlines\nthree");
  EXPECT_EQ(QApplication::focusWidget(), Edit) << "the log never takes the focus";
  // Each message is one document line. The bold flag wraps the escaped text in <b> inside the font
  // tag, and the stamp goes in front of the text, inside the formatting.
  EXPECT_EQ(Log.View()->DocumentLines(),
            (QStringList{
                "<QT bgcolor=\"#A3A3CB\">",
                "<font color=\"#0000FF\">[10:20:30] Connecting to 127.0.0.1:8767</font><br>",
                "<font color=\"#FF0000\"><b>[10:20:30] &lt;b&gt;not bold&lt;/b&gt; &amp; "
                "&lt;img src=\"file:///etc/hostname\"&gt;</b></font><br>",
                "<font color=\"#4080C0\">[10:20:30] two<br>lines<br>three</font><br>", "</QT>"}));
  const QString Plain = Log.View()->toPlainText();
  EXPECT_NE(Plain.indexOf("[10:20:30] <b>not bold</b> & <img src=\"file:///etc/hostname\">"), -1)
      << Plain.toStdString();
  EXPECT_NE(Plain.indexOf("two\nlines\nthree"), -1) << Plain.toStdString();
  EXPECT_EQ(Log.View()->RefusedResources(), 0) << "nothing asked to be loaded";

  // Colour and weight reach the text as drawn.
  QTextDocument* Doc = Log.View()->document();
  // The checks read the laid-out character format, so they catch colour or weight lost between the
  // markup and what is drawn.
  QTextCursor Red = Doc->find("not bold");
  ASSERT_FALSE(Red.isNull());
  EXPECT_EQ(Red.charFormat().foreground().color(), QColor(0xFF, 0, 0));
  EXPECT_EQ(Red.charFormat().fontWeight(), QFont::Bold);
  QTextCursor Blue = Doc->find("Connecting");
  EXPECT_EQ(Blue.charFormat().foreground().color(), QColor(0, 0, 0xFF));
  EXPECT_NE(Blue.charFormat().fontWeight(), QFont::Bold);

  // Read-only, and a keyboard user walks it line by line.
  EXPECT_TRUE(Log.View()->isReadOnly());
  EXPECT_TRUE(Log.View()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  EXPECT_EQ(Log.View()->focusPolicy(), Qt::StrongFocus);
  Log.View()->setFocus();
  Log.View()->moveCursor(QTextCursor::Start);
  // Each Down puts the caret on the next shown line.
  const int First = Log.View()->cursorRect().top();
  QTest::keyClick(Log.View(), Qt::Key_Down);
  const int Second = Log.View()->cursorRect().top();
  QTest::keyClick(Log.View(), Qt::Key_Down);
  const int Third = Log.View()->cursorRect().top();
  EXPECT_GT(Second, First);
  EXPECT_GT(Third, Second);
  EXPECT_EQ(Third - Second, Second - First) << "one line at a time";
  EXPECT_EQ(Log.View()->accessibleName(), "Messages");
}

// The log keeps its newest lines: past its bound the oldest line leaves both the kept
// lines and the shown document, whatever document the lines follow and whether a line
// ends in a break of its own.
TEST(MessageLog, KeepsTheNewestLinesUpToItsBound) {
  // A small bound keeps the loop short: 3 * 40 = 120 messages, so the oldest 80 must be dropped.
  constexpr int Bound = 40;
  const struct {
    bool Welcome;
    bool Breaks; // every third text ends in a line break
  } Cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& C : Cases) {
    // The trace labels any failure with the case it came from, since the same checks run four
    // times.
    SCOPED_TRACE(testing::Message() << "welcome " << C.Welcome << ", breaks " << C.Breaks);
    QWidget Host;
    TMessageLog Log(&Host);
    // The default bound is 5000 until SetMaxLines lowers it.
    EXPECT_EQ(Log.MaxLines(), 5000);
    Log.SetClock([] { return std::string("10:20:30"); });
    Log.SetMaxLines(Bound);
    // Without Clear the welcome document stays ahead of the messages; the test runs both ways.
    if (!C.Welcome)
      Log.Clear();
    QStringList Shown;
    for (int I = 0; I < 3 * Bound; ++I) {
      const bool Break = C.Breaks && I % 3 == 0;
      // An odd index gives red and bold, an even one blue and plain, so the colour of a surviving
      // line shows its parity.
      Log.AddMessage(I % 2 ? clRed : clBlue, I % 2,
                     "line " + std::to_string(I) + (Break ? "\r\n" : ""));
      Shown.append(QString("[10:20:30] line %1").arg(I));
    }
    EXPECT_EQ(Log.LineCount(), Bound);
    const QStringList Lines = Log.View()->DocumentLines();
    // Bound + 2 counts the opening tag, the 40 kept messages and the closing tag.
    ASSERT_EQ(Lines.size(), Bound + 2);
    EXPECT_TRUE(Lines.first().startsWith("<QT bgcolor=\"#A3A3CB\">"));
    // Messages 0 to 119 were added and 40 are kept, so the first kept one is 80, which is even and
    // so blue and not bold; the last, 119, is odd and so red and bold.
    EXPECT_EQ(Lines[1], "<font color=\"#0000FF\">[10:20:30] line 80</font><br>");
    EXPECT_EQ(Lines[Bound], "<font color=\"#FF0000\"><b>[10:20:30] line 119</b></font><br>");
    EXPECT_EQ(Lines.last(), "</QT>");

    const QString Plain = Log.View()->toPlainText();
    // mid(80) takes the expected texts of messages 80 to 119.
    const QString Newest = Shown.mid(2 * Bound).join('\n');
    EXPECT_TRUE(Plain.endsWith(Newest)) << Plain.toStdString();
    EXPECT_EQ(Plain.indexOf("line 79"), -1) << "the oldest lines are gone";
    EXPECT_EQ(Plain.contains("*** Welcome to Orlavonix 2 ***"), C.Welcome)
        << "the document the lines follow stays";
    QTextDocument* Doc = Log.View()->document();
    // Only the case with no welcome document and no trailing breaks fixes the block count exactly;
    // the other cases are only bounded from above.
    if (!C.Welcome && !C.Breaks)
      EXPECT_EQ(Doc->blockCount(), Bound);
    else
      EXPECT_LE(Doc->blockCount(), Bound + 2);
    // What stays keeps its colour and weight.
    QTextCursor First = Doc->find("line 80");
    ASSERT_FALSE(First.isNull());
    EXPECT_EQ(First.charFormat().foreground().color(), QColor(0, 0, 0xFF));
    QTextCursor Last = Doc->find("line 119");
    ASSERT_FALSE(Last.isNull());
    EXPECT_EQ(Last.charFormat().foreground().color(), QColor(0xFF, 0, 0));
    EXPECT_EQ(Last.charFormat().fontWeight(), QFont::Bold);

    // A lower bound trims at once; a connect starts the count anew.
    Log.SetMaxLines(5);
    EXPECT_EQ(Log.LineCount(), 5);
    // Lowering the bound to 5 keeps messages 115 to 119, which is mid(120 - 5).
    EXPECT_TRUE(Log.View()->toPlainText().endsWith(Shown.mid(3 * Bound - 5).join('\n')));
    Log.Clear();
    EXPECT_EQ(Log.LineCount(), 0);
    Log.AddMessage(clBlack, false, "after");
    // After Clear the plain text is exactly the one new line, with nothing left from before.
    EXPECT_EQ(Log.View()->toPlainText(), "[10:20:30] after");
  }
}

// FromWire maps each byte to exactly one character, so the number of characters always equals the
// number of input bytes.
TEST(MessageLog, ServerBytesKeepEveryCharacter) {
  // Windows-1252, one character per byte; undefined bytes show as U+FFFD.
  struct {
    const char* Bytes;
    const char16_t* Shown;
  } Cases[] = {{"caf\xc3\xa9", u"caf\u00c3\u00a9"},
               {"caf\xe9 \xfc", u"caf\u00e9 \u00fc"},
               {"\x80 \x93x\x94", u"\u20ac \u201cx\u201d"},
               {"a\x81", u"a\ufffd"},
               {"plain", u"plain"}};
  for (const auto& C : Cases)
    EXPECT_EQ(FromWire(C.Bytes), QString::fromUtf16(C.Shown)) << C.Bytes;
  QWidget Host;
  TMessageLog Log(&Host);
  Log.Clear();
  // AddMessage takes the raw wire bytes and decodes them the same way FromWire does.
  Log.AddMessage(clBlack, false, "Gr\xfc\xdf Gott");
  EXPECT_NE(Log.View()->toPlainText().indexOf(QString::fromUtf16(u"Gr\u00fc\u00df Gott")), -1);
}

TEST(MessageLog, ViewsRefuseEveryResource) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Png = Dir.filePath("p.png");
  QImage Img(8, 8, QImage::Format_ARGB32);
  Img.fill(Qt::red);
  ASSERT_TRUE(Img.save(Png));
  TRichTextView View;
  View.resize(200, 200);
  View.show();
  // The picture is referenced both as a file URL and as a bare path, so the refusal covers both
  // forms.
  View.SetDocument("<QT><img src=\"file://" + Png + "\"><img src=\"" + Png + "\">\n</QT>");
  // Pictures are asked for only during layout, so without the grab nothing would be refused and
  // the check below would prove nothing.
  View.grab(); // lays the document out, which asks for the pictures
  EXPECT_GE(View.RefusedResources(), 1);
  // A refused picture must also stay out of the document's resource cache.
  EXPECT_TRUE(
      View.document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(Png)).isNull());
}

TEST(InfoView, ShowsSelectedNodeLiterally) {
  QWidget Host;
  TInfoView Info(&Host);
  EXPECT_EQ(Info.View()->objectName(), "reInfo");
  // An empty info view has the same frame that the log has after Clear.
  EXPECT_EQ(Info.View()->DocumentText(), "<QT bgcolor=\"#A3A3CB\">\n</QT>");
  TChannelView C;
  C.Name = "A&B";
  C.Topic = "<img src=\"/etc/hostname\">";
  C.Codec = 2;
  C.Description = "line1\r\nline2";
  Info.ShowChannelInfo(&C, "1/5");
  const QStringList Lines = Info.View()->DocumentLines();
  // The channel view fills a fixed layout of 17 lines, with headings and values on separate lines;
  // the checks below look at selected lines by their index.
  ASSERT_EQ(Lines.size(), 17);
  EXPECT_EQ(Lines[1], "<font color=\"#000000\"><b>Channel:</b></font><br>");
  EXPECT_EQ(Lines[2], "<font color=\"#000000\">A&amp;B</font><br>");
  EXPECT_EQ(Lines[3], "<font color=\"#000000\"></font><br>");
  EXPECT_EQ(Lines[5], "<font color=\"#000000\">&lt;img src=\"/etc/hostname\"&gt;</font><br>");
  // A Codec value of 2 is shown as this label.
  EXPECT_EQ(Lines[11], "<font color=\"#000000\">GSM 14.8 Kbit</font><br>");
  EXPECT_EQ(Lines[14], "<font color=\"#000000\">line1<br>line2</font><br>");
  EXPECT_EQ(Lines.last(), "</QT>");
  EXPECT_NE(Info.View()->toPlainText().indexOf("<img src=\"/etc/hostname\">"), -1);
  Info.View()->grab();
  EXPECT_EQ(Info.View()->RefusedResources(), 0);

  // Reset empties the view; without it the extra line would follow the channel lines.
  Info.Reset();
  Info.AppendInfo("extra", clGreen, true);
  EXPECT_EQ(Info.View()->DocumentLines(),
            (QStringList{"<QT bgcolor=\"#A3A3CB\">",
                         "<font color=\"#008000\"><b>extra</b></font><br>", "</QT>"}));
  Info.Reset();
  TPlayerView P;
  P.Nick = "amy";
  Info.ShowPlayerInfo(&P);
  // In the plain text a heading and its value are separated by a newline, because each was its own
  // <br> line.
  EXPECT_NE(Info.View()->toPlainText().indexOf("Player:\namy"), -1)
      << Info.View()->toPlainText().toStdString();
  Info.Reset();
  Info.ShowServerInfo({"Srv", "h:1", "127.0.0.1:1", "1.2.3.4", "t", "p", "w"});
  // The server's second field is shown under the IP heading, and the third follows it on the next
  // line in parentheses.
  EXPECT_NE(Info.View()->toPlainText().indexOf("Server IP:\nh:1\n(127.0.0.1:1)"), -1);
}

} // namespace
} // namespace orlavonix
