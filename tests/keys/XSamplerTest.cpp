// The sampler against a real X server: keys and buttons injected with XTEST
// travel the notification road into the key bindings.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

#include "KeyFakes.h"
#include "XvfbServer.h"
#include "keys/LinuxKeyPress.h"
#include "protocol/logdebug.h"
#include "support/LogCapture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace orlavonix;
using namespace orlavonix::test;
using namespace std::chrono_literals;

namespace {

// Stands in for the program's event loop: the sampler's notifications are
// counted, and the test thread (the user-interface thread here) handles one
// value per notification, as the key notification event would.
class TKeyLoop {
public:
  TKeyNotify Hook() {
    return [this] {
      {
        std::lock_guard<std::mutex> G(FLock);
        ++FPosted;
      }
      FWake.notify_all();
    };
  }
  // Handles notifications until Done() holds or the time is up.
  template <typename F>
  bool PumpUntil(TClientKeyPressBase& Press, F Done, std::chrono::milliseconds Timeout = 10s) {
    auto Deadline = std::chrono::steady_clock::now() + Timeout;
    while (!Done()) {
      std::unique_lock<std::mutex> L(FLock);
      if (!FWake.wait_until(L, Deadline, [&] { return FPosted > FHandled; }))
        return Done();
      ++FHandled;
      L.unlock();
      Press.ProcessKeyNotification();
    }
    return true;
  }
  uint64_t Posted() {
    std::lock_guard<std::mutex> G(FLock);
    return FPosted;
  }
  // Handles every notification posted so far, without waiting. After the
  // sampler has completed a pass, everything that pass saw has been posted.
  void Drain(TClientKeyPressBase& Press) {
    std::unique_lock<std::mutex> L(FLock);
    while (FPosted > FHandled) {
      ++FHandled;
      L.unlock();
      Press.ProcessKeyNotification();
      L.lock();
    }
  }

private:
  std::mutex FLock;
  std::condition_variable FWake;
  uint64_t FPosted = 0;
  uint64_t FHandled = 0;
};

// The sampler thread's context switches so far: each one is a wake-up (or a preemption while it
// ran), read from the kernel's per-thread counts.
uint64_t ContextSwitches(int Tid) {
  std::ifstream In("/proc/self/task/" + std::to_string(Tid) + "/status");
  std::string Line;
  uint64_t Sum = 0;
  while (std::getline(In, Line))
    if (Line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        Line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      Sum += std::stoull(Line.substr(Line.find(':') + 1));
  return Sum;
}

// Each test runs twice: with the server's raw input events waking the sampler, and with the
// polling forced.
class XSampler : public testing::TestWithParam<TSamplerMode> {
protected:
  TXvfbServer Server;
  Display* Injector = nullptr;
  test::TLogCapture* Log = nullptr;
  TCallLog Calls;
  TFakeKeyClient Client{Calls};
  TFakeKeyProgram Program{Calls};
  TKeyLoop Loop;
  std::vector<std::string> Seen; // key changes that reached KeyEvent
  uint8_t KeyA = 0;
  uint8_t KeyB = 0;

  void SetUp() override {
    std::string Name = Server.Start();
    ASSERT_FALSE(Name.empty()) << "no private X server: " << Server.Error;
    setenv("DISPLAY", Name.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("ORLAVONIX_KEY_POLLING");
    Injector = XOpenDisplay(Name.c_str());
    ASSERT_NE(Injector, nullptr);
    int Ev, Er, Maj, Min;
    ASSERT_TRUE(XTestQueryExtension(Injector, &Ev, &Er, &Maj, &Min));
    KeyA = static_cast<uint8_t>(XKeysymToKeycode(Injector, XK_a));
    KeyB = static_cast<uint8_t>(XKeysymToKeycode(Injector, XK_b));
    ASSERT_NE(KeyA, 0);
    ASSERT_NE(KeyB, 0);
    Log = &test::TLogCapture::Install();
  }
  void TearDown() override {
    if (Injector)
      XCloseDisplay(Injector);
    SetGlobalLog(std::make_unique<TNullLog>());
    Server.Stop();
  }

  TSamplerOptions Options() const {
    TSamplerOptions O;
    O.ForcePolling = GetParam() == TSamplerMode::Polling;
    return O;
  }
  std::unique_ptr<TLinuxKeyPress> MakePress(std::optional<TSamplerOptions> Given = {}) {
    auto Press = std::make_unique<TLinuxKeyPress>(&Client, &Program);
    Press->SetKeyNotify(Loop.Hook());
    Press->SetSamplerOptions(Given ? *Given : Options());
    Press->SetOnKey([this](uint8_t T, uint8_t C, bool P) {
      Seen.push_back(std::to_string(T) + ":" + std::to_string(C) + (P ? "+" : "-"));
    });
    Press->AssignInterceptor(1);
    // Until the sampler has read its first state, a key change may become part
    // of that state and is then rightly not reported.
    EXPECT_TRUE(Sampler(*Press)->WaitSampling(10s));
    EXPECT_EQ(Sampler(*Press)->Mode(), GetParam());
    return Press;
  }
  static TkbSamplerThread* Sampler(TLinuxKeyPress& Press) {
    return static_cast<TXLibKeyInterceptor*>(Press.Interceptor())->Sampler();
  }
  // The sampler has compared what the server knows now, and its reports are handled.
  void Settle(TLinuxKeyPress& Press, int Looks = 1) {
    for (int I = 0; I < Looks; ++I)
      ASSERT_TRUE(Sampler(Press)->Look(10s));
    Loop.Drain(Press);
  }
  void Key(uint8_t Code, bool Down) {
    XTestFakeKeyEvent(Injector, Code, Down ? True : False, CurrentTime);
    XSync(Injector, False);
  }
  void Button(unsigned XButton, bool Down) {
    XTestFakeButtonEvent(Injector, XButton, Down ? True : False, CurrentTime);
    XSync(Injector, False);
  }
  bool SeenCount(size_t N, TLinuxKeyPress& Press) {
    return Loop.PumpUntil(Press, [&] { return Seen.size() >= N; });
  }
};

std::string ModeName(const testing::TestParamInfo<TSamplerMode>& Info) {
  return Info.param == TSamplerMode::Events ? "RawInputEvents" : "ForcedPolling";
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Paths, XSampler,
                         testing::Values(TSamplerMode::Events, TSamplerMode::Polling), ModeName);

// One input change per row, in order; each must be reported once, and looking again while
// the state holds must report nothing more (a held key is one press, whatever auto-repeat does).
TEST_P(XSampler, TableOfPressesAndReleasesReportsEachChangeOnce) {
  auto Press = MakePress();
  struct TRow {
    bool IsKey;
    unsigned What; // 0 for KeyA, 1 for KeyB; or the X button
    bool Down;
    std::string Expected; // "type:code±", the key code filled in for keys
  };
  const TRow Rows[] = {
      {true, 0, true, "0:A+"},   {true, 0, false, "0:A-"},  {false, 1, true, "1:0+"},
      {false, 1, false, "1:0-"}, {false, 2, true, "1:2+"},  {false, 2, false, "1:2-"},
      {false, 3, true, "1:1+"},  {false, 3, false, "1:1-"}, {true, 1, true, "0:B+"},
      {false, 1, true, "1:0+"},  {true, 0, true, "0:A+"},   {true, 1, false, "0:B-"},
      {true, 0, false, "0:A-"},  {false, 1, false, "1:0-"},
  };
  auto Fill = [&](std::string E) {
    const auto At = E.find_first_of("AB");
    if (At != std::string::npos)
      E.replace(At, 1, std::to_string(E[At] == 'A' ? KeyA : KeyB));
    return E;
  };
  for (const auto& R : Rows) {
    const size_t Before = Seen.size();
    if (R.IsKey)
      Key(R.What == 0 ? KeyA : KeyB, R.Down);
    else
      Button(R.What, R.Down);
    ASSERT_TRUE(SeenCount(Before + 1, *Press)) << R.Expected;
    EXPECT_EQ(Seen.back(), Fill(R.Expected));
    Settle(*Press, 3);
    EXPECT_EQ(Seen.size(), Before + 1) << "no further report while " << R.Expected << " holds";
  }
  EXPECT_EQ(Sampler(*Press)->PendingCount(), 0u);
  EXPECT_TRUE(Program.Errors.empty());
}

TEST_P(XSampler, KeysAndButtonsReachTheBindingsWithTheirNames) {
  auto Press = MakePress();
  Press->SetPushToTalkKey(itKeyboard, KeyA);
  EXPECT_EQ(Press->PushToTalkKeyName(), "a");
  Press->AddCombo(MakeCombo(Mouse(0), NoKey(), NoKey(), 40));
  Press->AddCombo(MakeCombo(Mouse(1), NoKey(), NoKey(), 41));
  Press->AddCombo(MakeCombo(Mouse(2), NoKey(), NoKey(), 42));
  Calls.clear();

  Key(KeyA, true);
  ASSERT_TRUE(Loop.PumpUntil(*Press, [&] { return Client.PushToTalk; }));
  Key(KeyA, false);
  ASSERT_TRUE(Loop.PumpUntil(*Press, [&] { return !Client.PushToTalk; }));
  EXPECT_EQ(Calls, (TCallLog{"ptt on", "ptt off"}));
  Calls.clear();

  // X buttons 1, 2, 3 are mouse codes 0 (left), 2 (middle), 1 (right).
  const std::pair<unsigned, uint8_t> Buttons[] = {{1, 0}, {2, 2}, {3, 1}};
  for (auto [XButton, Code] : Buttons) {
    Button(XButton, true);
    ASSERT_TRUE(Loop.PumpUntil(*Press, [&] { return Press->KeyState(itMouse, Code); }));
    Button(XButton, false);
    ASSERT_TRUE(Loop.PumpUntil(*Press, [&] { return !Press->KeyState(itMouse, Code); }));
  }
  EXPECT_EQ(Calls, (TCallLog{"toggle 0", "toggle 2", "toggle 1"}));
  EXPECT_EQ(Press->KeyName(itMouse, 0), "Mouse btn 0");
  EXPECT_EQ(Press->KeyName(itMouse, 2), "Mouse btn 2");
  EXPECT_EQ(Press->KeyName(itMouse, 1), "Mouse btn 1");
  EXPECT_EQ(Press->KeyName(itKeyboard, static_cast<uint8_t>(XKeysymToKeycode(Injector, XK_space))),
            "space");
  EXPECT_EQ(Press->KeyName(itKeyboard, 3), "Unknown key") << "below the server's key codes";
  int MinCode = 0, MaxCode = 0;
  XDisplayKeycodes(Injector, &MinCode, &MaxCode);
  int PerCode = 0;
  KeySym* Map =
      XGetKeyboardMapping(Injector, static_cast<KeyCode>(MinCode), MaxCode - MinCode + 1, &PerCode);
  int Unmapped = -1;
  for (int Code = MinCode; Code <= MaxCode && Map; ++Code)
    if (Map[(Code - MinCode) * PerCode] == NoSymbol) {
      Unmapped = Code;
      break;
    }
  if (Map)
    XFree(Map);
  if (Unmapped >= 0) {
    EXPECT_EQ(Press->KeyName(itKeyboard, static_cast<uint8_t>(Unmapped)), "Unknown key")
        << "a code without a symbol in this layout: " << Unmapped;
  }
  EXPECT_TRUE(Program.Errors.empty());
}

TEST_P(XSampler, CombinationOfKeyAndButtonFiresOnceWhenComplete) {
  auto Press = MakePress();
  Press->AddCombo(MakeCombo(Kb(KeyA), Mouse(0), NoKey(), 22));
  Calls.clear();
  Key(KeyA, true);
  ASSERT_TRUE(SeenCount(1, *Press));
  Button(1, true);
  ASSERT_TRUE(SeenCount(2, *Press));
  Settle(*Press, 5);
  Button(1, false);
  Key(KeyA, false);
  ASSERT_TRUE(SeenCount(4, *Press));
  EXPECT_EQ(Calls, (TCallLog{"post 44 size 4"}));
}

TEST_P(XSampler, AQuickTapMayBeMissedButNeverLeavesAKeyDown) {
  auto Press = MakePress();
  Press->SetPushToTalkKey(itKeyboard, KeyA);
  for (int I = 0; I < 20; ++I) {
    Key(KeyA, true);
    Key(KeyA, false);
  }
  Settle(*Press, 3);
  EXPECT_EQ(Sampler(*Press)->PendingCount(), 0u);
  EXPECT_EQ(Seen.size() % 2, 0u) << "every reported press has its release";
  for (size_t I = 0; I < Seen.size(); ++I)
    EXPECT_EQ(Seen[I].back(), I % 2 == 0 ? '+' : '-');
  EXPECT_FALSE(Press->KeyState(itKeyboard, KeyA));
  EXPECT_FALSE(Client.PushToTalk);
}

TEST_P(XSampler, KeyHeldAtStartIsNotReportedUntilItChanges) {
  Key(KeyA, true);
  auto Press = MakePress();
  Settle(*Press, 3);
  EXPECT_TRUE(Seen.empty());
  Key(KeyA, false); // reported, but the table already says up: no key event
  Settle(*Press, 2);
  EXPECT_TRUE(Seen.empty());
  Key(KeyA, true);
  ASSERT_TRUE(SeenCount(1, *Press));
  EXPECT_EQ(Seen[0], "0:" + std::to_string(KeyA) + "+");
  Key(KeyA, false);
}

TEST_P(XSampler, ReplacingOrRemovingTheInterceptorStopsItsSampler) {
  auto Press = MakePress();
  Press->AssignInterceptor(1); // a new sampler with its own connection
  ASSERT_TRUE(Press->HasInterceptor());
  ASSERT_TRUE(Sampler(*Press)->WaitSampling(10s));
  Key(KeyA, true);
  ASSERT_TRUE(SeenCount(1, *Press));
  Press->AssignInterceptor(0);
  EXPECT_FALSE(Press->HasInterceptor());
  const uint64_t Posted = Loop.Posted();
  Key(KeyA, false);
  Key(KeyA, true);
  Key(KeyA, false);
  // Give a stray sampler every chance to report: a fresh one has looked after these changes.
  auto Probe = std::make_unique<TkbSamplerThread>(nullptr, Options());
  ASSERT_TRUE(Probe->Look(10s));
  Key(KeyA, true);
  ASSERT_TRUE(Probe->Look(10s));
  EXPECT_EQ(Probe->PendingCount(), 1u) << "the probe itself sees keys";
  Key(KeyA, false);
  Probe.reset();
  EXPECT_EQ(Loop.Posted(), Posted);
  EXPECT_EQ(Log->CountContaining("unable to open display"), 0u);
}

TEST_P(XSampler, WaylandSessionWithoutKeyChangesIsLoggedOnce) {
  TSamplerOptions Quiet = Options();
  Quiet.WaylandSession = true;
  Quiet.WaylandQuietPasses = 5;
  auto Press = MakePress(Quiet);
  auto* S = Sampler(*Press);
  auto Deadline = std::chrono::steady_clock::now() + 10s;
  while (Log->CountContaining("WAYLAND_DISPLAY") == 0 &&
         std::chrono::steady_clock::now() < Deadline)
    S->WaitForPasses(1, 50ms);
  ASSERT_EQ(Log->CountContaining("WAYLAND_DISPLAY"), 1u);
  Settle(*Press, 10);
  EXPECT_EQ(Log->CountContaining("WAYLAND_DISPLAY"), 1u) << "once only";

  // Not a Wayland session, or keys seen: no note.
  for (bool Wayland : {false, true}) {
    Log->Clear();
    TSamplerOptions O = Options();
    O.WaylandSession = Wayland;
    O.WaylandQuietPasses = 20;
    const auto Begin = std::chrono::steady_clock::now();
    auto Other = MakePress(O);
    if (Wayland) {
      Key(KeyA, true);
      Key(KeyA, false);
      Key(KeyA, true);
      ASSERT_TRUE(Loop.PumpUntil(*Other, [&] { return Other->KeyState(itKeyboard, KeyA); }));
      Key(KeyA, false);
    }
    // Past the quiet time (20 passes of 10 ms) with the sampler looking.
    while (std::chrono::steady_clock::now() - Begin < 400ms)
      ASSERT_TRUE(Sampler(*Other)->Look(10s));
    EXPECT_EQ(Log->CountContaining("WAYLAND_DISPLAY"), 0u) << Wayland;
  }
}

// Without input the raw-event sampler neither looks nor wakes; input brings a pass and the one
// that follows 10 ms later, then it sleeps again. The polling path looks on its own.
TEST_P(XSampler, NoPassAndNoWakeUpWhileNothingHappens) {
  auto Press = MakePress();
  auto* S = Sampler(*Press);
  ASSERT_GT(S->ThreadId(), 0);
  Settle(*Press);
  if (GetParam() == TSamplerMode::Polling) {
    EXPECT_TRUE(S->WaitForPasses(5, 10s)) << "polling looks without input";
    return;
  }
  // The follow-up of the start's passes, if any, is done once a quiet stretch has passed.
  while (S->WaitForPasses(1, 100ms)) {
  }
  const uint64_t Passes = S->Passes();
  const uint64_t Switches = ContextSwitches(S->ThreadId());
  EXPECT_FALSE(S->WaitForPasses(1, 500ms));
  EXPECT_EQ(S->Passes(), Passes);
  EXPECT_EQ(ContextSwitches(S->ThreadId()), Switches) << "the idle sampler woke up";

  Key(KeyA, true);
  ASSERT_TRUE(SeenCount(1, *Press));
  // The input's pass and the one 10 ms after it.
  auto Deadline = std::chrono::steady_clock::now() + 10s;
  while (S->Passes() < Passes + 2 && std::chrono::steady_clock::now() < Deadline)
    S->WaitForPasses(1, 100ms);
  EXPECT_EQ(S->Passes(), Passes + 2);
  EXPECT_FALSE(S->WaitForPasses(1, 300ms)) << "then none";
  EXPECT_EQ(Seen.size(), 1u);
  Key(KeyA, false);
  ASSERT_TRUE(SeenCount(2, *Press));
}
