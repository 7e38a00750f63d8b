/*
 * Generates a station's firmware, table and configuration files from one LightSwitch CSV.
 * GenerateKit first turns that CSV into a checked text and a binary image, then builds the files
 * in memory and writes them below the station folder. Firmware images start as repeatable filler,
 * get a header and identity fields, and are sealed with a SHA-256 digest; a builder that patches
 * an image afterwards has to seal it again. With the same CSV each run yields the same bytes,
 * which lets the writer leave unchanged files alone. The first failed write stops the later ones,
 * but files already written stay.
 */
#include "KitImages.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/Sha256.h"
#include "lightswitch/LightSwitchFile.h"

namespace fs = std::filesystem;

namespace kitgen {

// The flash type is stored in each entry because it is not the list position: 14 is skipped, so
// type 15 sits at index 14. That entry has all its switches off and gets just the two plain core
// images. Folder names keep backslashes until Native converts them.
const std::vector<FlashFolder>& FlashFolders() {
  static const std::vector<FlashFolder> folders = {
      {0, "B16", true, true, true, false},          {1, "B17", true, true, true, false},
      {2, "WD\\BiCS2", true, true, true, true},     {3, "WD\\BiCS3", true, true, true, true},
      {4, "WD\\BiCS4", true, true, true, false},    {5, "TSB\\BiCS2", true, true, true, true},
      {6, "TSB\\BiCS3", true, true, true, true},    {7, "TSB\\BiCS4", true, true, true, true},
      {8, "HYNIX\\V3", true, true, true, false},    {9, "HYNIX\\V4", true, true, true, false},
      {10, "SamsungV4", true, true, true, false},   {11, "SamsungV5", true, true, true, false},
      {12, "N18", true, true, true, false},         {13, "N28", true, true, true, false},
      {15, "SLCMode", false, false, false, false},  {16, "B27A", true, true, true, false},
      {17, "B27B", true, true, true, false},        {18, "SamsungV3", true, true, true, false},
  };
  return folders;
}

// Two-digit zero padding makes the text exactly eight characters for types 0 to 99, the width of
// the revision fields: type 3 gives FW03R100. A three-digit type would lose its last character in
// Padded.
std::string IspRevision(int flashType) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "FW%02dR100", flashType);
  return buf;
}

std::string RdtRevision(int flashType) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "RT%02dR100", flashType);
  return buf;
}

// Reads little-endian byte by byte, so neither alignment nor the host's byte order matters. Each
// byte is widened before the shift, since a top byte of 0x80 or more would otherwise be shifted
// into the sign bit of an int.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

