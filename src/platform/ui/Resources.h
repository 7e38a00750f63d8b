#pragma once
// Pictures built into the program, as a form's design-time pictures are: found by name
// (ignoring case), generated at build time.
#include <cstddef>
#include <string>

namespace plat {

struct UiResource {
  const char* name;
  const unsigned char* data;
  size_t size;
};

// nullptr when no resource has the name.
const UiResource* FindUiResource(const std::string& name);

}  // namespace plat
