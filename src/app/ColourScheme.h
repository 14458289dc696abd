#pragma once

// The window's two looks. Light is the window as it always was; dark darkens the tree and the
// documents and lightens every text colour just enough to stay readable on them. The desktop
// says which one it prefers through the portal's appearance setting.

#include <cstdint>
#include <optional>

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>
#include <QVariant>

#include "app/LookOptions.h"

namespace orlavonix {

// The desktop's color-scheme values (org.freedesktop.appearance).
enum class TDesktopScheme : uint32_t { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

bool DarkWanted(TSchemeChoice Choice, TDesktopScheme Desktop);

// Contrast as the accessibility guidelines measure it: (L1 + 0.05) / (L2 + 0.05) of the
// relative luminances, the lighter first; 1 to 21.
double RelativeLuminance(const QColor& Colour);
double ContrastRatio(const QColor& A, const QColor& B);
// The text contrast every dark colour reaches.
inline constexpr double DarkTextContrast = 4.5;
// Colour mixed towards white by the smallest step that reaches Ratio against Background;
// unchanged when it already does.
QColor LightenToContrast(const QColor& Colour, const QColor& Background, double Ratio);

// The tree's light background and its dark counterpart of the same hue; the documents' dark
// background.
QColor LightTreeBackground();
QColor DarkTreeBackground();
QColor DarkDocumentBackground();
// A document colour as the dark look shows it.
QColor DarkTextColour(const QColor& Colour);

// The application palette of the dark look.
QPalette DarkPalette();

// The portal's answer to Read (a variant, which older portals wrap in one more variant) or the
// value of SettingChanged: a uint32 of 0, 1 or 2. Anything else is refused with a reason.
std::optional<TDesktopScheme> ParseColorScheme(const QVariant& Value, QString& Problem);
// SettingChanged's arguments (namespace, key, value). No value for another setting (Problem
// stays empty) or for arguments of the wrong form (Problem says why).
std::optional<TDesktopScheme> ParseSettingChanged(const QList<QVariant>& Args, QString& Problem);

inline constexpr const char* AppearanceNamespace = "org.freedesktop.appearance";
inline constexpr const char* ColorSchemeKey = "color-scheme";

} // namespace orlavonix
