// The desktop's colour scheme as the portal sends it (Read's reply, SettingChanged's arguments:
// variants of any shape) and the stored look section. The bytes build a tree of values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QVariant>

#include "app/ColourScheme.h"
#include "app/LookOptions.h"

namespace {

// Reads the fuzz bytes in order; once they run out every read gives 0, so any input length still
// builds a complete value tree.
struct TReader {
  const uint8_t* Data;
  size_t Size;
  size_t Pos = 0;
  uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
  // Big-endian: bytes 01 02 03 04 give 0x01020304, and missing bytes count as 0.
  uint32_t U32() {
    uint32_t V = 0;
    for (int I = 0; I < 4; ++I)
      V = V << 8 | Byte();
    return V;
  }
  QString Text() {
    // Gives 0 to 39 characters, each the Latin-1 code point of one byte.
    const uint8_t N = Byte() % 40;
    QString S;
    for (uint8_t I = 0; I < N; ++I)
      S += QChar(Byte());
    return S;
  }
};

QVariant Value(TReader& R, int Depth) {
  // Picks one of eight shapes. Case 3 wraps a nested value the way D-Bus variants arrive, and past
  // depth 6 it gives an invalid value so the recursion ends. Case 6 supplies the real scheme key
  // so parsers get past their key check.
  switch (R.Byte() % 8) {
  case 0:
    return QVariant(R.U32());
  case 1:
    return QVariant(static_cast<int>(R.U32()));
  case 2:
    return QVariant(R.Text());
  case 3:
    return Depth < 6 ? QVariant::fromValue(QDBusVariant(Value(R, Depth + 1))) : QVariant();
  case 4:
    return QVariant(R.Byte() % 2 == 0);
  case 5:
    return QVariant(static_cast<double>(R.U32()));
  case 6:
    return QVariant(QString::fromLatin1(orlavonix::ColorSchemeKey));
  default:
    return QVariant();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace orlavonix;
  const std::vector<uint8_t> Bytes(Data, Data + Size);
  // The same raw bytes also serve as a stored look section; whenever it parses, both Scheme and
  // Speech must be 0, 1 or 2.
  const auto Options = ParseLookOptions(Bytes);
  if (Options && (static_cast<int>(Options->Scheme) > 2 || static_cast<int>(Options->Speech) > 2))
    std::abort();

  TReader R{Data, Size};
  QString Problem;
  const auto Scheme = ParseColorScheme(Value(R, 0), Problem);
  // Exactly one of a scheme or a problem text must come back.
  if (Scheme.has_value() == !Problem.isEmpty() || (Scheme && static_cast<uint32_t>(*Scheme) > 2))
    std::abort();

  QList<QVariant> Args;
  // Zero to four arguments; about a third of them carry the appearance namespace, so the parser
  // reaches its later checks.
  const int Count = R.Byte() % 5;
  for (int I = 0; I < Count; ++I)
    Args << (R.Byte() % 3 == 0 ? QVariant(QString::fromLatin1(AppearanceNamespace)) : Value(R, 0));
  Problem.clear();
  const auto Changed = ParseSettingChanged(Args, Problem);
  // Only a returned value is checked: it must have no problem text and be 0 to 2.
  if (Changed && (!Problem.isEmpty() || static_cast<uint32_t>(*Changed) > 2))
    std::abort();

  return 0;
}
