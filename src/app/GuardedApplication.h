#pragma once

// The program's application object: an exception that escapes an event handler reaches the
// handler the main window installs instead of ending the program. Qt itself is not
// exception-safe, so handlers of our own catch at their edge first; this is the last net.

#include <exception>
#include <functional>

#include <QApplication>

namespace orlavonix {

class TGuardedApplication : public QApplication {
public:
  using THandler = std::function<void(const std::exception&)>;
  // Installs the program's style (app/FocusStyle.h) as well.
  TGuardedApplication(int& Argc, char** Argv);
  // An empty handler only logs.
  void SetExceptionHandler(THandler Handler) { FHandler = std::move(Handler); }
  bool notify(QObject* Receiver, QEvent* Event) override;
  // Hands an exception caught elsewhere to the installed handler.
  void HandleException(const std::exception& E);

  // The running application when it is one of ours.
  static TGuardedApplication* Instance();

private:
  THandler FHandler;
};

} // namespace orlavonix
