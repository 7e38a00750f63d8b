#include "platform/ui/Resources.h"

#include <strings.h>

namespace plat {

// The table generated at build time (UiResources.cpp).
extern const UiResource kUiResources[];
extern const size_t kUiResourceCount;

const UiResource* FindUiResource(const std::string& name) {
  for (size_t i = 0; i < kUiResourceCount; ++i) {
    if (strcasecmp(kUiResources[i].name, name.c_str()) == 0) return &kUiResources[i];
  }
  return nullptr;
}

}  // namespace plat
