#pragma once

// The message box `edChatLine` under the message log: one line sent with Enter to what the
// tree has selected, Up and Down for the lines sent before. Its rules are in ChatRules.h.

#include <functional>
#include <string>

#include <QLineEdit>

#include "app/ChatRules.h"

namespace orlavonix {

class TChannelTree;
class TClient;

class TChatLine : public QLineEdit {
  Q_OBJECT
public:
  explicit TChatLine(QWidget* Parent);

  // Takes the target from the tree's selection and the rule from the own permissions there.
  void Follow(const TClient& Client, const TChannelTree& Tree);
  // The target, the rule's verdict and the target's name (wire text) shown as the prompt.
  void SetTarget(const TChatTarget& Target, const TChatState& State, const std::string& Name);

  const TChatTarget& Target() const { return FTarget; }
  const TChatState& State() const { return FState; }
  TChatHistory& History() { return FHistory; }

  // Sends one line (wire text) to the target; the window passes it to the text request.
  std::function<void(const TChatTarget& Target, const std::string& Text)> Send;

protected:
  void keyPressEvent(QKeyEvent* E) override;

private:
  void SendLine();

  TChatTarget FTarget;
  TChatState FState;
  std::string FName;
  TChatHistory FHistory;
};

} // namespace orlavonix
