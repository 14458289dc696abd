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

QIcon ImageListIcon(int Index) {
  // Rendered once per index: the tree asks for an icon on every node it fills.
  static std::map<int, QIcon> Cache;
  auto It = Cache.find(Index);
  if (It != Cache.end())
    return It->second;
  QIcon Icon;
  const QString File = ImageListFile(Index);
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
  Cache.emplace(Index, Icon);
  return Icon;
}

} // namespace orlavonix
