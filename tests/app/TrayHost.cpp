// A minimal system tray for the tray tests: owns the _NET_SYSTEM_TRAY_S<screen> selection,
// announces itself, and embeds every icon that asks to dock. Prints "READY" once it owns the
// selection and "DOCK <window>" for each dock request. Ends when standard input closes.
#include <cstdio>
#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Acts as a minimal system tray on the X display for the tray tests. It creates a window, claims
// the screen's _NET_SYSTEM_TRAY_S selection and announces itself with a MANAGER client message on
// the root window. It then loops, reparenting into its window every icon that sends a dock
// request. It prints "READY" once it owns the selection and "DOCK <window>" for each docked icon,
// flushing each line so the parent sees it at once. It stops when standard input reaches end of
// file, a read from it fails, or poll fails.
int main() {
  Display* D = XOpenDisplay(nullptr);
  if (!D) {
    std::fprintf(stderr, "tray host: no display\n");
    return 2;
  }
  const int Screen = DefaultScreen(D);
  const Window Root = RootWindow(D, Screen);
  const Window Tray = XCreateSimpleWindow(D, Root, 0, 0, 200, 40, 0, 0, 0);
  char SelName[32];
  std::snprintf(SelName, sizeof SelName, "_NET_SYSTEM_TRAY_S%d", Screen);
  const Atom Selection = XInternAtom(D, SelName, False);
  const Atom Opcode = XInternAtom(D, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom Manager = XInternAtom(D, "MANAGER", False);
  const Atom VisualAtom = XInternAtom(D, "_NET_SYSTEM_TRAY_VISUAL", False);
  const Atom OrientationAtom = XInternAtom(D, "_NET_SYSTEM_TRAY_ORIENTATION", False);

  // The visual and orientation properties go on the tray window before the selection is claimed,
  // so they are already there when an icon reads them; 0 is horizontal.
  long Visual = static_cast<long>(XVisualIDFromVisual(DefaultVisual(D, Screen)));
  XChangeProperty(D, Tray, VisualAtom, XA_VISUALID, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&Visual), 1);
  long Horizontal = 0;
  XChangeProperty(D, Tray, OrientationAtom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&Horizontal), 1);
  XSelectInput(D, Tray, SubstructureNotifyMask | StructureNotifyMask);
  XMapWindow(D, Tray);
  XSetSelectionOwner(D, Selection, Tray, CurrentTime);
  // XSetSelectionOwner reports no failure itself, so the owner is read back; exit code 3 means
  // another client holds it.
  if (XGetSelectionOwner(D, Selection) != Tray) {
    std::fprintf(stderr, "tray host: selection taken\n");
    return 3;
  }
  XEvent Announce{};
  Announce.xclient.type = ClientMessage;
  Announce.xclient.window = Root;
  Announce.xclient.message_type = Manager;
  Announce.xclient.format = 32;
  Announce.xclient.data.l[0] = CurrentTime;
  Announce.xclient.data.l[1] = static_cast<long>(Selection);
  Announce.xclient.data.l[2] = static_cast<long>(Tray);
  XSendEvent(D, Root, False, StructureNotifyMask, &Announce);
  XFlush(D);
  std::printf("READY\n");
  std::fflush(stdout);

  pollfd Fds[2] = {{ConnectionNumber(D), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    // Events Xlib has already read from the socket would not wake poll, so the queue is drained
    // before every poll; the 1 s timeout bounds each wait.
    while (XPending(D)) {
      XEvent E;
      XNextEvent(D, &E);
      // Opcode 0 is SYSTEM_TRAY_REQUEST_DOCK; data.l[2] is the icon's window.
      if (E.type == ClientMessage && E.xclient.message_type == Opcode && E.xclient.data.l[1] == 0) {
        const Window Icon = static_cast<Window>(E.xclient.data.l[2]);
        XReparentWindow(D, Icon, Tray, 0, 0);
        XResizeWindow(D, Icon, 24, 24);
        XMapWindow(D, Icon);
        XFlush(D);
        std::printf("DOCK %lu\n", Icon);
        std::fflush(stdout);
      }
    }
    if (poll(Fds, 2, 1000) < 0)
      break;
    // When the test closes its end of the pipe, poll reports POLLHUP and read returns 0, which
    // ends the loop; any byte actually read is thrown away.
    if (Fds[1].revents & (POLLIN | POLLHUP)) {
      char C;
      if (read(STDIN_FILENO, &C, 1) <= 0)
        break;
    }
  }
  XCloseDisplay(D);
  return 0;
}