namespace {

// Fetches the digest range from the image's own header and tells whether it lies inside the image.
// The size test has to come first, as the header is read right after it. Both outputs may hold an
// unusable range when the result is false.
bool RangeOf(const std::vector<uint8_t>& image, uint32_t* start, uint32_t* length) {
  if (image.size() < kDigestedFrom) return false;
  *start = Get32(image.data() + kDigestRangeStartOffset);
  *length = Get32(image.data() + kDigestRangeLengthOffset);
  // The sum is taken in 64 bits because it could wrap in 32: start 0xFFFFFFF0 with length 0x20
  // would become 0x10 and pass.
  return static_cast<uint64_t>(*start) + *length <= image.size();
}

// Deterministic filler: splitmix64 seeded from the image's names.
void Fill(std::vector<uint8_t>& image, const std::string& seedText) {
  uint64_t s = 1469598103934665603ull;
  // Xor followed by multiply makes the seed depend on the order of the characters as well as on
  // their values. Reading them as unsigned char gives the same seed whether plain char is signed
  // or not.
  for (unsigned char c : seedText) s = (s ^ c) * 1099511628211ull;
  for (size_t i = 0; i < image.size(); i += 8) {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Each round yields eight bytes, low byte first. The second bound cuts the last round short
    // when the size is no multiple of eight: for 10 bytes the second round stores two.
    for (size_t k = 0; k < 8 && i + k < image.size(); ++k) image[i + k] = static_cast<uint8_t>(z >> (8 * k));
  }
}

// Fills a fixed-width field: short text is followed by zeros, long text is cut, and text of the
// full width has no terminator. The caller must make sure that offset plus width lies inside the
// image.
void PutText(std::vector<uint8_t>& image, uint32_t offset, const std::string& text, size_t width) {
  std::memset(image.data() + offset, 0, width);
  std::memcpy(image.data() + offset, text.data(), text.size() < width ? text.size() : width);
}

// Forces the text to exactly width characters with spaces, for fields that must not get the zero
// padding PutText would give.
std::string Padded(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

}  // namespace

// Hashes the range named in the header and stores the result at kDigestOffset, so the range fields
// must be set beforehand. Any later change inside the range makes the digest stale until this runs
// again.
bool SealDigest(std::vector<uint8_t>& image) {
  uint32_t start = 0, length = 0;
  if (!RangeOf(image, &start, &length)) return false;
  Sha256OfBuffer(image.data() + start, length, image.data() + kDigestOffset);
  return true;
}

// Recomputes the digest and compares it with the stored one. An image too short for the header, or
// with a range reaching past its end, counts as invalid and is not hashed.
bool DigestValid(const std::vector<uint8_t>& image) {
  uint32_t start = 0, length = 0;
  if (!RangeOf(image, &start, &length)) return false;
  uint8_t digest[32];
  Sha256OfBuffer(image.data() + start, length, digest);
  return std::memcmp(digest, image.data() + kDigestOffset, 32) == 0;
}

// The order matters: filler covers the whole buffer, the header area is then cleared, fields go on
// top, and the digest comes last. The size must be at least kDigestedFrom, as the range length is
// an unsigned subtraction.
std::vector<uint8_t> MakeImage(const std::string& kind, const std::string& revision, const std::string& folder,
                               uint32_t size) {
  std::vector<uint8_t> image(size);
  // Kind, folder and revision all feed the seed, so two variants in one folder, such as ISP_CORE0
  // and ISP_CORE0_A1, get different filler.
  Fill(image, kind + "|" + folder + "|" + revision);
  std::memset(image.data() + kDigestHeaderStart, 0, kDigestedFrom - kDigestHeaderStart);
  Put32(image.data() + kDigestRangeStartOffset, kDigestedFrom);
  Put32(image.data() + kDigestRangeLengthOffset, size - kDigestedFrom);
  PutText(image, kIdentityOffset, kIdentityMagic, 8);
  PutText(image, kIdentityKindOffset, kind, 16);
  PutText(image, kIdentityRevisionOffset, Padded(revision, 8), 8);
  PutText(image, kIdentityFolderOffset, folder, 32);
  Put32(image.data() + kIdentityLengthOffset, size);
  // The result can be ignored because the range just written runs from kDigestedFrom exactly to
  // the end of the image.
  SealDigest(image);
  return image;
}

std::vector<uint8_t> MakeBootIsp(const std::string& variant) {
  std::vector<uint8_t> image = MakeImage("BOOTISP_" + variant, kBootIspRevision, "", kBootIspSize);
  // With variant A1 the text before the revision takes ten of the sixteen characters, so at most
  // six characters of the revision fit.
  PutText(image, 16, Padded("BOOTISP" + variant + " " + kBootIspRevision, 16), 16);
  PutText(image, kBootIspMarkOffset, kBootIspMark, 12);
  std::memset(image.data() + kBootIspSize - 32, 0, 16);  // flash-information record
  PutText(image, kBootIspSize - 16, kFlashInfoMarker, 16);
  SealDigest(image);
  return image;
}

std::vector<uint8_t> MakeMpisp(const std::string& kind, const std::string& folder) {
  std::vector<uint8_t> image = MakeImage(kind, kMpispRevision, folder, kMpispSize);
  // The + 1 is pointer arithmetic that skips the revision's first character. The nine characters
  // of the name leave seven, which is an eight-character revision without its first.
  PutText(image, kMpispSize - 16, Padded(std::string("MPISP4817") + (kMpispRevision + 1), 16), 16);
  SealDigest(image);
  return image;
}

std::vector<uint8_t> MakeCore0(const std::string& kind, const std::string& revision, const std::string& folder,
                               uint32_t size, const std::vector<uint8_t>& cidPage) {
  std::vector<uint8_t> image = MakeImage(kind, revision, folder, size);
  PutText(image, kCore0TagOffset, Padded(revision, 8) + "FKCORE0T", 16);
  std::memset(image.data() + kCore0FlashInfoMarkerOffset - 16, 0, 16);
  PutText(image, kCore0FlashInfoMarkerOffset, kFlashInfoMarker, 16);
  // The page goes in only if it has the exact image size and the core is large enough; otherwise
  // the filler stays there and no error is reported.
  if (cidPage.size() == kLightSwitchImageSize && size >= kCidPageFromEnd)
    std::memcpy(image.data() + size - kCidPageFromEnd, cidPage.data(), cidPage.size());
  SealDigest(image);
  return image;
}

// Reads the CSV and applies it to a zeroed image. The returned text is the document formatted
// again, not the bytes of the source file, and it is set only when both steps succeed.
bool BuildLightSwitch(const std::string& csvPath, std::string* csvText, std::vector<uint8_t>* image,
                      std::string* error) {
  auto doc = std::make_unique<LIGHT_SWITCH_DOC>();
  // The kit's table has no image beside it yet; that box would only be noise here.
  if (!ReadLightSwitchCsv(csvPath, doc.get(), error)) return false;
  image->assign(kLightSwitchImageSize, 0);
  if (!ApplyLightSwitchToImage(doc.get(), image->data(), error)) return false;
  *csvText = FormatLightSwitchCsv(*doc);
  return true;
}

namespace {

// Writes by way of a temporary file, and skips the write if the content is already there or if an
// existing file is to be kept. Both skips count as success.
bool WriteFile(const fs::path& path, const void* data, size_t size, bool onlyWhenAbsent, std::string* error) {
  std::error_code ec;
  if (onlyWhenAbsent && fs::exists(path, ec)) return true;
  // An error here is not checked at once; if the folder is missing, opening the temporary file
  // below fails and reports it.
  fs::create_directories(path.parent_path(), ec);
  // Unchanged files are left alone, so their times stay.
  if (!onlyWhenAbsent && fs::exists(path, ec) && fs::file_size(path, ec) == size) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (old.size() == size && std::memcmp(old.data(), data, size) == 0) return true;
  }
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
      if (error) *error = "Cannot write " + tmp.string();
      return false;
    }
  }
  // The inner block has closed the stream by now, so the rename moves a closed file. Readers of
  // the final path do not meet a half-written one.
  fs::rename(tmp, path, ec);
  if (ec) {
    if (error) *error = "Cannot write " + path.string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool Write(const fs::path& path, const std::vector<uint8_t>& bytes, std::string* error, bool onlyWhenAbsent = false) {
  return WriteFile(path, bytes.data(), bytes.size(), onlyWhenAbsent, error);
}

// Outside Windows a backslash is an ordinary character in a file name, so without this the whole
// relative path would become one oddly named file.
fs::path Native(const fs::path& root, const std::string& windowsRel) {
  std::string rel = windowsRel;
  for (char& c : rel)
    if (c == '\\') c = '/';
  return root / rel;
}

std::vector<uint8_t> SeedTable(uint32_t entries) {
  std::vector<uint8_t> table(entries * 2);
  // The entry count is part of the seed, so tables of different lengths differ from the first
  // entry on: 2304 starts at 0xB5E1 and 1536 at 0xB2E1. The state must not be zero, since it would
  // then stay zero.
  uint32_t lfsr = 0xACE1u + entries;
  for (uint32_t i = 0; i < entries; ++i) {
    // Sixteen shifts replace all the bits between two entries. The negated low bit is either zero
    // or all ones, so the mask is applied only when a 1 is shifted out: 0xB5E1 becomes 0x5AF0 and
    // then 0xEEF0.
    for (int k = 0; k < 16; ++k) lfsr = (lfsr >> 1) ^ (-(lfsr & 1u) & 0xB400u);
    table[2 * i] = static_cast<uint8_t>(lfsr);
    table[2 * i + 1] = static_cast<uint8_t>(lfsr >> 8);
  }
  return table;
}

}  // namespace

