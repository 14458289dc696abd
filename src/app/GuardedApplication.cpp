/*
 * Puts every event delivery inside a try block. An exception escaping a handler goes to the
 * installed handler, or, when none is set, to the error log with its class name and message, and
 * the event is reported as not handled.
 */
#include "app/GuardedApplication.h"

#include <stdexcept>
#include <string>

#include "app/FocusStyle.h"
#include "base/Exceptions.h"
#include "protocol/logdebug.h"

namespace orlavonix {

TGuardedApplication::TGuardedApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
  InstallFocusStyle();
}

bool TGuardedApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const std::exception& E) {
    HandleException(E);
  } catch (...) {
    // Anything not derived from std::exception arrives as a runtime_error.
    HandleException(std::runtime_error("unknown exception"));
  }
  return false;
}

void TGuardedApplication::HandleException(const std::exception& E) {
  if (FHandler) {
    FHandler(E);
    return;
  }
  GlobalLog().Fmt(lkError, llImportant, "TGuardedApplication.notify", "Exception %1: %2",
                  std::string(ExceptionClassName(E)), std::string(E.what()));
}

TGuardedApplication* TGuardedApplication::Instance() {
  return dynamic_cast<TGuardedApplication*>(QCoreApplication::instance());
}

} // namespace orlavonix
