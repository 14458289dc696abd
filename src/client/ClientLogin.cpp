// Connecting and the login exchange.
#include <chrono>
#include <cstring>
#include <sys/utsname.h>
#include <thread>

#include "base/Bytes.h"
#include "base/Format.h"
#include "client/ClientProtocol.h"
#include "protocol/logdebug.h"

namespace orlavonix {

namespace {
// Sent as the client name in login step 1, written as a short string of at most 29 bytes.
constexpr const char* ClientName = "Orlavonix";
// Written as four little-endian uint16 values, in this order, right after the platform string of
// step 1.
constexpr uint16_t ClientVersion[4] = {2, 0, 32, 60};

// Keeps the first 29 bytes. Shorter strings come back unchanged.
std::string Cut29(const std::string& S) {
  return S.substr(0, 29);
}

// Builds "sysname release version" from uname, for example "Linux 6.1.0 #1 SMP", cut to 29 bytes.
// If uname fails, an empty string is returned and is still sent as the platform.
std::string ClientPlatform() {
  utsname U{};
  if (uname(&U) != 0)
    return std::string();
  return Cut29(std::string(U.sysname) + " " + U.release + " " + U.version);
}

// The four resolver failures map to -14 and a connection reset maps to -20. Every other socket
// error code maps to -16.
int32_t ResolverOrResetResult(int Code) {
  switch (Code) {
  case seHostNotFound:
  case seTryAgain:
  case seNoRecovery:
  case seNoData:
    return -14;
  case seConnectionReset:
    return -20;
  default:
    return -16;
  }
}
} // namespace

// The packet holds the maintenance class and step type, four uint32 values (0, 0, 1, 0), then the
// client name, platform, version, two flag bytes and three strings. The anonymous byte is 1 for
// anonymous and 2 otherwise, and an anonymous login sends an empty login name. No CRC is set here:
// Connect calls SetCrc before sending.
TPacketPtr TClient::BuildLoginStep1(const TLoginRequest& R) {
  TByteWriter W;
  W.U16(PacketClassMaintenance).U16(mtLoginStep1).U32(0).U32(0).U32(1).U32(0);
  W.ShortString(ClientName, 29);
  W.ShortString(ClientPlatform(), 29);
  for (uint16_t V : ClientVersion)
    W.U16(V);
  W.U8(R.LoginFlag ? 1 : 0);
  W.U8(R.Anonymous ? 1 : 2);
  W.ShortString(R.Anonymous ? std::string() : R.LoginName, 29);
  W.ShortString(R.Password, 29);
  W.ShortString(R.Nickname, 29);
  auto P = std::make_unique<TPacket>(W.Data().data(), static_cast<int32_t>(W.Size()));
  return P;
}

// Closes the socket only when one exists.
void TClient::ResetSocket() {
  if (FUDP)
    FUDP->Close();
}

// The size is checked first so the later checks and the raw offset reads in LoginStep3 stay within
// LoginReplySize bytes. Each failure throws EProtocol, which callers turn into -16.
void TClient::CheckLoginReply(TPacket& Reply) {
  if (Reply.Size() != LoginReplySize)
    throw EProtocol("LoginStep 2 packet to short");
  if (!Reply.CheckCrc())
    throw EProtocol("LoginStep2 CRC error");
  if (!Reply.IsMaintenance())
    throw EProtocol("LoginStep2 not maint header");
  if (Reply.MaintenanceHeader()->PacketType != mtLoginStep2)
    throw EProtocol("Not LoginStep2 packet");
}

// Returns LoginStep3's result on success, or a negative code. It gives -50 if the state is not
// csIdle, -11 on timeout, -14 or -20 for resolver or reset errors, and -16 for protocol errors.
// The compare-exchange lets only one caller move csIdle to csConnecting. A missing coDoTransport
// throws instead of returning.
int32_t TClient::Connect(const std::string& Host, uint16_t Port, const std::string& Nickname,
                         const std::string& LoginName, const std::string& Password,
                         const std::string& Channel, const std::string& SubChannel,
                         const std::string& ChannelPassword, bool Anonymous, bool LoginFlag,
                         int32_t /*Reserved*/, std::string& ErrorText) {
  if (!(FOptions & coDoTransport))
    throw EProtocol("CoDoTransport not in Client OPtions. This function can not be called");
  // A generic exception caught at the end leaves this value unchanged, so it stays -50 unless a
  // step sets it first.
  int32_t Result = -50;
  uint8_t Idle = csIdle;
  if (!FState.compare_exchange_strong(Idle, csConnecting))
    return -50;
  TLoginRequest Request{Nickname,   LoginName,       Password,  Channel,
                        SubChannel, ChannelPassword, Anonymous, LoginFlag};
  TPacketPtr Reply;
  try {
    std::string Address = TUdpSocket::Resolve(Host);
    FUDP->Open(Address, Port);
    LogFmt(lkDebug, "Client Open", "host %1 resolved to %2", Host, Address);
    TPacketPtr Step1 = BuildLoginStep1(Request);
    FLogoutSent = false;
    LogDebug("Client Open", "Send LoginStep1");
    Step1->SetCrc();
    FLoginSocketError = 0;
    // Capture before sending: a server on the same machine can answer before
    // the next line runs, and a reply that finds no capture is dropped.
    FBuffer->SetCaptureLoginReply(true);
    FUDP->Send(Step1->Memory(), static_cast<size_t>(Step1->Size()));
    Step1.reset();
    LogDebug("Client Open", "Waiting for LoginStep2");
    int Error = 0;
    // There are 61 polls 50 ms apart, so the wait lasts about 3 seconds at most.
    for (int I = 0; I < 61; ++I) {
      Reply = FBuffer->TakeLoginReply();
      if (Reply)
        break;
      // A closed port answers at once; no need to wait out the time.
      Error = FLoginSocketError.exchange(0);
      if (Error == seConnectionReset)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Capture is switched off before the reply is examined, so replies that arrive later are not
    // held.
    FBuffer->SetCaptureLoginReply(false);
    if (!Reply && Error == seConnectionReset)
      throw MakeSocketError(Error);
    if (!Reply) {
      // The code is set before throwing, because the generic catch below does not overwrite
      // Result.
      Result = -11;
      throw Exception("Timeout on recv LoginStep2 wait");
    }
    LogDebug("Client Open", "LoginStep2 received");
    CheckLoginReply(*Reply);
    // Copies the reply bytes so the packet can be released. LoginStep3 reads only fixed offsets
    // from the copy.
    std::vector<uint8_t> Copy(Reply->Memory(), Reply->Memory() + LoginReplySize);
    Reply.reset();
    // On failure LoginStep3 does its own cleanup and sets csIdle, so its return value goes
    // straight to the caller.
    return LoginStep3(Copy.data(), Host, Port, Request, ErrorText);
  } catch (const EProtocol& E) {
    Result = -16;
    LogError("Client Open", std::string("Eprotocol: ") + E.what());
  } catch (const ESocketError& E) {
    Result = ResolverOrResetResult(E.Code());
    LogError("Client Open", std::string("EidSocket: ") + E.what());
  } catch (const std::exception& E) {
    LogError("Client Open", std::string("Exception: ") + E.what());
  }
  // Shared cleanup for every caught failure: stop the capture, drop the reply, close the socket
  // and return to csIdle so another Connect can start.
  FBuffer->SetCaptureLoginReply(false);
  Reply.reset();
  ResetSocket();
  FState = csIdle;
  return Result;
}

// Runs the login from a step-2 reply obtained elsewhere, without a socket, passing host "nohost"
// and port 0. It returns -50 if not idle, -16 for a malformed reply, and otherwise LoginStep3's
// result.
int32_t TClient::LoginWithReply(const void* Reply, size_t Size, const TLoginRequest& Request,
                                std::string& ErrorText) {
  uint8_t Idle = csIdle;
  if (!FState.compare_exchange_strong(Idle, csConnecting))
    return -50;
  FLogoutSent = false;
  try {
    if (Size != LoginReplySize)
      throw EProtocol("LoginStep 2 packet to short");
    TPacket P(Reply, static_cast<int32_t>(Size));
    CheckLoginReply(P);
    return LoginStep3(P.Memory(), "nohost", 0, Request, ErrorText);
  } catch (const EProtocol& E) {
    LogError("Client Open", std::string("Eprotocol: ") + E.what());
  }
  FState = csIdle;
  return -16;
}

// R must hold LoginReplySize bytes, which both callers check. It reads the result code at 88, the
// connection id at 172, the own player id at 176 and the server version at 80.
int32_t TClient::LoginStep3(const uint8_t* R, const std::string& Host, uint16_t Port,
                            const TLoginRequest& Request, std::string& ErrorText) {
  int32_t Result = -50;
  const int32_t LoginResult = GetLE<int32_t>(R + 88);
  const uint32_t Me = GetLE<uint32_t>(R + 176);
  const uint32_t ConnectionId = GetLE<uint32_t>(R + 172);
  bool Added = false;
  // The lock is deferred so that failures before the connection is added never hold it. The
  // unique_lock releases it on every return or throw.
  std::unique_lock<std::mutex> Dispatch(FDispatchLock, std::defer_lock);
  try {
    // Any code other than 1 is a refusal. Codes not listed leave Result at -50.
    if (LoginResult != 1) {
      std::string Text;
      switch (LoginResult) {
      case -1:
      case -21:
        Text = "Bad login", Result = -21;
        break;
      case -2:
        Text = "Server is full", Result = -13;
        break;
      case -3:
        Text = "No Anonymous", Result = -17;
        break;
      case -4:
        Text = "Nick in use", Result = -116;
        break;
      case -5:
        Text = "Client version not supported", Result = -18;
        break;
      case -6:
        Text = "Client ip banned", Result = -22;
        break;
      case -7:
        Text = "Login already in use", Result = -23;
        break;
      default:
        Text = Format("Bad Error code (%d)", LoginResult);
      }
      throw Exception(Text);
    }
    const std::string SocketHost = FUDP ? FUDP->RemoteHost() : std::string("0.0.0.0");
    const uint16_t SocketPort = FUDP ? FUDP->RemotePort() : 0;
    std::array<uint16_t, 4> Version;
    for (size_t I = 0; I < 4; ++I)
      Version[I] = GetLE<uint16_t>(R + 80 + 2 * I);
    // Only major version 2 with a third component of at least 17 is accepted. For example,
    // 2.0.16.x is refused with -19.
    if (Version[0] != 2 || Version[2] < 17) {
      Result = -19;
      TByteWriter W;
      // The header is 24 bytes and the extra byte makes 25. The zeros pad the packet to 120 bytes.
      W.U16(PacketClassCommand).I16(5).U32(0).U32(Me).U32(1).U16(0).U8(0).U8(0).U32(0);
      W.U8(0).Zeros(120 - 25);
      auto Refusal = std::make_unique<TPacket>(W.Data().data(), static_cast<int32_t>(W.Size()));
      // Sent unbound because no connection exists yet for Me, so the peer address is given
      // explicitly.
      Refusal->SetPeer(SocketHost, SocketPort, "");
      {
        std::lock_guard<std::mutex> G(FBufferLock);
        FBuffer->SendUnbound(std::move(Refusal));
      }
      // The socket is reset below: let the refusal leave first.
      for (int I = 0; I < 50 && FBuffer->UnboundCount() > 0; ++I)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      throw Exception("Server version not supported");
    }
    FPlayerId = Me;
    // Channel ids start at -1 until the server reports a channel.
    FChannelId = -1;
    FChannelParentId = -1;
    FLastWhisperer = -1;
    {
      std::lock_guard<std::mutex> G(FInfoLock);
      FServerName = GetShortString(R + 20, 29);
      FServerAddress = FUDP ? SocketHost + ":" + std::to_string(SocketPort) : "0.0.0.0:0";
      FServerHost = FUDP ? Host + ":" + std::to_string(Port) : "nohost:0";
      FServerPlatform = GetShortString(R + 50, 29);
      FServerVersion = Version;
      FWelcomeMessage = GetShortString(R + 180, 255);
    }
    FSupportedCodecs = GetLE<uint32_t>(R + 92);
    FServerValue2 = GetLE<uint32_t>(R + 96);
    FServerType = GetLE<uint16_t>(R + 100);
    StorePermissions(R + 102);
    FServerMaxUsers = GetLE<uint32_t>(R + 168);

    // Nothing the server sends for this connection is handled before kind 2.
    Dispatch.lock();
    {
      std::lock_guard<std::mutex> G(FBufferLock);
      // Added is set right after adding, so that any later failure removes this connection again.
      FBuffer->AddConnection(Me, ConnectionId, SocketHost, SocketPort,
                             (FOptions & coClientDoesLogin) ? 1 : 0, "");
      Added = true;
      TByteWriter W;
      // The same header as the refusal, but with the third uint32 set to 0 and the following byte
      // set to 1. The channel strings and the download limit come next.
      W.U16(PacketClassCommand).I16(5).U32(0).U32(Me).U32(0).U16(0).U8(0).U8(0).U32(0);
      W.U8(1).U8(0);
      W.ShortString(Request.Channel, 29);
      W.ShortString(Request.SubChannel, 29);
      W.ShortString(Request.ChannelPassword, 29);
      W.I32(FDownloadLimit);
      LogDebug("Client Open", "Sending LoginStep3");
      FBuffer->SendPacket(
          std::make_unique<TPacket>(W.Data().data(), static_cast<int32_t>(W.Size())));
      // The upload limit can only be set once the connection exists.
      FBuffer->SetUploadLimit(Me, FUploadLimit);
    }
    Result = 0;
    FDisconnectReported = false;
    // Raised while the dispatch lock is still held, so this event precedes any handling of packets
    // for this connection.
    TcbConnecting E{};
    E.Kind = cb_connecting;
    SetField(E.ServerName, ServerName());
    SetField(E.WelcomeMessage, WelcomeMessage());
    Raise(E);
    return Result;
  } catch (const ESocketError& E) {
    Result = ResolverOrResetResult(E.Code());
    LogError("Client Open", std::string("EidSocket: ") + E.what());
  } catch (const std::exception& E) {
    // Only a refused login copies the server's text at 180 into ErrorText. An empty text leaves
    // the caller's ErrorText unchanged.
    if (LoginResult != 1) {
      std::string Text = GetShortString(R + 180, 255);
      if (!Text.empty())
        ErrorText = Text;
    }
    LogError("Client Open", std::string("Exception: ") + E.what());
  }
  // A connection left behind would time out later and report an end of a
  // connection that never began.
  if (Added) {
    std::lock_guard<std::mutex> G(FBufferLock);
    FBuffer->RemoveConnection(Me);
  }
  // The socket is closed and the state returns to csIdle, and the dispatch lock is released as the
  // function returns.
  ResetSocket();
  FState = csIdle;
  return Result;
}

} // namespace orlavonix