// Reads the CSV from the kit folder and writes everything below the station folder. On failure,
// error holds the message of the first problem.
bool GenerateKit(const std::string& stationDir, const std::string& kitDir, std::string* error) {
  const fs::path station(stationDir);
  std::string csvText;
  std::vector<uint8_t> ls;
  const std::string csvSource = (fs::path(kitDir) / "Config" / "Default_LightSwitch.csv").string();
  if (!BuildLightSwitch(csvSource, &csvText, &ls, error)) {
    if (error) *error = csvSource + ": " + *error;
    return false;
  }
  const std::vector<uint8_t> csv(csvText.begin(), csvText.end());

  bool ok = true;
  // After one failure further calls do nothing, which keeps the first error message; the images
  // passed in are still built.
  auto put = [&](const std::string& rel, const std::vector<uint8_t>& bytes, bool onlyWhenAbsent = false) {
    if (ok) ok = Write(Native(station, rel), bytes, error, onlyWhenAbsent);
  };

  for (const FlashFolder& f : FlashFolders()) {
    const std::string dir = "Firmware\\" + f.folder + "\\";
    const std::string rev = IspRevision(f.flashType);
    // The same LightSwitch image is embedded in the core0 images and written as separate files, so
    // the copies agree within one run.
    put(dir + "ISP4817LV_core0.bin", MakeCore0("ISP_CORE0", rev, f.folder, kCore0Size, ls));
    put(dir + "ISP4817LV_core1.bin", MakeImage("ISP_CORE1", rev, f.folder, kCore1Size));
    if (f.variants) {
      put(dir + "ISP4817LV_core0_A1.bin", MakeCore0("ISP_CORE0_A1", rev, f.folder, kCore0Size, ls));
      put(dir + "ISP4817LV_core0_A2.bin", MakeCore0("ISP_CORE0_A2", rev, f.folder, kCore0Size, ls));
    }
    if (f.rdt) {
      const std::string rdt = RdtRevision(f.flashType);
      put(dir + "ISP4817LV_RDT_core0.bin", MakeCore0("RDT_CORE0", rdt, f.folder, kRdtCore0Size, ls));
      put(dir + "ISP4817LV_RDT_core1.bin", MakeImage("RDT_CORE1", rdt, f.folder, kRdtCore1Size));
    }
    if (f.lightSwitch) put(dir + "LightSwitch4817.bin", ls);
    if (f.customer) {
      put(dir + "MPISP4817_WD.bin", MakeMpisp("MPISP_WD", f.folder));
      put(dir + "WD_BIST.bin", MakeImage("WD_BIST", "WB00R100", f.folder, kWdBistSize));
    }
  }

  put("Firmware\\MPISP4817.bin", MakeMpisp("MPISP", ""));
  put("Firmware\\MPISP4817_2.bin", MakeMpisp("MPISP2", ""));
  put("Firmware\\BootISP4817A1.bin", MakeBootIsp("A1"));
  put("Firmware\\BootISP4817A2.bin", MakeBootIsp("A2"));
  put("Firmware\\SPI4817LV.bin", MakeImage("SPI", "SP00R100", "", kSpiSize));
  put("Firmware\\MPINFO.bin", std::vector<uint8_t>(4096, 0));
  // A synthetic manufacturing key: test data only, no device trusts it.
  std::vector<uint8_t> key(1024);
  // Plain filler without header or digest. The fixed seed text gives the same 1024 bytes on every
  // run.
  Fill(key, "ManufacturingFwKey");
  put("Firmware\\ManufacturingFwKey.bin", key);
  put("Firmware\\LightSwitch4817.bin", ls);

  put("Tables\\SeedTable2304.bin", SeedTable(2304));
  put("Tables\\SeedTable1536.bin", SeedTable(1536));
  std::vector<uint8_t> i2c(512, 0);
  // Gives 32 triplets in the first 96 bytes; the last, at i = 93, is 0xA0, 31, 0x45. The other 416
  // bytes stay zero.
  for (size_t i = 0; i + 2 < 96; i += 3) {  // (device, register, value) triplets, then zeros
    i2c[i] = 0xA0;
    i2c[i + 1] = static_cast<uint8_t>(i / 3);
    i2c[i + 2] = static_cast<uint8_t>(0x5A ^ (i / 3));
  }
  put("Tables\\I2CTable.bin", i2c);

  std::vector<uint8_t> drive(2048, 0);
  Put32(drive.data() + 12, 0x80000000u);
  Put32(drive.data() + 16, 0x80000000u);
  put("DriveSetting\\DriveSettingTable.bin", drive);

  // These files are written only when absent, so a station's edited copies survive another run,
  // unlike the files above, which are replaced when they differ.
  put("Config\\Default_LightSwitch.csv", csv, true);
  put("Config\\Default_LightSwitch.bin", ls, true);
  put("LightSwitch\\LightSwitch4817.bin", ls, true);
  put("LightSwitch\\LS\\Default_LightSwitch.csv", csv, true);
  put("LightSwitch\\LS\\Default_LightSwitch.bin", ls, true);
  return ok;
}

}  // namespace kitgen
