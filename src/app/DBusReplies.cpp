/*
 * Checks D-Bus replies and signals before using them. Each function tests the message's signature
 * or argument types, then either returns the value or fills Error with a message naming what
 * arrived instead.
 */
#include "app/DBusReplies.h"

#include <fcntl.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

namespace orlavonix {

namespace {
// "(bool, QString)": what a message carried, for the log.
std::string Described(const QVariantList& Args) {
  std::string S = "(";
  for (qsizetype I = 0; I < Args.size(); ++I)
    S += (I ? ", " : "") + std::string(Args[I].metaType().name() ? Args[I].metaType().name() : "?");
  return S + ")";
}
} // namespace

std::optional<std::vector<TBoundShortcut>> ParseBoundShortcuts(const QVariant& Value,
                                                               QString& Error) {
  if (!Value.canConvert<QDBusArgument>()) {
    Error = QStringLiteral("the shortcuts are not a D-Bus structure");
    return std::nullopt;
  }
  const QDBusArgument A = Value.value<QDBusArgument>();
  // Expects an array of structures, each a string id and a map from string keys to variants.
  if (A.currentSignature() != QLatin1String("a(sa{sv})")) {
    Error = QStringLiteral("the shortcuts have the signature \"%1\"").arg(A.currentSignature());
    return std::nullopt;
  }
  // The array is read to its end whatever it holds: a reader left inside it keeps the whole
  // message alive.
  std::vector<TBoundShortcut> Out;
  QString Problem;
  A.beginArray();
  while (!A.atEnd()) {
    TBoundShortcut S;
    QVariantMap Fields;
    A.beginStructure();
    A >> S.Id >> Fields;
    A.endStructure();
    const QVariant D = Fields.value(QStringLiteral("description"));
    const QVariant T = Fields.value(QStringLiteral("trigger_description"));
    // Once a problem is found, later entries are still read so the reader reaches the end, but
    // they are no longer checked or kept.
    if (!Problem.isEmpty())
      continue;
    if (S.Id.isEmpty())
      Problem = QStringLiteral("a shortcut without an id");
    else if ((D.isValid() && D.userType() != QMetaType::QString) ||
             (T.isValid() && T.userType() != QMetaType::QString))
      Problem = QStringLiteral("shortcut \"%1\" has a description that is not text").arg(S.Id);
    // A missing key gives an invalid variant, whose text is empty.
    S.Description = D.toString();
    S.Trigger = T.toString();
    Out.push_back(std::move(S));
  }
  A.endArray();
  if (!Problem.isEmpty()) {
    Error = Problem;
    return std::nullopt;
  }
  return Out;
}

std::optional<bool> ParsePrepareForSleep(const QDBusMessage& Signal, std::string& Error) {
  const QVariantList Args = Signal.arguments();
  // Requires exactly one argument of type bool with no conversion, so an int 1 is refused.
  if (Args.size() != 1 || Args[0].metaType() != QMetaType::fromType<bool>()) {
    Error = "PrepareForSleep with " + Described(Args) + " instead of one Boolean";
    return std::nullopt;
  }
  return Args[0].toBool();
}

int TakeInhibitFd(const QDBusMessage& Reply, std::string& Error) {
  // An error reply is reported with its D-Bus error name and message.
  if (Reply.type() == QDBusMessage::ErrorMessage) {
    Error = "Inhibit refused: " + Reply.errorName().toStdString() + ": " +
            Reply.errorMessage().toStdString();
    return -1;
  }
  const QVariantList Args = Reply.arguments();
  if (Reply.type() != QDBusMessage::ReplyMessage || Args.size() != 1 ||
      Args[0].metaType() != QMetaType::fromType<QDBusUnixFileDescriptor>()) {
    Error = "Inhibit answered " + Described(Args) + " instead of one file descriptor";
    return -1;
  }
  const auto Fd = Args[0].value<QDBusUnixFileDescriptor>();
  // Qt's copy closes when the reply goes; the lock lasts as long as ours.
  const int Own = Fd.isValid() ? ::fcntl(Fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
  if (Own < 0) {
    Error = "Inhibit answered with an unusable file descriptor";
    return -1;
  }
  return Own;
}

} // namespace orlavonix
