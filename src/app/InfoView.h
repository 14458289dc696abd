#pragma once

// The information view `reInfo`: what the selected tree node is.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "app/ClientRoutines.h"
#include "app/RichTextView.h"

namespace orlavonix {

// Appends one line to an information view (also used by the information windows).
void AppendInfo(TRichTextView* View, std::string_view Text, uint32_t Color, bool Bold);
void AppendInfoItems(TRichTextView* View, const std::vector<TInfoItem>& Items);

class TInfoView : public QObject {
  Q_OBJECT
public:
  // Creates the view `reInfo` as a child of Parent, showing the empty document.
  explicit TInfoView(QWidget* Parent);

  TRichTextView* View() const { return FView; }

  void Reset();
  void AppendInfo(std::string_view Text, uint32_t Color, bool Bold);
  // Channel nullptr: not in the registry ("unknown"). Users: UsersInChannelText.
  void ShowChannelInfo(const TChannelView* Channel, const std::string& Users);
  void ShowPlayerInfo(const TPlayerView* Player);
  void ShowServerInfo(const TServerInfoView& Server);

private:
  TRichTextView* FView;
};

} // namespace orlavonix
