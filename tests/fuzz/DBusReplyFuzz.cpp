// D-Bus messages as a hostile portal or logind could send them (shortcut lists, the colour
// scheme, sleep signals and locks). The input chooses the type and
// value of every argument; libdbus writes the message on a real peer connection, Qt reads it
// as the window's bus connections do, and the window's readers of those messages must give a
// value or an error, never crash or read out of bounds.
#include <dbus/dbus.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServer>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include "app/ColourScheme.h"
#include "app/DBusReplies.h"

using namespace orlavonix;

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "DBusReplyFuzz: %s\n", What);
  __builtin_trap();
}

class TInput {
public:
  TInput(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
  uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
  bool Empty() const { return FPos >= FSize; }

private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

constexpr char Basics[] = "ybnqiuxtdsogh";
constexpr int MaxDepth = 5;
// Descriptors a message may carry: what the bus and the library let through.
constexpr size_t MaxFds = 16;

// One complete type, chosen by the input, of at most Budget characters (a message's
// signature holds 255).
std::string ChooseType(TInput& In, int Depth, int& Budget) {
  const uint8_t C = In.Byte();
  const int Kind = C % 17;
  if (Depth >= MaxDepth || Budget < 8 || Kind < 13) {
    --Budget;
    return std::string(1, Basics[(Kind < 13 ? Kind : C) % 13]);
  }
  if (Kind == 13) {
    --Budget;
    return "v";
  }
  Budget -= 4;
  if (Kind == 14)
    return "a" + ChooseType(In, Depth + 1, Budget);
  if (Kind == 15) {
    const char Key = Basics[In.Byte() % 13]; // read before the value's type
    return std::string("a{") + Key + ChooseType(In, Depth + 1, Budget) + "}";
  }
  std::string S = "(";
  for (int I = 0, N = 1 + In.Byte() % 4; I < N; ++I)
    S += ChooseType(In, Depth + 1, Budget);
  return S + ")";
}
std::string ChooseType(TInput& In, int Depth) {
  int Budget = 60;
  return ChooseType(In, Depth, Budget);
}

// The single complete type at the start of Sig.
size_t TypeLength(const std::string& Sig, size_t Pos) {
  const char C = Sig[Pos];
  if (C == 'a')
    return 1 + TypeLength(Sig, Pos + 1);
  if (C == '(' || C == '{') {
    size_t P = Pos + 1;
    while (Sig[P] != ')' && Sig[P] != '}')
      P += TypeLength(Sig, P);
    return P + 1 - Pos;
  }
  return 1;
}

std::string Utf8Text(TInput& In) {
  std::string S;
  for (int I = 0, N = In.Byte() % 48; I < N; ++I) {
    const uint8_t B = In.Byte();
    if (B == 0)
      S += ' ';
    else if (B < 0x80)
      S += static_cast<char>(B);
    else if (B < 0xF0) { // two bytes: U+0080 to U+0FFF
      const unsigned Cp = 0x80u + (static_cast<unsigned>(B & 0x7F) << 4) + (In.Byte() & 0x0F);
      S += static_cast<char>(0xC0 | (Cp >> 6));
      S += static_cast<char>(0x80 | (Cp & 0x3F));
    } else { // U+20AC, U+FFFD, U+1F600
      static const char* const Wide[] = {"\xE2\x82\xAC", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80"};
      S += Wide[B % 3];
    }
  }
  return S;
}

std::string ObjectPath(TInput& In) {
  std::string S;
  for (int I = 0, N = In.Byte() % 4; I < N; ++I) {
    S += '/';
    for (int J = 0, M = 1 + In.Byte() % 6; J < M; ++J)
      S += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"[In.Byte() % 63];
  }
  return S.empty() ? "/" : S;
}

class TWriter {
public:
  TWriter(TInput& In, bool FdsAllowed) : FIn(In), FFdsAllowed(FdsAllowed) {}
  size_t Fds() const { return FFds.size(); }
  ~TWriter() {
    for (int Fd : FFds)
      ::close(Fd);
  }
  // Appends one value of the complete type at Sig[Pos].
  void Put(DBusMessageIter* It, const std::string& Sig, size_t Pos, int Nesting = 0) {
    const char C = Sig[Pos];
    switch (C) {
    case 'y': {
      const uint8_t V = FIn.Byte();
      Append(It, DBUS_TYPE_BYTE, &V);
      return;
    }
    case 'b': {
      const dbus_bool_t V = FIn.Byte() & 1;
      Append(It, DBUS_TYPE_BOOLEAN, &V);
      return;
    }
    case 'n':
    case 'q': {
      const uint16_t V = static_cast<uint16_t>(FIn.Byte() | (FIn.Byte() << 8));
      Append(It, C == 'n' ? DBUS_TYPE_INT16 : DBUS_TYPE_UINT16, &V);
      return;
    }
    case 'i':
    case 'u':
    case 'x':
    case 't':
    case 'd': {
      uint64_t V = 0;
      for (int I = 0; I < 8; ++I)
        V = (V << 8) | FIn.Byte();
      const uint32_t Low = static_cast<uint32_t>(V);
      if (C == 'i' || C == 'u')
        Append(It, C == 'i' ? DBUS_TYPE_INT32 : DBUS_TYPE_UINT32, &Low);
      else if (C == 'd') {
        double D = 0;
        static_assert(sizeof D == sizeof V);
        __builtin_memcpy(&D, &V, sizeof D);
        Append(It, DBUS_TYPE_DOUBLE, &D);
      } else
        Append(It, C == 'x' ? DBUS_TYPE_INT64 : DBUS_TYPE_UINT64, &V);
      return;
    }
    case 's':
    case 'o':
    case 'g': {
      const std::string S =
          C == 's' ? Utf8Text(FIn) : (C == 'o' ? ObjectPath(FIn) : ChooseType(FIn, 2));
      const char* P = S.c_str();
      Append(It,
             C == 's' ? DBUS_TYPE_STRING : (C == 'o' ? DBUS_TYPE_OBJECT_PATH : DBUS_TYPE_SIGNATURE),
             &P);
      return;
    }
    case 'h': {
      // A descriptor is real or nothing; a peer without descriptor passing gets a number.
      if (!FFdsAllowed) {
        const uint32_t V = FIn.Byte();
        Append(It, DBUS_TYPE_UINT32, &V);
        return;
      }
      const int Fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (Fd < 0)
        Fail("cannot open /dev/null");
      FFds.push_back(Fd);
      Append(It, DBUS_TYPE_UNIX_FD, &Fd);
      return;
    }
    case 'v': {
      // Variants start a type of their own, to a bounded nesting in all.
      const std::string Inner = ChooseType(FIn, Nesting < 6 ? 0 : MaxDepth);
      DBusMessageIter Sub;
      if (!dbus_message_iter_open_container(It, DBUS_TYPE_VARIANT, Inner.c_str(), &Sub))
        Fail("open variant");
      Put(&Sub, Inner, 0, Nesting + 1);
      Close(It, &Sub);
      return;
    }
    case 'a': {
      const size_t ElemLen = TypeLength(Sig, Pos + 1);
      const std::string Elem = Sig.substr(Pos + 1, ElemLen);
      DBusMessageIter Sub;
      if (!dbus_message_iter_open_container(It, DBUS_TYPE_ARRAY, Elem.c_str(), &Sub))
        Fail("open array");
      for (int I = 0, N = Nesting < 12 ? FIn.Byte() % 4 : 0; I < N; ++I)
        Put(&Sub, Sig, Pos + 1, Nesting + 1);
      Close(It, &Sub);
      return;
    }
    case '(':
    case '{': {
      DBusMessageIter Sub;
      if (!dbus_message_iter_open_container(It, C == '(' ? DBUS_TYPE_STRUCT : DBUS_TYPE_DICT_ENTRY,
                                            nullptr, &Sub))
        Fail("open structure");
      for (size_t P = Pos + 1; Sig[P] != ')' && Sig[P] != '}'; P += TypeLength(Sig, P))
        Put(&Sub, Sig, P, Nesting + 1);
      Close(It, &Sub);
      return;
    }
    default:
      Fail("unknown type");
    }
  }

private:
  static void Append(DBusMessageIter* It, int Type, const void* Value) {
    if (!dbus_message_iter_append_basic(It, Type, Value))
      Fail("append");
  }
  static void Close(DBusMessageIter* It, DBusMessageIter* Sub) {
    if (!dbus_message_iter_close_container(It, Sub))
      Fail("close container");
  }
  TInput& FIn;
  bool FFdsAllowed;
  std::deque<int> FFds;
};

// Every message to /fuzz, handed to the readers as the window would hand it.
class TReaders : public QDBusVirtualObject {
public:
  bool Handled = false;
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& M, const QDBusConnection&) override {
    Handled = true;
    std::string Error;
    if (!ParsePrepareForSleep(M, Error) && Error.empty())
      Fail("PrepareForSleep refused without a reason");
    Error.clear();
    const int Fd = TakeInhibitFd(M.createReply(M.arguments()), Error);
    if (Fd >= 0) {
      if (::fcntl(Fd, F_GETFD) < 0)
        Fail("Inhibit gave a descriptor that is not open");
      ::close(Fd);
    } else if (Error.empty())
      Fail("Inhibit refused without a reason");
    QString Problem;
    const auto Changed = ParseSettingChanged(M.arguments(), Problem);
    if (Changed && (!Problem.isEmpty() || static_cast<uint32_t>(*Changed) > 2))
      Fail("a setting change was taken with a reason to refuse it, or out of range");
    for (const QVariant& A : M.arguments()) {
      Problem.clear();
      const auto Scheme = ParseColorScheme(A, Problem);
      if (Scheme.has_value() == !Problem.isEmpty() ||
          (Scheme && static_cast<uint32_t>(*Scheme) > 2))
        Fail("a colour scheme both taken and refused, or out of range");
      Shortcuts(A);
      // A portal Response carries its results as a{sv}; the shortcuts are one of them.
      if (A.canConvert<QDBusArgument>()) {
        const QDBusArgument Arg = A.value<QDBusArgument>();
        if (Arg.currentSignature() == QLatin1String("a{sv}")) {
          QVariantMap Results;
          Arg >> Results;
          Shortcuts(Results.value(QStringLiteral("shortcuts")));
        }
      }
    }
    return true;
  }

private:
  static void Shortcuts(const QVariant& V) {
    QString Error;
    const auto Bound = ParseBoundShortcuts(V, Error);
    if (!Bound && Error.isEmpty())
      Fail("shortcuts refused without a reason");
    if (Bound)
      for (const TBoundShortcut& S : *Bound)
        if (S.Id.isEmpty())
          Fail("a shortcut without an id was taken");
  }
};

struct TWorld {
  QTemporaryDir Dir;
  std::optional<QDBusServer> Server;
  std::optional<QDBusConnection> Window;
  TReaders Readers;
  DBusConnection* Peer = nullptr;
  bool FdsAllowed = false;
};

template <typename TCond> void Pump(TCond Done, const char* What) {
  QDeadlineTimer Deadline(10000);
  while (!Done()) {
    if (Deadline.hasExpired())
      Fail(What);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

TWorld& World() {
  static int Argc = 1;
  static char Name[] = "dbus_reply_fuzz";
  static char* Argv[] = {Name, nullptr};
  static QCoreApplication App(Argc, Argv);
  static TWorld W;
  if (W.Peer)
    return W;
  if (!W.Dir.isValid())
    Fail("no temporary folder");
  W.Server.emplace(QStringLiteral("unix:dir=") + W.Dir.path());
  if (!W.Server->isConnected())
    Fail("the peer server did not start");
  QObject::connect(&*W.Server, &QDBusServer::newConnection,
                   [](const QDBusConnection& C) { World().Window.emplace(C); });
  DBusError E;
  dbus_error_init(&E);
  W.Peer = dbus_connection_open_private(W.Server->address().toUtf8().constData(), &E);
  if (!W.Peer)
    Fail(E.message);
  dbus_connection_set_exit_on_disconnect(W.Peer, FALSE);
  // The handshake needs the window's side to answer, which runs from the event loop.
  Pump(
      [&] {
        dbus_connection_read_write(W.Peer, 0);
        return W.Window.has_value() && dbus_connection_get_is_authenticated(W.Peer);
      },
      "the window's side never took the connection");
  if (!W.Window->registerVirtualObject(QStringLiteral("/fuzz"), &W.Readers))
    Fail("cannot register the readers");
  W.FdsAllowed = dbus_connection_can_send_type(W.Peer, DBUS_TYPE_UNIX_FD);
  // Descriptors sent while the window's side still reads the handshake are lost with the
  // message that carries them: one message without any goes first.
  DBusMessage* First =
      dbus_message_new_method_call(nullptr, "/fuzz", "io.github.orlavonix.Fuzz", "Message");
  if (First)
    dbus_message_set_no_reply(First, TRUE);
  if (!First || !dbus_connection_send(W.Peer, First, nullptr))
    Fail("the first message was not sent");
  dbus_connection_flush(W.Peer);
  dbus_message_unref(First);
  Pump([&] { return W.Readers.Handled; }, "the first message never reached the readers");
  return W;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 4096)
    return 0;
  TWorld& W = World();
  TInput In(Data, Size);
  DBusMessage* M =
      dbus_message_new_method_call(nullptr, "/fuzz", "io.github.orlavonix.Fuzz", "Message");
  if (!M)
    Fail("no memory");
  dbus_message_set_no_reply(M, TRUE);
  {
    TWriter Writer(In, W.FdsAllowed);
    DBusMessageIter It;
    dbus_message_iter_init_append(M, &It);
    int Budget = 240;
    for (int I = 0, N = In.Byte() % 4; I < N && !In.Empty(); ++I) {
      const std::string T = ChooseType(In, 0, Budget);
      Writer.Put(&It, T, 0);
    }
    if (Writer.Fds() > MaxFds) {
      // The bus delivers no message with more, and a peer that receives one hangs up.
      dbus_message_unref(M);
      return 0;
    }
    W.Readers.Handled = false;
    if (!dbus_connection_send(W.Peer, M, nullptr))
      Fail("send");
    dbus_connection_flush(W.Peer);
  }
  dbus_message_unref(M);
  Pump([&] { return W.Readers.Handled; }, "the message never reached the readers");
  dbus_connection_read_write(W.Peer, 0);
  while (DBusMessage* Answer = dbus_connection_pop_message(W.Peer))
    dbus_message_unref(Answer);
  return 0;
}
