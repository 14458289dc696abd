#include "app/WindowToolbar.h"

#include <QAction>
#include <QLabel>
#include <QSizePolicy>
#include <QToolButton>

#include "app/TreeIcons.h"

namespace orlavonix {

namespace {

struct TButtonText {
  const char* Name;
  const char* Text;
  // What a screen reader says and the tool tip shows, when the caption is shortened.
  const char* Long = nullptr;
};

// Object names and captions, in the order of ToolbarButtons.
TButtonText ButtonText(TActionId Id) {
  switch (Id) {
  case acConnect:
    return {"tbConnect", QT_TRANSLATE_NOOP("TWindowToolbar", "Connect")};
  case acDisconnect:
    return {"tbDisconnect", QT_TRANSLATE_NOOP("TWindowToolbar", "Disconnect")};
  case acpfInputMuted:
    return {"tbInputMuted", QT_TRANSLATE_NOOP("TWindowToolbar", "Mute mic"),
            QT_TRANSLATE_NOOP("TWindowToolbar", "Mute microphone")};
  case acpfOutputMuted:
    return {"tbOutputMuted", QT_TRANSLATE_NOOP("TWindowToolbar", "Mute speaker")};
  case acpfAway:
    return {"tbAway", QT_TRANSLATE_NOOP("TWindowToolbar", "Away")};
  default:
    // An id outside these five gets an empty name and caption.
    return {"", ""};
  }
}

} // namespace

TWindowToolbar::TWindowToolbar(QWidget* Parent, std::function<QAction*(TActionId)> MenuAction)
    : QToolBar(Parent), FMenuAction(std::move(MenuAction)) {
  setObjectName("tbMain");
  setWindowTitle(tr("Toolbar"));
  setAccessibleName(tr("Toolbar"));
  setMovable(false);
  setFloatable(false);
  // Shown or hidden from the Settings menu only, so the stored choice is what shows.
  setContextMenuPolicy(Qt::PreventContextMenu);
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  setIconSize(QSize(16, 16));

  for (size_t I = 0; I < ToolbarButtons.size(); ++I) {
    const TActionId Id = ToolbarButtons[I].Action;
    const TButtonText T = ButtonText(Id);
    auto* A = new QAction(ActionIcon(ActionName(Id)), tr(T.Text), this);
    // The long text falls back to the caption, so the tool tip and the screen reader name are
    // never left without the caption's words.
    const QString Long = tr(T.Long ? T.Long : T.Text);
    A->setToolTip(Long);
    A->setObjectName(QString::fromLatin1(T.Name) + "Action");
    // Follows the menu action's checkability, so Apply sets a check mark only where the menu has
    // one.
    A->setCheckable(FMenuAction(Id)->isCheckable());
    connect(A, &QAction::triggered, this, [this, Id] {
      QAction* M = FMenuAction(Id);
      // When the menu action is missing or disabled, the click does nothing.
      if (M && M->isEnabled())
        M->trigger();
    });
    addAction(A);
    // widgetForAction returns the tool button addAction created for A, so this has to come after
    // addAction.
    auto* B = qobject_cast<QToolButton*>(widgetForAction(A));
    B->setObjectName(QString::fromLatin1(T.Name));
    B->setAccessibleName(Long);
    // A toolbar's buttons stay out of the Tab chain unless asked: these are the window's own
    // way to the toggles without the menus.
    B->setFocusPolicy(Qt::TabFocus);
    FActions[I] = A;
    FButtons[I] = B;
  }

  // The expanding gap pushes the talk label to the toolbar's far end.
  auto* Gap = new QWidget(this);
  Gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  addWidget(Gap);
  FTalk = new QLabel(this);
  FTalk->setObjectName("lbTalkState");
  FTalk->setAccessibleName(tr("Talk state"));
  FTalk->setMargin(3);
  addWidget(FTalk);
  // Gives the label a text before the first state arrives.
  SetTalkState(TTrayState::Disconnected);

  FShowAction = new QAction(tr("Show &Toolbar"), this);
  FShowAction->setObjectName("mniShowToolbar");
  FShowAction->setCheckable(true);
  FShowAction->setChecked(true);
  // triggered fires only on a user's click, not on setChecked, so SetShown never reaches Changed
  // and restoring a stored choice does not store it again.
  connect(FShowAction, &QAction::triggered, this, [this](bool On) {
    setVisible(On);
    if (Changed)
      Changed(On);
  });
}

void TWindowToolbar::Apply(const TActionStates& S, const TFormDialogs& Dialogs) {
  for (size_t I = 0; I < ToolbarButtons.size(); ++I) {
    const TActionState State = ToolbarButtonState(S, ToolbarButtons[I], Dialogs);
    FActions[I]->setEnabled(State.Enabled);
    // Only checkable buttons take State.Checked; a plain button ignores it.
    if (FActions[I]->isCheckable())
      FActions[I]->setChecked(State.Checked);
  }
}

void TWindowToolbar::SetTalkState(TTrayState State) {
  QString Text;
  QString Style;
  switch (State) {
  case TTrayState::Disconnected:
    Text = tr("Not connected");
    break;
  case TTrayState::Connected:
    Text = tr("Silent");
    break;
  case TTrayState::Talking:
    Text = tr("Talking");
    Style = "QLabel { background: #2e8b3a; color: white; border-radius: 3px; }";
    break;
  case TTrayState::MicrophoneMuted:
    Text = tr("Mic muted");
    Style = "QLabel { background: #b03030; color: white; border-radius: 3px; }";
    break;
  }
  // The same text means the same state, so the style sheet is not set again; the empty Style of
  // disconnected and silent clears an earlier colour.
  if (FTalk->text() == Text)
    return;
  FTalk->setText(Text);
  FTalk->setStyleSheet(Style);
}

void TWindowToolbar::SetShown(bool Shown) {
  FShowAction->setChecked(Shown);
  setVisible(Shown);
}

} // namespace orlavonix
