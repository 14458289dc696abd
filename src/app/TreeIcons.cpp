/*
 * Renders the tree's and the menus' icons from SVG resources into 16 and 32 pixel pixmaps,
 * optionally on a light halo for the dark look. An image index or an action name is first turned
 * into a resource path, which Render draws; ImageListIcon and ActionIcon keep each result in a
 * static cache, so each key is drawn once for the life of the process. An unknown index or name
 * gives an empty path and a null icon, which is cached as well.
 */
#include "app/TreeIcons.h"

#include <algorithm>
#include <map>
#include <utility>

#include <QImage>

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

// The picture's silhouette grown by Radius pixels, in a light colour, under the picture.
QImage WithHalo(const QImage& Picture, int Radius) {
  // Converted to straight, not premultiplied, ARGB32 so qAlpha reads each pixel's real coverage;
  // Out is written in the same format.
  const QImage Source = Picture.convertToFormat(QImage::Format_ARGB32);
  QImage Out(Source.size(), QImage::Format_ARGB32);
  const QColor Halo(0xE6, 0xE6, 0xF4);
  for (int Y = 0; Y < Source.height(); ++Y)
    for (int X = 0; X < Source.width(); ++X) {
      int Alpha = 0;
      for (int Dy = -Radius; Dy <= Radius; ++Dy)
        for (int Dx = -Radius; Dx <= Radius; ++Dx) {
          const int Sx = X + Dx, Sy = Y + Dy;
          // The window is a disc whose rim is widened by the extra Radius: for Radius 2 the limit
          // is 6, so (2,1) at 5 counts and the corner (2,2) at 8 does not; for Radius 1 the limit
          // 2 takes the whole 3x3 square.
          if (Dx * Dx + Dy * Dy > Radius * Radius + Radius || Sx < 0 || Sy < 0 ||
              Sx >= Source.width() || Sy >= Source.height())
            continue;
          Alpha = std::max(Alpha, qAlpha(Source.pixel(Sx, Sy)));
        }
      // Each pixel gets the halo colour at the strongest alpha found nearby, which grows the
      // silhouette by Radius pixels.
      Out.setPixel(X, Y, qRgba(Halo.red(), Halo.green(), Halo.blue(), Alpha));
    }
  QPainter Painter(&Out);
  Painter.drawImage(0, 0, Source);
  return Out;
}

QIcon Render(const QString& File, bool Dark = false) {
  QIcon Icon;
  QSvgRenderer Renderer;
  // A path that is empty or fails to load skips the loop and leaves a null icon.
  if (!File.isEmpty() && Renderer.load(File)) {
    for (int Size : {16, 32}) {
      QImage Image(Size, Size, QImage::Format_ARGB32_Premultiplied);
      Image.fill(Qt::transparent);
      QPainter Painter(&Image);
      Painter.setRenderHint(QPainter::Antialiasing);
      // The renderer scales the SVG to fill each image, so one file gives both sizes.
      Renderer.render(&Painter);
      Painter.end();
      // Size / 16 is 1 at 16 pixels and 2 at 32, the same halo width relative to the picture.
      Icon.addPixmap(QPixmap::fromImage(Dark ? WithHalo(Image, Size / 16) : Image));
    }
  }
  return Icon;
}

} // namespace

QIcon ImageListIcon(int Index, bool Dark) {
  // Rendered once per index and look: the tree asks for an icon on every node it fills.
  static std::map<std::pair<int, bool>, QIcon> Cache;
  const auto Key = std::make_pair(Index, Dark);
  auto It = Cache.find(Key);
  if (It != Cache.end())
    return It->second;
  return Cache.emplace(Key, Render(ImageListFile(Index), Dark)).first->second;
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
  // "acQuit" gives ":/icons/quit.svg"; several actions share a file, and an unlisted name gives an
  // empty string.
  return It == Files.end() ? QString() : QStringLiteral(":/icons/%1.svg").arg(It->second);
}

QIcon ActionIcon(const QString& ActionName) {
  static std::map<QString, QIcon> Cache;
  auto It = Cache.find(ActionName);
  if (It != Cache.end())
    return It->second;
  // Keyed by name only, since the menu pictures have no dark variant.
  return Cache.emplace(ActionName, Render(ActionIconFile(ActionName))).first->second;
}

} // namespace orlavonix
