/*
 * Supplies run-time class names, the ownership tree of components and the list operations shared
 * by string lists. A component enters its owner's list when built and takes itself out when
 * destroyed, so deleting an owner takes its whole subtree along. The TStrings operations go
 * through the virtual primitives, so a list bound to a control inherits them; TStringList keeps
 * its texts in a plain vector.
 */
#include "platform/ui/Classes.h"

#include <cxxabi.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

std::string TObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // If demangling fails, the raw type name is returned instead. The demangled buffer comes from
  // malloc, hence free below.
  std::string out = (status == 0 && name) ? name : mangled;
  std::free(name);
  // Our classes sit at global scope; drop a namespace prefix all the same.
  const size_t colon = out.rfind("::");
  if (colon != std::string::npos) out = out.substr(colon + 2);
  return out;
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_) {
    auto& v = owner_->components_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

void TComponent::DestroyComponents() {
  // The loop ends because each child's destructor erases itself from components_. Reading back()
  // afresh each round also allows for a child that deletes a sibling.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    delete c;  // removes itself from components_
  }
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) return nullptr;
  return components_[static_cast<size_t>(index)];
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  // Without this check an empty name would match the first unnamed component.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_) {
    if (strcasecmp(c->name_.c_str(), name.c_str()) == 0) return c;
  }
  return nullptr;
}

int TStrings::Add(const std::string& s) {
  const int at = Count();
  Insert(at, s);
  return at;
}

int TStrings::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i) {
    if (strcasecmp(Get(i).c_str(), s.c_str()) == 0) return i;
  }
  return -1;
}

std::string TStrings::Text() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) out += Get(i) + "\r\n";
  return out;
}

void TStrings::SetText(const std::string& text) {
  Clear();
  size_t i = 0;
  // A break at the end adds no empty line: "a\r\nb\r\n" gives "a" and "b", so the output of Text()
  // reads back as the same lines. "a\n\nb" gives three.
  while (i < text.size()) {
    size_t j = text.find_first_of("\r\n", i);
    if (j == std::string::npos) {
      Add(text.substr(i));
      break;
    }
    Add(text.substr(i, j - i));
    if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
    i = j + 1;
  }
}

void TStrings::Assign(const TStrings& other) {
  // Clearing first would empty the source if a list were assigned to itself.
  if (&other == this) return;
  Clear();
  AddStrings(other);
}

void TStrings::AddStrings(const TStrings& other) {
  // The copy fixes the number of lines beforehand, so adding a list to itself doubles it instead
  // of looping without end.
  const auto items = other.ToVector();
  for (const auto& s : items) Add(s);
}

std::vector<std::string> TStrings::ToVector() const {
  std::vector<std::string> v;
  v.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) v.push_back(Get(i));
  return v;
}

std::string TStringList::Get(int index) const {
  if (index < 0 || index >= Count()) return {};
  return items_[static_cast<size_t>(index)];
}

void TStringList::Put(int index, const std::string& s) {
  if (index >= 0 && index < Count()) items_[static_cast<size_t>(index)] = s;
}

void TStringList::Insert(int index, const std::string& s) {
  // An index out of range inserts at the nearer end, whereas Put and Delete ignore it.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, s);
}

void TStringList::Delete(int index) {
  if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
}
