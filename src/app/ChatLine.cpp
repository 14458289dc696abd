/*
 * A one-line message box that sends to whatever the channel tree has selected and walks earlier
 * lines with the Up and Down keys. Follow works out the target from the tree's selection and the
 * own permissions, and hands it to SetTarget. SetTarget stores the target, shows the verdict as
 * the placeholder, tooltip and accessible description, and enables or disables the box. Pressing
 * Enter runs SendLine: it turns the text into wire text, adds the typed line to the history,
 * passes the wire text to the Send callback, and clears the box.
 */
#include "app/ChatLine.h"

#include <QKeyEvent>

#include "app/AdminRules.h"
#include "app/ChannelTree.h"
#include "app/TreeClientView.h"
#include "client/ClientProtocol.h"
#include "keys/WireQt.h"

namespace orlavonix {

namespace {

// Maps each prompt kind to its translated sentence, putting the target's name in for %1; the two
// "not connected" and "no target" prompts ignore Name.
QString PromptText(TChatPrompt Prompt, const QString& Name) {
  switch (Prompt) {
  case TChatPrompt::NotConnected:
    return TChatLine::tr("Connect to a server to send messages.");
  case TChatPrompt::NoTarget:
    return TChatLine::tr("Messages can be sent once you are in a channel.");
  case TChatPrompt::ToChannel:
    return TChatLine::tr("Message to channel %1").arg(Name);
  case TChatPrompt::ToOwnChannel:
    return TChatLine::tr("Message to your channel %1").arg(Name);
  case TChatPrompt::ToPlayer:
    return TChatLine::tr("Message to %1").arg(Name);
  case TChatPrompt::ChannelRefused:
    return TChatLine::tr("You may not send messages to channel %1.").arg(Name);
  case TChatPrompt::PlayerRefused:
    return TChatLine::tr("You may not send messages to %1.").arg(Name);
  }
  // Reached only for a value outside the listed enumerators, which gives an empty prompt.
  return {};
}

} // namespace

TChatLine::TChatLine(QWidget* Parent) : QLineEdit(Parent) {
  setObjectName("edChatLine");
  setAccessibleName(tr("Message"));
  // The message dialog's limit; a paste beyond it is cut.
  setMaxLength(MessageSize);
  // The defaults compare equal to the fresh members, but the placeholder is still empty, so the
  // early return in SetTarget is skipped and the "not connected" prompt and disabled state are
  // applied.
  SetTarget({}, {}, {});
  connect(this, &QLineEdit::returnPressed, this, [this] { SendLine(); });
}

void TChatLine::Follow(const TClient& Client, const TChannelTree& Tree) {
  const bool Connected = Client.State() == csConnected;
  const TChatTarget T =
      Connected ? ChatTargetOf(Tree.SelectedKind(), Tree.SelectedId(), Client.ChannelId())
                : TChatTarget{};
  // Stays -1 when there is no target; for a channel it is the channel itself.
  int32_t PermissionsIn = -1;
  std::string Name;
  if (T.Kind == TChatTargetKind::Channel) {
    PermissionsIn = static_cast<int32_t>(T.Id);
    Name = Client.GetChannelName(T.Id);
  } else if (T.Kind == TChatTargetKind::Player) {
    // For a player, the permissions that count are the ones in the channel that player is in.
    PermissionsIn = Tree.PlayerChannel(T.Id);
    Name = Client.GetPlayerNick(T.Id);
  }
  // While disconnected the set stays empty, so no rule can grant sending.
  const TPermissionSet P = Connected ? OwnPermissionsFor(Client, PermissionsIn) : TPermissionSet{};
  SetTarget(T, ChatLineState(Connected, T, P), Name);
}

void TChatLine::SetTarget(const TChatTarget& Target, const TChatState& State,
                          const std::string& Name) {
  // Skips the repaint when nothing changed; the empty-placeholder test forces the first call
  // through.
  if (Target == FTarget && State == FState && Name == FName && !placeholderText().isEmpty())
    return;
  FTarget = Target;
  FState = State;
  FName = Name;
  const QString Prompt = PromptText(State.Prompt, FromWire(Name));
  setPlaceholderText(Prompt);
  // A line typed earlier hides the prompt; the reason stays readable here.
  setToolTip(Prompt);
  setAccessibleDescription(Prompt);
  setEnabled(State.Enabled);
}

void TChatLine::keyPressEvent(QKeyEvent* E) {
  // Only plain or keypad arrows walk the history, so Shift+Up and similar keys keep their usual
  // editing behaviour.
  if (E->modifiers() == Qt::NoModifier || E->modifiers() == Qt::KeypadModifier) {
    if (E->key() == Qt::Key_Up) {
      // The current text is handed over so that Newer can give it back when the walk passes the
      // newest line; the key is consumed even when there is no older line.
      if (auto Line = FHistory.Older(text().toStdString()))
        setText(QString::fromStdString(*Line));
      return;
    }
    if (E->key() == Qt::Key_Down) {
      if (auto Line = FHistory.Newer())
        setText(QString::fromStdString(*Line));
      return;
    }
  }
  QLineEdit::keyPressEvent(E);
}

void TChatLine::SendLine() {
  // Checks both the widget and the stored verdict, so a returnPressed that arrives while disabled
  // sends nothing.
  if (!isEnabled() || !FState.Enabled)
    return;
  const std::string Wire = ChatTextForSending(ToWire(text()));
  // A line of only blanks gives empty wire text; the box keeps its text and the history is
  // untouched.
  if (Wire.empty())
    return;
  // The history keeps the text as typed, not the wire form, so recalling a line shows it
  // unchanged.
  FHistory.Add(text().toStdString());
  if (Send)
    Send(FTarget, Wire);
  // The box is cleared even when no Send callback is set.
  clear();
}

} // namespace orlavonix
