#pragma once

// What the window tests share besides the dialog driver (ModalDriver.h): the answers of the
// window's message boxes, input boxes and file dialog.

#include <string>
#include <vector>

#include "ModalDriver.h"
#include "app/MainWindow.h"

namespace orlavonix::test {

// Prompts that never show anything: questions get one fixed answer, input boxes and the
// file dialog are cancelled, errors and pages opened are noted for the test to read.
class TQuietPrompts : public TStandardPrompts {
public:
  explicit TQuietPrompts(bool ConfirmAnswer = true) : FConfirmAnswer(ConfirmAnswer) {}

  std::vector<std::string> Errors;
  std::vector<std::string> Opened;

  bool Confirm(const std::string&) override { return FConfirmAnswer; }
  bool AskText(const std::string&, const std::string&, std::string&, bool) override {
    return false;
  }
  void ShowError(const std::string& Text) override { Errors.push_back(Text); }
  void ShowInfo(const std::string&) override {}
  bool AskSaveFile(const std::string&, std::string&) override { return false; }
  bool OpenURL(const std::string& Url) override {
    Opened.push_back(Url);
    return true;
  }

private:
  bool FConfirmAnswer;
};

} // namespace orlavonix::test
