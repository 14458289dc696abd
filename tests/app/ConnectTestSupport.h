/*
 * Helpers for the connect dialog tests that find a form's controls by object name, click buttons,
 * fill line edits and build bookmarks. Child records a non-fatal failure and returns null when no
 * control has the name. TConnectRig builds the filter dialog first and then the connect form over
 * the same config store, and reads bookmarks from the tree's first top-level item.
 */
#pragma once

// Shared by the connect dialog tests: finding controls, building dialogs over a store.
#include <QAbstractButton>
#include <QLineEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "app/ConnectForm.h"
#include "config/ConfigFile.h"
#include "web/ServerListFilterForm.h"

namespace orlavonix::test {

template <typename T> T* Child(QWidget* Form, const char* Name) {
  T* W = Form->findChild<T*>(Name);
  if (!W)
    ADD_FAILURE() << "no control " << Name;
  return W;
}

inline void Press(QWidget* Form, const char* Name) {
  Child<QAbstractButton>(Form, Name)->click();
}

inline void Type(QWidget* Form, const char* Name, const QString& Text) {
  Child<QLineEdit>(Form, Name)->setText(Text);
}

// Clear runs first so every field but the label and address keeps its cleared value. The address
// defaults to "h:1".
inline TConnectInfo Bookmark(const std::string& Label, const std::string& Address = "h:1") {
  TConnectInfo I;
  I.Clear();
  I.SetLabel(Label);
  I.SetServerAddress(Address);
  return I;
}

// The connect dialog with its filter dialog over one store.
struct TConnectRig {
  explicit TConnectRig(TConfigFile& Config)
      : Filter(std::make_unique<TfrmServerListFilter>(Config)),
        Form(std::make_unique<TfrmConnect>(Config, *Filter)) {}
  // Filter is declared before Form because members initialize in declaration order, and Form's
  // constructor takes *Filter.
  std::unique_ptr<TfrmServerListFilter> Filter;
  std::unique_ptr<TfrmConnect> Form;

  QTreeWidget* Tree() const { return Child<QTreeWidget>(Form.get(), "tvLocalServer"); }
  QTreeWidgetItem* Root() const { return Tree()->topLevelItem(0); }
  // Returns the texts in column 0 of the root's children, in tree order.
  std::vector<std::string> Labels() const {
    std::vector<std::string> Out;
    for (int I = 0; I < Root()->childCount(); ++I)
      Out.push_back(Root()->child(I)->text(0).toStdString());
    return Out;
  }
  void Select(int Child) { Tree()->setCurrentItem(Root()->child(Child)); }
};

} // namespace orlavonix::test
