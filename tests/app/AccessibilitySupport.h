#pragma once

// What a screen reader would be told: the platform's accessibility switched on as an
// assistive tool does, and every update the widgets raise recorded.

#include <QAccessible>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <gtest/gtest.h>

#include <vector>

namespace orlavonix::test {

inline void SetAccessibilityActive(bool Active) {
  QPlatformAccessibility* A = QGuiApplicationPrivate::platformIntegration()->accessibility();
  ASSERT_NE(A, nullptr) << "the platform serves no accessibility";
  A->setActive(Active);
  ASSERT_EQ(QAccessible::isActive(), Active);
}

class TAccessEvents {
public:
  struct TEvent {
    QAccessible::Event Type;
    QObject* Object;
    QString Name; // of the interface, for name and text changes
  };

  TAccessEvents() {
    Current() = this;
    FOld = QAccessible::installUpdateHandler(&Handle);
    SetAccessibilityActive(true);
  }
  ~TAccessEvents() {
    SetAccessibilityActive(false);
    QAccessible::installUpdateHandler(FOld);
    Current() = nullptr;
  }
  TAccessEvents(const TAccessEvents&) = delete;
  TAccessEvents& operator=(const TAccessEvents&) = delete;

  void Clear() { FEvents.clear(); }
  const std::vector<TEvent>& Events() const { return FEvents; }
  bool Has(QAccessible::Event Type, const QString& Name) const {
    for (const auto& E : FEvents)
      if (E.Type == Type && E.Name == Name)
        return true;
    return false;
  }
  // Events of Type about Object itself or anything inside it.
  int CountOn(QAccessible::Event Type, const QObject* Object) const {
    int N = 0;
    for (const auto& E : FEvents)
      for (const QObject* O = E.Object; O; O = O->parent())
        if (E.Type == Type && O == Object) {
          ++N;
          break;
        }
    return N;
  }
  int Count(QAccessible::Event Type) const {
    int N = 0;
    for (const auto& E : FEvents)
      N += E.Type == Type ? 1 : 0;
    return N;
  }
  std::string Dump() const {
    QStringList L;
    for (const auto& E : FEvents)
      L << QStringLiteral("0x%1 %2 '%3'")
               .arg(static_cast<int>(E.Type), 0, 16)
               .arg(E.Object ? E.Object->objectName() : QStringLiteral("-"), E.Name);
    return "events: " + L.join(QStringLiteral("; ")).toStdString();
  }

private:
  static TAccessEvents*& Current() {
    static TAccessEvents* C = nullptr;
    return C;
  }
  static void Handle(QAccessibleEvent* E) {
    TAccessEvents* Self = Current();
    if (!Self)
      return;
    TEvent Rec{E->type(), E->object(), {}};
    // Only live objects are asked for their names; a destroyed one has none to give.
    if (E->type() == QAccessible::NameChanged || E->type() == QAccessible::TextUpdated ||
        E->type() == QAccessible::TextInserted)
      if (QAccessibleInterface* I = E->accessibleInterface())
        Rec.Name = I->text(QAccessible::Name);
    Self->FEvents.push_back(Rec);
  }
  QAccessible::UpdateHandler FOld = nullptr;
  std::vector<TEvent> FEvents;
};

// The names of a view's accessible items (a tree's rows, a list's entries).
inline QStringList ItemNames(QWidget* View) {
  QStringList Names;
  QAccessibleInterface* I = QAccessible::queryAccessibleInterface(View);
  for (int C = 0; I && C < I->childCount(); ++C)
    if (QAccessibleInterface* Item = I->child(C))
      Names << Item->text(QAccessible::Name);
  return Names;
}

} // namespace orlavonix::test
