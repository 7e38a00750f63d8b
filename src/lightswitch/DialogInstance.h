#pragma once
// The one instance of a dialog: the start-up table creates it, or its first use does.
#include "platform/ui/Classes.h"

template <class T>
T& EnsureDialog(T*& instance, TComponent* owner) {
  if (!instance) instance = new T(owner);
  return *instance;
}
