#include "app/TreeIcons.h"

#include <map>

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "app/ClientRoutines.h"

namespace orlavonix {

QString ImageListFile(int Index) {
  switch (Index) {
  case iiPlayerSilent:
    return QStringLiteral(":/icons/player-silent.svg");
  case iiPlayerTalking:
    return QStringLiteral(":/icons/player-talking.svg");
  case iiChannel:
    return QStringLiteral(":/icons/channel.svg");
  case iiServer:
    return QStringLiteral(":/icons/server.svg");
  case iiPlayerAway:
    return QStringLiteral(":/icons/player-away.svg");
  case iiOutputMuted:
    return QStringLiteral(":/icons/output-muted.svg");
  case iiInputMuted:
    return QStringLiteral(":/icons/input-muted.svg");
  case iiCommanderSilent:
    return QStringLiteral(":/icons/commander-silent.svg");
  case iiCommanderTalking:
    return QStringLiteral(":/icons/commander-talking.svg");
  case iiLocallyMuted:
    return QStringLiteral(":/icons/locally-muted.svg");
  default:
    return {};
  }
}

namespace {

QIcon Render(const QString& File) {
  QIcon Icon;
  QSvgRenderer Renderer;
  if (!File.isEmpty() && Renderer.load(File)) {
    for (int Size : {16, 32}) {
      QPixmap Pixmap(Size, Size);
      Pixmap.fill(Qt::transparent);
      QPainter Painter(&Pixmap);
      Painter.setRenderHint(QPainter::Antialiasing);
      Renderer.render(&Painter);
      Painter.end();
      Icon.addPixmap(Pixmap);
    }
  }
  return Icon;
}

} // namespace

QIcon ImageListIcon(int Index) {
  // Rendered once per index: the tree asks for an icon on every node it fills.
  static std::map<int, QIcon> Cache;
  auto It = Cache.find(Index);
  if (It != Cache.end())
    return It->second;
  return Cache.emplace(Index, Render(ImageListFile(Index))).first->second;
}

QString ActionIconFile(const QString& ActionName) {
  static const std::map<QString, QString> Files = {
      {"acConnect", "connect"},
      {"acQuickConnect", "connect"},
      {"acDisconnect", "disconnect"},
      {"acQuit", "quit"},
      {"acSwitchChannel", "switch-channel"},
      {"acMoveToChannel", "switch-channel"},
      {"acCreateChannel", "create-channel"},
      {"acCreateSubChannel", "create-channel"},
      {"acEditChannel", "channel"},
      {"acDeleteChannel", "delete-channel"},
      {"acSendTextMessageToChannel", "message"},
      {"acSendTextMessageToAll", "message"},
      {"acSendTextMessageToPlayer", "message"},
      {"acPlayerKick", "kick"},
      {"acPlayerKickReason", "kick"},
      {"acPlayerKickFromChannel", "kick"},
      {"acPlayerBan", "ban"},
      {"acPlayerMute", "locally-muted"},
      {"acPlayerConnectionInfo", "info"},
      {"acServerInfo", "info"},
      {"acShowLocalConnectionInfo", "info"},
      {"acpfAway", "player-away"},
      {"acpfInputMuted", "input-muted"},
      {"acpfOutputMuted", "output-muted"},
      {"acpfChannelCommander", "commander-silent"},
  };
  auto It = Files.find(ActionName);
  return It == Files.end() ? QString() : QStringLiteral(":/icons/%1.svg").arg(It->second);
}

QIcon ActionIcon(const QString& ActionName) {
  static std::map<QString, QIcon> Cache;
  auto It = Cache.find(ActionName);
  if (It != Cache.end())
    return It->second;
  return Cache.emplace(ActionName, Render(ActionIconFile(ActionName))).first->second;
}

} // namespace orlavonix
