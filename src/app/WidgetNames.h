#pragma once

#include <QString>

namespace orlavonix {

// A control's object name (for tests and style sheets) and the name a screen reader speaks.
template <typename T> T* Named(T* W, const char* Name, const QString& Accessible) {
  W->setObjectName(QString::fromLatin1(Name));
  W->setAccessibleName(Accessible);
  return W;
}

} // namespace orlavonix
