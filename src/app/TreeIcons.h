#pragma once

// The pictures of the tree nodes by their fixed image index, and of the menu entries by
// action name, drawn from our own SVG files at 1x and 2x so they stay crisp when scaled.

#include <QIcon>
#include <QString>

namespace orlavonix {

// The picture of an image index; a null icon for an index that has none. The dark look
// draws each picture on a light halo, so its dark outlines stay visible on a dark tree.
QIcon ImageListIcon(int Index, bool Dark = false);
// The resource path of an image index's SVG file, or an empty string.
QString ImageListFile(int Index);
// The menu picture of an action by its name ("acConnect"); a null icon for one without.
QIcon ActionIcon(const QString& ActionName);
QString ActionIconFile(const QString& ActionName);

} // namespace orlavonix
