// Writes the kit's synthetic firmware, table and LightSwitch files into a station folder.
// Usage: fabkit_kitgen <station folder> <kit folder> [<stamp file>]
#include <cstdio>
#include <fstream>

#include "KitImages.h"
#include "platform/os/Debug.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <station folder> <kit folder> [<stamp file>]\n", argv[0]);
    return 2;
  }
  plat::SetDebugLogPath("");
  std::string error;
  if (!kitgen::GenerateKit(argv[1], argv[2], &error)) {
    std::fprintf(stderr, "kit generator: %s\n", error.c_str());
    return 1;
  }
  if (argc > 3) std::ofstream(argv[3]) << "kit generated\n";
  return 0;
}
