/*
 * Appends information lines to a rich text view, each built by InfoLine and placed before the
 * view's last line. Item lists are inserted into the document's line list and set back in one
 * update. TInfoView creates the view as a child of its parent, starts it at the empty document and
 * adds channel, player and server items in such batches.
 */
#include "app/InfoView.h"
#include "keys/WireQt.h"

namespace orlavonix {

void AppendInfo(TRichTextView* View, std::string_view Text, uint32_t Color, bool Bold) {
  View->InsertBeforeLastLine(FromWire(InfoLine(Color, Bold, Text)));
}

void AppendInfoItems(TRichTextView* View, const std::vector<TInfoItem>& Items) {
  // One document update for the whole view instead of one per line.
  QStringList Lines = View->DocumentLines();
  // A blank line is added to an empty document so the insertion index size() - 1 is never
  // negative.
  if (Lines.isEmpty())
    Lines.append(QString());
  for (const auto& I : Items)
    Lines.insert(Lines.size() - 1, FromWire(InfoLine(clBlack, I.Bold, I.Text)));
  View->SetDocument(Lines.join(QLatin1Char('\n')));
}

TInfoView::TInfoView(QWidget* Parent) : QObject(Parent), FView(new TRichTextView(Parent)) {
  FView->setObjectName(QStringLiteral("reInfo"));
  FView->setAccessibleName(QStringLiteral("Information"));
  Reset();
}

void TInfoView::Reset() {
  FView->SetDocument(QString::fromLatin1(EmptyDocument));
}

void TInfoView::AppendInfo(std::string_view Text, uint32_t Color, bool Bold) {
  orlavonix::AppendInfo(FView, Text, Color, Bold);
}

void TInfoView::ShowChannelInfo(const TChannelView* Channel, const std::string& Users) {
  AppendInfoItems(FView, ChannelInfoItems(Channel, Users));
}

void TInfoView::ShowPlayerInfo(const TPlayerView* Player) {
  AppendInfoItems(FView, PlayerInfoItems(Player));
}

void TInfoView::ShowServerInfo(const TServerInfoView& Server) {
  AppendInfoItems(FView, ServerInfoItems(Server));
}

} // namespace orlavonix
