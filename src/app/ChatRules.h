#pragma once

// The message box under the log: where a line goes, whether it may go there, and the lines
// sent before, as plain functions (tested as tables without a display).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ClientRoutines.h"

namespace orlavonix {

enum class TChatTargetKind : uint8_t { None, Channel, Player };

struct TChatTarget {
  TChatTargetKind Kind = TChatTargetKind::None;
  uint32_t Id = 0;
  // The channel is the own one (chosen for want of a selection, or selected).
  bool OwnChannel = false;
  // The kind of the text message request: 1 to a channel, 2 to a player.
  uint8_t MessageKind() const { return Kind == TChatTargetKind::Player ? 2 : 1; }
  bool operator==(const TChatTarget&) const = default;
};

// The selected channel or player; the own channel when nothing, the server or a node of
// another kind is selected (none before the own channel is known).
TChatTarget ChatTargetOf(TNodeKind SelectedKind, int32_t SelectedId, int32_t OwnChannelId);

// What the box says while it is empty: its target, or why it is off.
enum class TChatPrompt : uint8_t {
  NotConnected,
  NoTarget,
  ToChannel,
  ToOwnChannel,
  ToPlayer,
  ChannelRefused,
  PlayerRefused,
};

struct TChatState {
  bool Enabled = false;
  TChatPrompt Prompt = TChatPrompt::NotConnected;
  bool operator==(const TChatState&) const = default;
};

// The rules of the message actions for that target: a channel needs "send text to own channel"
// (74) or "send text to all channels" (75), a player "send text to player" (76). P is the own
// permission set in the channel (for a player: the channel the player is in).
TChatState ChatLineState(bool Connected, const TChatTarget& Target, const TPermissionSet& P);

// The typed line as the message request carries it (Windows-1252 bytes), cut to the message
// dialog's limit; empty when there is nothing but blanks to send.
std::string ChatTextForSending(std::string_view WireText);

// The lines sent, newest last, walked with Up and Down like a shell's history.
class TChatHistory {
public:
  explicit TChatHistory(size_t Limit = 50) : FLimit(Limit == 0 ? 1 : Limit) {}

  // A line sent: kept once when it repeats the newest; the walk starts over.
  void Add(const std::string& Line);
  // Up: the next older line; Current is what the box holds, given back by Newer at the end.
  std::optional<std::string> Older(const std::string& Current);
  // Down: the next newer line, or the line being typed when the walk leaves the newest.
  std::optional<std::string> Newer();
  size_t Size() const { return FLines.size(); }

private:
  size_t FLimit;
  std::vector<std::string> FLines;
  size_t FPos = 0; // FLines.size(): not walking
  std::string FDraft;
};

} // namespace orlavonix
