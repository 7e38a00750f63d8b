// The machine's library and the stand-in libraries are dlopen'ed by the station. Their
// thread-local variables stay in the static TLS area (initial-exec): a dynamic TLS block,
// reached through __tls_get_addr, is misread by the leak checker's stop-the-world scan at exit
// whenever the block happens to sit 16 bytes into a page, and the whole program then fails.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

// The undefined dynamic symbols of a 64-bit ELF file ("" entries skipped); empty when unreadable.
std::vector<std::string> ImportedSymbols(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  Elf64_Ehdr eh;
  if (b.size() < sizeof eh) return *why = "cannot read " + path, names;
  std::memcpy(&eh, b.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
    return *why = path + " is not a 64-bit ELF file", names;
  auto section = [&](size_t i) {
    Elf64_Shdr sh{};
    const size_t at = eh.e_shoff + i * eh.e_shentsize;
    if (at + sizeof sh <= b.size()) std::memcpy(&sh, b.data() + at, sizeof sh);
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr sym = section(i);
    if (sym.sh_type != SHT_DYNSYM || sym.sh_entsize != sizeof(Elf64_Sym)) continue;
    const Elf64_Shdr str = section(sym.sh_link);
    for (size_t k = 0; k < sym.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym s;
      if (sym.sh_offset + (k + 1) * sizeof s > b.size()) break;
      std::memcpy(&s, b.data() + sym.sh_offset + k * sizeof s, sizeof s);
      if (s.st_shndx != SHN_UNDEF || s.st_name >= str.sh_size || str.sh_offset + s.st_name >= b.size()) continue;
      const char* name = b.data() + str.sh_offset + s.st_name;
      if (*name) names.push_back(std::string(name, strnlen(name, b.size() - (str.sh_offset + s.st_name))));
    }
  }
  if (names.empty()) *why = path + " imports no symbols";
  return names;
}

TEST(StandInLibraries, KeepTheirThreadLocalsInStaticTls) {
  for (const char* rel : {"libfabsim.so", "libfabpretest.so", "QualboxerDll/libQualbox.so", "libQN4812LVDLL.so"}) {
    SCOPED_TRACE(rel);
    std::string why;
    const std::vector<std::string> imports = ImportedSymbols((fktest::StationDir() / rel).string(), &why);
    ASSERT_FALSE(imports.empty()) << why;
    for (const std::string& name : imports) EXPECT_NE(name, "__tls_get_addr");
  }
}

}  // namespace
