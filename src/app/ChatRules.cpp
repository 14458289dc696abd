/*
 * Plain rules behind the message box, with no widget. ChatTargetOf turns a tree selection into a
 * target, falling back to the own channel. ChatLineState decides from the permission set whether
 * the box is enabled and which prompt it shows. ChatTextForSending prepares the outgoing text.
 * TChatHistory keeps the sent lines and a cursor: Add resets the cursor to the end, Older saves
 * the draft when a walk starts, and Newer hands that draft back when the walk ends.
 */
#include "app/ChatRules.h"

#include <limits>

#include "app/AdminRules.h"

namespace orlavonix {

namespace {
// The tree's id for a node it does not know (NoNodeId of ChannelTree.h).
constexpr int32_t UnknownNode = std::numeric_limits<int32_t>::max();
} // namespace

TChatTarget ChatTargetOf(TNodeKind SelectedKind, int32_t SelectedId, int32_t OwnChannelId) {
  TChatTarget T;
  // A selected channel wins; its OwnChannel mark decides between the two channel prompts.
  if (SelectedKind == TNodeKind::Channel && SelectedId != UnknownNode) {
    T.Kind = TChatTargetKind::Channel;
    T.Id = static_cast<uint32_t>(SelectedId);
    T.OwnChannel = SelectedId == OwnChannelId;
    return T;
  }
  if (SelectedKind == TNodeKind::Player && SelectedId != UnknownNode) {
    T.Kind = TChatTargetKind::Player;
    T.Id = static_cast<uint32_t>(SelectedId);
    return T;
  }
  // With nothing usable selected (server node, unknown id) the own channel is the target; a
  // negative own id leaves the target None. Example: server selected, own channel 4 gives Channel
  // 4 with OwnChannel true.
  if (OwnChannelId >= 0) {
    T.Kind = TChatTargetKind::Channel;
    T.Id = static_cast<uint32_t>(OwnChannelId);
    T.OwnChannel = true;
  }
  return T;
}

TChatState ChatLineState(bool Connected, const TChatTarget& Target, const TPermissionSet& P) {
  // Being disconnected is checked first, so it outranks every target or permission verdict.
  if (!Connected)
    return {false, TChatPrompt::NotConnected};
  switch (Target.Kind) {
  case TChatTargetKind::Channel:
    // Either text permission allows any channel target; the permission set does not tell the own
    // channel apart here.
    if (HasAnyPermission(P, {pmTextToOwnChannel, pmTextToAllChannels}))
      return {true, Target.OwnChannel ? TChatPrompt::ToOwnChannel : TChatPrompt::ToChannel};
    return {false, TChatPrompt::ChannelRefused};
  case TChatTargetKind::Player:
    if (HasPermission(P, pmTextToPlayer))
      return {true, TChatPrompt::ToPlayer};
    return {false, TChatPrompt::PlayerRefused};
  case TChatTargetKind::None:
    break;
  }
  return {false, TChatPrompt::NoTarget};
}

std::string ChatTextForSending(std::string_view WireText) {
  std::string Text = MessageTextForSending(WireText);
  // Text made only of spaces, tabs and line breaks counts as nothing to send.
  if (Text.find_first_not_of(" \t\r\n") == std::string::npos)
    return {};
  // The cut is in bytes of the wire text, after the conversion above.
  if (Text.size() > static_cast<size_t>(MessageSize))
    Text.resize(static_cast<size_t>(MessageSize));
  return Text;
}

void TChatHistory::Add(const std::string& Line) {
  // Empty lines and repeats of the newest line are not stored again; past the limit the oldest
  // line is dropped.
  if (!Line.empty() && (FLines.empty() || FLines.back() != Line)) {
    FLines.push_back(Line);
    if (FLines.size() > FLimit)
      FLines.erase(FLines.begin());
  }
  // Every Add, stored or not, ends any walk and forgets the draft.
  FPos = FLines.size();
  FDraft.clear();
}

std::optional<std::string> TChatHistory::Older(const std::string& Current) {
  if (FPos == 0 || FLines.empty())
    return std::nullopt;
  // Starting a walk from the end saves the box's text as the draft. Example with lines {a, b}:
  // Older gives b and then a, and a third Older gives nothing.
  if (FPos >= FLines.size()) {
    FPos = FLines.size();
    FDraft = Current;
  }
  --FPos;
  return FLines[FPos];
}

std::optional<std::string> TChatHistory::Newer() {
  // Not walking means there is nothing newer. Otherwise the step past the newest line returns the
  // saved draft; for {a, b} walked back to a, Newer gives b and then the draft.
  if (FPos >= FLines.size())
    return std::nullopt;
  ++FPos;
  if (FPos == FLines.size())
    return FDraft;
  return FLines[FPos];
}

} // namespace orlavonix
