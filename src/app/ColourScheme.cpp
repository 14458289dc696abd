/*
 * Decides between the light and the dark look and supplies the dark look's colours. DarkWanted
 * combines the user's choice with the desktop preference, which ParseColorScheme and
 * ParseSettingChanged read from portal replies and signals. DarkTextColour lightens each text
 * colour through LightenToContrast until ContrastRatio against the dark document background
 * reaches DarkTextContrast, and caches the result per colour.
 */
#include "app/ColourScheme.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <QDBusArgument>
#include <QDBusVariant>

namespace orlavonix {

// An explicit Light or Dark choice wins; FollowDesktop gives dark only for PreferDark, so
// NoPreference and PreferLight both give the light look.
bool DarkWanted(TSchemeChoice Choice, TDesktopScheme Desktop) {
  switch (Choice) {
  case TSchemeChoice::Light:
    return false;
  case TSchemeChoice::Dark:
    return true;
  case TSchemeChoice::FollowDesktop:
    break;
  }
  return Desktop == TDesktopScheme::PreferDark;
}

namespace {
double Linear(int Channel) {
  const double C = Channel / 255.0;
  return C <= 0.04045 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4);
}
} // namespace

double RelativeLuminance(const QColor& Colour) {
  const QColor C = Colour.toRgb();
  return 0.2126 * Linear(C.red()) + 0.7152 * Linear(C.green()) + 0.0722 * Linear(C.blue());
}

// The lighter luminance always goes on top, so the order of A and B does not matter: black against
// white gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1.
double ContrastRatio(const QColor& A, const QColor& B) {
  const double La = RelativeLuminance(A), Lb = RelativeLuminance(B);
  return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

QColor LightenToContrast(const QColor& Colour, const QColor& Background, double Ratio) {
  const QColor C = Colour.toRgb();
  for (int Step = 0; Step <= 255; ++Step) {
    // Moves each channel Step/255 of the way to 255, rounded to nearest: channel 0 at Step 128
    // gives (255 * 128 + 127) / 255 = 128; Step 0 keeps the colour and Step 255 gives white.
    auto Mix = [Step](int V) { return V + ((255 - V) * Step + 127) / 255; };
    const QColor Candidate(Mix(C.red()), Mix(C.green()), Mix(C.blue()));
    if (ContrastRatio(Candidate, Background) >= Ratio)
      return Candidate;
  }
  // Reached only when even Step 255's white falls short of Ratio, so the answer is white then as
  // well.
  return QColor(255, 255, 255);
}

QColor LightTreeBackground() {
  return QColor(0xA3, 0xA3, 0xCB);
}

QColor DarkTreeBackground() {
  // Same hue and saturation as the light tree, at a lightness where light text reads well.
  const QColor Light = LightTreeBackground();
  const QColor Dark = QColor::fromHslF(Light.hslHueF(), Light.hslSaturationF(), 0.16f).toRgb();
  // Whole 8-bit channels, as a document colour name carries them.
  return QColor(Dark.red(), Dark.green(), Dark.blue());
}

QColor DarkDocumentBackground() {
  return DarkTreeBackground();
}

QColor DarkTextColour(const QColor& Colour) {
  // A log has few colours and many lines: each colour is worked out once.
  thread_local std::unordered_map<QRgb, QColor> Known;
  // Keyed by rgb(), whose alpha is always opaque, so colours that differ only in alpha share one
  // entry; the map is per thread and is never emptied.
  const QRgb Key = Colour.rgb();
  auto It = Known.find(Key);
  if (It == Known.end())
    It = Known.emplace(Key, LightenToContrast(Colour, DarkDocumentBackground(), DarkTextContrast))
             .first;
  return It->second;
}

QPalette DarkPalette() {
  const QColor Window(0x2E, 0x2E, 0x3A), Text(0xE8, 0xE8, 0xF0), Base(0x22, 0x22, 0x2C),
      Button(0x3A, 0x3A, 0x48), Disabled(0x8C, 0x8C, 0x9A), Highlight(0x5C, 0x5C, 0xA8);
  QPalette P;
  P.setColor(QPalette::Window, Window);
  P.setColor(QPalette::WindowText, Text);
  P.setColor(QPalette::Base, Base);
  P.setColor(QPalette::AlternateBase, Window);
  P.setColor(QPalette::ToolTipBase, Button);
  P.setColor(QPalette::ToolTipText, Text);
  P.setColor(QPalette::PlaceholderText, Disabled);
  P.setColor(QPalette::Text, Text);
  P.setColor(QPalette::Button, Button);
  P.setColor(QPalette::ButtonText, Text);
  P.setColor(QPalette::BrightText, QColor(0xFF, 0x80, 0x80));
  P.setColor(QPalette::Light, QColor(0x50, 0x50, 0x60));
  P.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x54));
  P.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x3C));
  P.setColor(QPalette::Dark, QColor(0x1A, 0x1A, 0x22));
  P.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x14));
  P.setColor(QPalette::Highlight, Highlight);
  P.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
  P.setColor(QPalette::Link, QColor(0x9C, 0xB4, 0xFF));
  P.setColor(QPalette::LinkVisited, QColor(0xC8, 0xA0, 0xFF));
  // Dims disabled text, window text, button text and highlighted text; every other role keeps the
  // one colour set above for all groups.
  for (auto Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    P.setColor(QPalette::Disabled, Role, Disabled);
  P.setColor(QPalette::Disabled, QPalette::HighlightedText, Disabled);
  return P;
}

std::optional<TDesktopScheme> ParseColorScheme(const QVariant& Value, QString& Problem) {
  QVariant V = Value;
  // Read answers with the value inside one more variant; the signal and ReadOne do not.
  for (int Depth = 0; V.userType() == qMetaTypeId<QDBusVariant>(); ++Depth) {
    if (Depth == 2) {
      Problem = QStringLiteral("the colour scheme is nested too deep");
      return std::nullopt;
    }
    V = V.value<QDBusVariant>().variant();
  }
  // Only an unsigned value is taken; a signed integer holding 1 is refused, not converted.
  if (V.userType() != QMetaType::UInt) {
    Problem = QStringLiteral("the colour scheme is not an unsigned number (%1)")
                  .arg(QString::fromLatin1(V.typeName() ? V.typeName() : "nothing"));
    return std::nullopt;
  }
  const uint N = V.toUInt();
  if (N > 2) {
    Problem = QStringLiteral("unknown colour scheme %1").arg(N);
    return std::nullopt;
  }
  return static_cast<TDesktopScheme>(N);
}

std::optional<TDesktopScheme> ParseSettingChanged(const QList<QVariant>& Args, QString& Problem) {
  if (Args.size() != 3 || Args[0].userType() != QMetaType::QString ||
      Args[1].userType() != QMetaType::QString) {
    Problem = QStringLiteral("a setting change of the wrong form");
    return std::nullopt;
  }
  // Another namespace or key is no error: no value comes back and Problem is left untouched.
  if (Args[0].toString() != QLatin1String(AppearanceNamespace) ||
      Args[1].toString() != QLatin1String(ColorSchemeKey))
    return std::nullopt;
  return ParseColorScheme(Args[2], Problem);
}

} // namespace orlavonix
