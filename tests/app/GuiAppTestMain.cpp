// main() of the window's tests: one application object for the whole executable, the
// program's own, so an exception escaping a handler reaches the window as in the program.
#include <gtest/gtest.h>

#include "app/GuardedApplication.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Test discovery runs this binary without the test environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  orlavonix::TGuardedApplication App(argc, argv);
  return RUN_ALL_TESTS();
}
