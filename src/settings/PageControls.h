#pragma once
// Small enable rules the parameter page's handlers share.
#include <initializer_list>

#include "platform/ui/StdCtrls.h"

inline void EnableControls(std::initializer_list<TControl*> controls, bool on) {
  for (TControl* c : controls)
    if (c) c->SetEnabled(on);
}

inline bool TickedAndEnabled(const TCheckBox* box) { return box->Checked() && box->Enabled(); }
