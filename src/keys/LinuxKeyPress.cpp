#include "keys/LinuxKeyPress.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "protocol/logdebug.h"

// Xlib last: its macros (None, Bool, KeyPress, ...) must not reach our headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

namespace orlavonix {

// ---------------------------------------------------------------- change reports

void ReportKeymapChanges(const uint8_t (&Old)[32], const uint8_t (&New)[32],
                         const TKeyReport& Report) {
  for (int I = 0; I < 32; ++I) {
    const uint8_t Changed = Old[I] ^ New[I];
    if (!Changed)
      continue;
    for (int B = 0; B < 8; ++B)
      if ((Changed & New[I]) & (1u << B))
        Report(itKeyboard, static_cast<uint8_t>(8 * I + B), true);
    for (int B = 0; B < 8; ++B)
      if ((Changed & Old[I]) & (1u << B))
        Report(itKeyboard, static_cast<uint8_t>(8 * I + B), false);
  }
}

void ReportPointerChanges(unsigned Old, unsigned New, const TKeyReport& Report) {
  struct {
    unsigned Mask;
    uint8_t Code;
  } const Buttons[] = {{Button1Mask, 0}, {Button2Mask, 2}, {Button3Mask, 1}};
  for (const auto& B : Buttons)
    if ((Old ^ New) & B.Mask)
      Report(itMouse, B.Code, (New & B.Mask) != 0);
}

TSamplerOptions TSamplerOptions::FromEnvironment() {
  TSamplerOptions O;
  const char* W = std::getenv("WAYLAND_DISPLAY");
  O.WaylandSession = W && *W;
  const char* P = std::getenv("ORLAVONIX_KEY_POLLING");
  O.ForcePolling = P && std::strcmp(P, "1") == 0;
  return O;
}

// ---------------------------------------------------------------- sampler thread

TkbSamplerThread::TkbSamplerThread(TKeyNotify Notify, TSamplerOptions Options)
    : FNotify(std::move(Notify)), FOptions(Options) {
  Start();
}

TkbSamplerThread::~TkbSamplerThread() {
  Stop();
}

void TkbSamplerThread::Stop() {
  {
    std::lock_guard<std::mutex> G(FWaitLock);
    FStopping = true;
    Terminate();
  }
  FWakeUp.SetEvent();
  FWake.notify_all();
  WaitFor();
}

// An equal value is dropped only when it is the latest one waiting for that
// key: dropping it behind a later opposite value would leave the user
// interface with the wrong final state of a key that is really held.
void TkbSamplerThread::PostKey(uint8_t InputType, uint8_t KeyCode, bool Pressed) {
  const uint32_t Value = PackKeyValue(InputType, KeyCode, Pressed);
  {
    std::lock_guard<std::mutex> G(FLock);
    bool Redundant = false;
    for (auto It = FPending.rbegin(); It != FPending.rend(); ++It)
      if ((*It & 0xFFFF) == (Value & 0xFFFF)) {
        Redundant = *It == Value;
        break;
      }
    if (!Redundant)
      FPending.push_back(Value);
  }
  if (FNotify)
    FNotify();
}

bool TkbSamplerThread::TakeKey(uint8_t& InputType, uint8_t& KeyCode, bool& Pressed) {
  uint32_t Value;
  {
    std::lock_guard<std::mutex> G(FLock);
    if (FPending.empty())
      return false;
    Value = FPending.front();
    FPending.pop_front();
  }
  UnpackKeyValue(Value, InputType, KeyCode, Pressed);
  return true;
}

size_t TkbSamplerThread::PendingCount() const {
  std::lock_guard<std::mutex> G(FLock);
  return FPending.size();
}

bool TkbSamplerThread::WaitForPasses(uint64_t Count, std::chrono::milliseconds Timeout) const {
  const uint64_t Target = Passes() + Count;
  std::unique_lock<std::mutex> L(FWaitLock);
  return FWake.wait_for(L, Timeout, [&] { return Passes() >= Target || FEnded; }) &&
         Passes() >= Target;
}

bool TkbSamplerThread::Look(std::chrono::milliseconds Timeout) {
  const uint64_t Ticket = FLooksAsked.fetch_add(1, std::memory_order_acq_rel) + 1;
  FWakeUp.SetEvent();
  std::unique_lock<std::mutex> L(FWaitLock);
  return FWake.wait_for(L, Timeout, [&] {
    return FLooksDone.load(std::memory_order_acquire) >= Ticket || FEnded;
  }) && FLooksDone.load(std::memory_order_acquire) >= Ticket;
}

bool TkbSamplerThread::WaitSampling(std::chrono::milliseconds Timeout) const {
  std::unique_lock<std::mutex> L(FWaitLock);
  FWake.wait_for(L, Timeout, [&] { return Sampling() || FEnded; });
  return Sampling();
}

namespace {

using TClock = std::chrono::steady_clock;

// Asks the server for raw key and button events of every device on the root window; the major
// opcode of XInputExtension when it agreed, else -1 (no XInput 2: the sampler polls).
int SelectRawInput(Display* D, Window Root) {
  int Opcode = 0, Event = 0, Error = 0;
  if (!XQueryExtension(D, "XInputExtension", &Opcode, &Event, &Error))
    return -1;
  int Major = 2, Minor = 0;
  if (XIQueryVersion(D, &Major, &Minor) != Success || Major < 2)
    return -1;
  unsigned char Bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(Bits, XI_RawKeyPress);
  XISetMask(Bits, XI_RawKeyRelease);
  XISetMask(Bits, XI_RawButtonPress);
  XISetMask(Bits, XI_RawButtonRelease);
  XIEventMask Mask{XIAllMasterDevices, static_cast<int>(sizeof(Bits)), Bits};
  if (XISelectEvents(D, Root, &Mask, 1) != Success)
    return -1;
  XSync(D, False);
  return Opcode;
}

// Takes every event Xlib has read or can read without blocking; true when one was raw input.
bool DrainInput(Display* D, int Opcode) {
  bool Input = false;
  while (XPending(D) > 0) {
    XEvent E;
    XNextEvent(D, &E);
    if (E.type == GenericEvent && E.xcookie.extension == Opcode)
      Input = true;
  }
  return Input;
}

// Sleeps until one of the descriptors is readable or Timeout (-1: none) has passed.
void WaitReadable(int WakeFd, int XFd, int TimeoutMs) {
  pollfd P[2] = {{WakeFd, POLLIN, 0}, {XFd, POLLIN, 0}};
  const nfds_t N = XFd >= 0 ? 2 : 1;
  while (poll(P, N, TimeoutMs) < 0 && errno == EINTR) {
  }
}

} // namespace

void TkbSamplerThread::Execute() {
  // Named so that a profiler or window_bench.py can find it among the program's threads.
  pthread_setname_np(pthread_self(), "kbSampler");
  FThreadId.store(static_cast<int>(gettid()), std::memory_order_release);
  Display* D = XOpenDisplay(nullptr);
  if (!D) {
    LogError("TkbSamplerThread.Execute", "unable to open display");
    {
      std::lock_guard<std::mutex> G(FWaitLock);
      FEnded = true;
    }
    FWake.notify_all();
    return;
  }
  const Window Root = XDefaultRootWindow(D);
  const int Opcode = FOptions.ForcePolling ? -1 : SelectRawInput(D, Root);
  const bool Events = Opcode >= 0;
  char Keymap[32];
  uint8_t Old[32];
  uint8_t New[32];
  XQueryKeymap(D, Keymap);
  std::memcpy(Old, Keymap, sizeof(Old));
  Window RootRet, ChildRet;
  int RootX, RootY, WinX, WinY;
  unsigned OldMask = 0;
  XQueryPointer(D, Root, &RootRet, &ChildRet, &RootX, &RootY, &WinX, &WinY, &OldMask);
  FMode.store(Events ? TSamplerMode::Events : TSamplerMode::Polling, std::memory_order_release);
  {
    std::lock_guard<std::mutex> G(FWaitLock);
    FSampling.store(true, std::memory_order_release);
  }
  FWake.notify_all();

  bool SawChange = false;
  bool WaylandNoted = false;
  auto Post = [&](uint8_t Type, uint8_t Code, bool Pressed) {
    SawChange = true;
    PostKey(Type, Code, Pressed);
  };
  const auto Started = TClock::now();
  const auto QuietLimit = FOptions.Interval * FOptions.WaylandQuietPasses;
  auto LastPass = Started;
  bool Input = false;    // raw input since the last pass
  bool FollowUp = false; // the pass after one that input started is still due
  const int XFd = Events ? ConnectionNumber(D) : -1;

  while (true) {
    {
      std::lock_guard<std::mutex> G(FWaitLock);
      if (FStopping)
        break;
    }
    if (Events)
      Input = DrainInput(D, Opcode) || Input;
    const uint64_t Asked = FLooksAsked.load(std::memory_order_acquire);
    const bool Wanted = !Events || Input || FollowUp || Asked > FLooksDone.load();
    const auto Now = TClock::now();
    std::optional<TClock::time_point> Due;
    // A pass asked for by Look keeps the rate too, so it can never stand in for a follow-up
    // pass that comes too early to see a release.
    if (Wanted)
      Due = std::max(Now, LastPass + FOptions.Interval);
    if (!Due || *Due > Now) {
      std::optional<TClock::time_point> Until = Due;
      if (FOptions.WaylandSession && !WaylandNoted && !SawChange) {
        const auto Note = Started + QuietLimit;
        Until = Until ? std::min(*Until, Note) : Note;
      }
      int TimeoutMs = -1;
      if (Until)
        TimeoutMs = static_cast<int>(std::max<int64_t>(
            0, std::chrono::ceil<std::chrono::milliseconds>(*Until - Now).count()));
      if (!Due || TimeoutMs > 0)
        WaitReadable(FWakeUp.ReadFd(), XFd, TimeoutMs);
      FWakeUp.ResetEvent();
      if (FOptions.WaylandSession && !WaylandNoted && !SawChange &&
          TClock::now() - Started >= QuietLimit) {
        WaylandNoted = true;
        LogFmt(lkWarning, "TkbSamplerThread.Execute",
               "WAYLAND_DISPLAY is set and no key change was seen in %1 s: on a Wayland desktop "
               "keys pressed in other programs' windows do not reach this program, so key "
               "bindings and push-to-talk stay silent there",
               static_cast<int64_t>(
                   std::chrono::duration_cast<std::chrono::seconds>(QuietLimit).count()));
      }
      if (!Due || TClock::now() < *Due)
        continue;
    }
    const bool ByInput = Input;
    Input = false;
    try {
      XQueryKeymap(D, Keymap);
      std::memcpy(New, Keymap, sizeof(New));
      ReportKeymapChanges(Old, New, Post);
      std::memcpy(Old, New, sizeof(Old));

      unsigned NewMask = 0;
      XQueryPointer(D, Root, &RootRet, &ChildRet, &RootX, &RootY, &WinX, &WinY, &NewMask);
      ReportPointerChanges(OldMask, NewMask, Post);
      OldMask = NewMask;
    } catch (const std::exception& E) {
      LogException("TkbSamplerThread.Execute", E);
    }
    LastPass = TClock::now();
    FollowUp = Events && ByInput;
    {
      // Under the lock: orders this notification after a waiter's check.
      std::lock_guard<std::mutex> G(FWaitLock);
      FPasses.fetch_add(1, std::memory_order_acq_rel);
      FLooksDone.store(Asked, std::memory_order_release);
    }
    FWake.notify_all();
  }
  FSampling.store(false, std::memory_order_release);
  FMode.store(TSamplerMode::Starting, std::memory_order_release);
  XCloseDisplay(D);
  {
    std::lock_guard<std::mutex> G(FWaitLock);
    FEnded = true;
  }
  FWake.notify_all();
}

// ---------------------------------------------------------------- interceptor

TXLibKeyInterceptor::TXLibKeyInterceptor(TClientKeyPressBase& Owner, _XDisplay* NamesDisplay,
                                         TKeyNotify Notify, TSamplerOptions Options)
    : TKeyInterceptorBase(Owner) {
  try {
    XInitThreads();
    FDisplay = NamesDisplay;
    if (!FDisplay) {
      FDisplay = XOpenDisplay(nullptr);
      FOwnsDisplay = FDisplay != nullptr;
    }
    FSampler = std::make_unique<TkbSamplerThread>(std::move(Notify), Options);
  } catch (const std::exception& E) {
    if (Owner.Program())
      Owner.Program()->ShowError(E.what());
  }
}

TXLibKeyInterceptor::~TXLibKeyInterceptor() {
  FSampler.reset(); // stops and waits; values still waiting are dropped
  if (FOwnsDisplay && FDisplay)
    XCloseDisplay(FDisplay);
}

std::string TXLibKeyInterceptor::KeyName(uint8_t InputType, uint8_t KeyCode) {
  if (InputType == itKeyboard) {
    if (!FDisplay)
      return "Unknown key";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    KeySym Sym = XKeycodeToKeysym(FDisplay, KeyCode, 0);
#pragma GCC diagnostic pop
    if (Sym == NoSymbol)
      return "Unknown key";
    const char* Name = XKeysymToString(Sym);
    if (!Name || !*Name)
      return "Unknown key";
    return Name;
  }
  if (InputType == itMouse && KeyCode <= 3)
    return Format("Mouse btn %d", KeyCode);
  return "Unknown key";
}

void TXLibKeyInterceptor::ProcessKey() {
  if (!FSampler)
    return;
  uint8_t Type, Code;
  bool Pressed;
  if (!FSampler->TakeKey(Type, Code, Pressed))
    return;
  if (Type == itKeyboard)
    KeyboardChange(Code, Pressed);
  else
    MouseChange(Code, Pressed);
}

// ---------------------------------------------------------------- key press object

TLinuxKeyPress::TLinuxKeyPress(TKeyClient* Client, TKeyProgram* Program, _XDisplay* ToolkitDisplay)
    : TClientKeyPressBase(Client, Program), FToolkitDisplay(ToolkitDisplay) {}

TLinuxKeyPress::~TLinuxKeyPress() {
  FInterceptor.reset();
}

void TLinuxKeyPress::AssignInterceptor(int Kind) {
  try {
    FInterceptor.reset();
    if (Kind == 1)
      FInterceptor =
          std::make_unique<TXLibKeyInterceptor>(*this, FToolkitDisplay, FNotify, FOptions);
  } catch (const std::exception& E) {
    LogException("TLinuxKeyPress.AssignInterceptor", E);
    if (Program())
      Program()->ShowError(E.what());
  }
}

} // namespace orlavonix
