#pragma once
// Synthetic firmware files of the kit. No real firmware exists for the station's folders,
// so these images carry only what the station and the simulated controller look for:
//
//   bytes 656-703   digest header: start (660) and length (664) of the digested range,
//                   32-bit little-endian, and the SHA-256 of that range at 672; the range
//                   is [704, image length)
//   bytes 768-839   identity record (inside the digested range):
//                     768  8  "FKIMAGE1"
//                     776 16  image kind ("ISP_CORE0", "BOOTISP_A1", ...), zero padded
//                     792  8  firmware revision, 8 characters
//                     800 32  per-flash folder ("WD\BiCS3"), zero padded; empty for common files
//                     832  4  image length, 32-bit little-endian
//   BootISP         "BOOTISP" at 16 (its tag, bytes 16-31), "QN4817AABTAO" at 0x4000,
//                   flash-information record and "QN4817AABOOTTail" in the last 32 bytes
//   ISP core0       (and its A1/A2 variants) core0 tag at 0xFFF0: the revision (8 characters)
//                   and "FKCORE0T"; flash-information marker at 0x1FF0; the CID page (the
//                   kit's LightSwitch image) at length - 0x10000
//   ISP core1       the same revision as its core0 in the identity record, so a package
//                   (core1 followed by core0) names its revision at byte 792
//   MPISP           its tag (last 16 bytes): "MPISP4817" and the revision's last 7 characters
#include <cstdint>
#include <string>
#include <vector>

namespace kitgen {

inline constexpr uint32_t kDigestHeaderStart = 656;
inline constexpr uint32_t kDigestRangeStartOffset = 660;
inline constexpr uint32_t kDigestRangeLengthOffset = 664;
inline constexpr uint32_t kDigestOffset = 672;
inline constexpr uint32_t kDigestedFrom = 704;

inline constexpr uint32_t kIdentityOffset = 768;
inline constexpr uint32_t kIdentityKindOffset = 776;
inline constexpr uint32_t kIdentityRevisionOffset = 792;
inline constexpr uint32_t kIdentityFolderOffset = 800;
inline constexpr uint32_t kIdentityLengthOffset = 832;
inline constexpr char kIdentityMagic[] = "FKIMAGE1";

inline constexpr uint32_t kBootIspMarkOffset = 0x4000;
inline constexpr char kBootIspMark[] = "QN4817AABTAO";
inline constexpr char kFlashInfoMarker[] = "QN4817AABOOTTail";
inline constexpr uint32_t kCore0TagOffset = 0xFFF0;
inline constexpr uint32_t kCore0FlashInfoMarkerOffset = 0x1FF0;
inline constexpr uint32_t kCidPageFromEnd = 0x10000;

// Sizes of the generated files.
inline constexpr uint32_t kCore0Size = 0xA0000;  // the RDT core0 (with WD_BIST) fits its length
inline constexpr uint32_t kCore1Size = 0x20000;
inline constexpr uint32_t kRdtCore0Size = 0xA0000;
inline constexpr uint32_t kRdtCore1Size = 0x20000;
inline constexpr uint32_t kMpispSize = 0x30000;
inline constexpr uint32_t kBootIspSize = 0x8000;
inline constexpr uint32_t kSpiSize = 0x10000;
inline constexpr uint32_t kWdBistSize = 0x30000;

// A per-flash folder of "Firmware" and what it holds.
struct FlashFolder {
  int flashType;
  std::string folder;  // "WD\BiCS3", below "Firmware\"
  bool variants;       // ISP4817LV_core0_A1.bin and _A2.bin
  bool rdt;            // ISP4817LV_RDT_core0.bin and _core1.bin
  bool lightSwitch;    // LightSwitch4817.bin
  bool customer;       // MPISP4817_WD.bin and WD_BIST.bin
};
const std::vector<FlashFolder>& FlashFolders();

// Revisions: ISP cores "FW" + type + "R100", RDT cores "RT" + type + "R100".
std::string IspRevision(int flashType);
std::string RdtRevision(int flashType);
inline constexpr char kMpispRevision[] = "MP00R100";
inline constexpr char kBootIspRevision[] = "BT00R100";

// Little-endian helpers and the digest check the station and the machine perform.
uint32_t Get32(const uint8_t* p);
void Put32(uint8_t* p, uint32_t v);
// Recomputes the SHA-256 of the header's range; false when the range is outside the image.
bool SealDigest(std::vector<uint8_t>& image);
bool DigestValid(const std::vector<uint8_t>& image);

// One image: deterministic filler, identity record and digest.
std::vector<uint8_t> MakeImage(const std::string& kind, const std::string& revision, const std::string& folder,
                               uint32_t size);
std::vector<uint8_t> MakeBootIsp(const std::string& variant /* "A1" or "A2" */);
std::vector<uint8_t> MakeMpisp(const std::string& kind, const std::string& folder);
// A core0 image with its tag, flash-information marker and CID page.
std::vector<uint8_t> MakeCore0(const std::string& kind, const std::string& revision, const std::string& folder,
                               uint32_t size, const std::vector<uint8_t>& cidPage);

// Builds the kit's LightSwitch image from the table text; the text comes back with its
// CRC line brought up to date. False with the reason when the table does not read.
bool BuildLightSwitch(const std::string& csvPath, std::string* csvText, std::vector<uint8_t>* image,
                      std::string* error);

// Writes every firmware and table file into the station folder. Files the station edits
// (Config\*, LightSwitch\*) are written only when absent. False with the reason.
bool GenerateKit(const std::string& stationDir, const std::string& kitDir, std::string* error);

}  // namespace kitgen
