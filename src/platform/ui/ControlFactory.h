#pragma once
// Making a named control in its place, as the forms build their layouts in code.
#include "platform/ui/StdCtrls.h"

template <class T>
T* Named(T* c, const char* name) {
  c->SetName(name);
  return c;
}

// A label of its own size at (l, t).
inline TLabel* MakeLabel(TComponent* o, TWinControl* p, const char* name, const char* caption, int l, int t) {
  auto* c = Named(new TLabel(o, p), name);
  c->SetCaption(caption);
  c->SetLeft(l);
  c->SetTop(t);
  return c;
}

// A check box of the usual height, 19.
inline TCheckBox* MakeCheck(TComponent* o, TWinControl* p, const char* name, const char* caption, int l, int t,
                            int w) {
  auto* c = Named(new TCheckBox(o, p), name);
  c->SetCaption(caption);
  c->SetBounds(l, t, w, 19);
  return c;
}

inline TButton* MakeButton(TComponent* o, TWinControl* p, const char* name, const char* caption, int l, int t,
                           int w, int h) {
  auto* c = Named(new TButton(o, p), name);
  c->SetCaption(caption);
  c->SetBounds(l, t, w, h);
  return c;
}
