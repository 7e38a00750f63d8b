// The stand-in pretest library "QualboxerDll\Qualbox.dll" (libQualbox.so). Every name the station
// resolves is exported with its calling shape (platform/pretest/QualboxApi.h); the drive table and
// the machine live in the shared core (PretestCore.h, which also describes the library's
// table formats). Variants built from this file:
//   FABKIT_QUALBOX_NO_REQUIRED  lacks _ZyrPtestTranAdj and _ZyrPtestTranRTC (load code 15)
//   FABKIT_QUALBOX_NO_OPTIONAL  lacks the optional procedures and those looked up under an option
//   FABKIT_QUALBOX_INIT_FAILS   _ZYRInitQualboxDll answers 3
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/pretest/QualboxApi.h"
#include "sim/controller/Controller.h"
#include "sim/core/Bytes.h"
#include "sim/drive/NvmeDrive.h"
#include "sim/pretest/PretestCore.h"

// Exported under the platform's decorated name ("_" + name); the C++ name stays unreserved.
#define FK_EXPORT(ret, name, ...)                                                              \
  extern "C" __attribute__((visibility("default"))) ret name(__VA_ARGS__) __asm__("_" #name); \
  static_assert(std::is_same_v<decltype(&name), PFN_##name>, #name " has the wrong shape");   \
  extern "C" ret name(__VA_ARGS__)

using namespace sim;
using namespace sim::pretest;

namespace {

constexpr uint32_t kPtSignature = 0, kPtLibrary = 800, kPtCardMode = 804, kPtRtc = 805, kPtAdjust = 806,
                   kPtSystemBlocks = 808, kPtDataBlocks = 812, kPtRequired = 816;
// The connectivity test and the disk capacity step write 64 bytes from this offset, so a status
// buffer passed to them must hold at least 576 bytes.
constexpr uint32_t kSummary = 512;
constexpr uint32_t kEntryBytes = 64;
// The marks are separate bits, because the tables are filled and merged by OR and one entry may
// carry more than one cause.
constexpr uint8_t kOrgBad = 1, kEraseBad = 2, kProgramBad = 4;
// Block index 0 is the system block: its table entries must be free of marks, and the disk
// capacity step takes this number off the usable blocks.
constexpr uint32_t kSystemSuperBlocks = 1;
// The dump buffer handed to ZyrPtestDumpSysBlock must be this large, since it is cleared in full
// however small a flash block is. The size calculation refuses an information block above half of
// it.
constexpr uint32_t kDumpBytes = 0x1000000;

// Byte 0 is set for any code, so Fail(0) is still a failure although its byte 1 is zero.
Failure Fail(uint8_t status) { return {kLibCheck, status}; }

// Geometry of the tables, as the last parameter table or drive of this thread gave it: the
// procedures without a drive (bit map, counts) read the tables of the same thread's chain.
struct TableGeometry {
  // Until a procedure of this thread sets t_geo, the counts run on these defaults.
  uint32_t channels = 4, ces = 2, dies = 2, planes = 2, blocks = 0;
  uint32_t Units() const { return channels * ces * dies; }
  // A block has 64 entry bytes. The defaults give 4 * 2 * 2 = 16 units with 2 planes each, so 32
  // entries are used and the other 32 stay zero.
  bool Fits() const { return Units() * planes <= kEntryBytes; }
};
// Initial-exec: see t_ctx in PretestCore.cpp (no dynamic TLS in a dlopen'ed library).
__attribute__((tls_model("initial-exec"))) thread_local TableGeometry t_geo;

TableGeometry GeometryOf(const FlashGeometry& g) {
  TableGeometry t;
  t.channels = g.channels, t.ces = g.cesPerChannel, t.dies = g.diesPerCe, t.planes = g.planesPerDie;
  t.blocks = g.BlocksPerPlane();
  return t;
}

// Null is answered with false, so callers need no check of their own. Ten signature bytes are
// compared and nothing behind them, which is why GeometryFromParamTable tests the dimensions
// itself.
bool ParamTableValid(const uint8_t* pt) { return pt && std::memcmp(pt + kPtSignature, "QN4817PARA", 10) == 0; }

// Leaves *out as it was on failure. A zero plane, channel, CE or die count is refused; a block
// count of zero passes and gives tables with no rows.
bool GeometryFromParamTable(const uint8_t* pt, TableGeometry* out) {
  if (!ParamTableValid(pt)) return false;
  TableGeometry t;
  t.planes = pt[dinfo::kPlanes], t.channels = pt[dinfo::kChannels], t.ces = pt[dinfo::kCes];
  t.dies = pt[dinfo::kDiesPerCe], t.blocks = Le16(pt + dinfo::kTotalBlocks);
  if (!t.planes || !t.channels || !t.ces || !t.dies) return false;
  *out = t;
  return true;
}

// Entry byte of a unit (channel, CE, die) and plane.
uint32_t EntryOf(const TableGeometry& g, uint32_t ch, uint32_t ce, uint32_t die, uint32_t plane) {
  // CE, die and plane vary faster than the channel. With 2 CEs, 2 dies and 2 planes, channel 1, CE
  // 0, die 1, plane 1 is ((1 * 2 + 0) * 2 + 1) * 2 + 1 = 11. Writers and readers of the status
  // tables must share this order.
  return ((ch * g.ces + ce) * g.dies + die) * g.planes + plane;
}

Controller& C(Call& c) { return *c.ctl; }
const FlashGeometry& G(Call& c) { return c.ctl->Flash().Geometry(); }
// Looks at the controller model directly and sends no command, unlike RunModeOf, which asks the
// drive over its channel.
bool Mpisp(Call& c) { return c.ctl->Mode() == RunMode::Mpisp; }

// Calls f(channel, CE, die, unit) for every flash unit of the drive.
template <typename F>
void ForEachUnit(const FlashModel& flash, F f) {
  // The unit number comes from the flash model, so callers look up bad blocks with it but place
  // their results by channel, CE and die, without relying on how the model numbers its units.
  const FlashGeometry& g = flash.Geometry();
  for (uint32_t ch = 0; ch < g.channels; ++ch)
    for (uint32_t ce = 0; ce < g.cesPerChannel; ++ce)
      for (uint32_t die = 0; die < g.diesPerCe; ++die) {
        PageAddress a;
        a.channel = ch, a.ce = ce, a.die = die;
        f(ch, ce, die, flash.UnitOf(a));
      }
}

// The product is 32 bits wide, which holds for up to 0x7FFFFF sectors.
uint32_t SectorsToBytes(uint32_t sectors) { return sectors * 512u; }

// A status table of the drive's blocks: which the given test marks bad.
template <typename Bad>
Failure FillStatus(Call& c, uint8_t* table, uint32_t sectors, uint8_t mark, Bad bad) {
  // Marks are added by OR and the table is not cleared here. A caller that wants only this scan's
  // marks clears the table first; one that wants to keep earlier marks passes it as it is.
  const FlashModel& flash = C(c).Flash();
  TableGeometry g = GeometryOf(flash.Geometry());
  // Remembered before the size checks, so that ZyrPtestCalBadBlockCnt, which gets neither a drive
  // nor a parameter table, can read the table later on the same thread.
  t_geo = g;
  if (!g.Fits()) return Fail(5);
  // The table needs 64 bytes per block: 512 sectors are 0x40000 bytes and hold 4096 blocks. The
  // product is taken in 64 bits so that it cannot wrap below the limit.
  if (uint64_t(g.blocks) * kEntryBytes > SectorsToBytes(sectors)) return Fail(2);
  ForEachUnit(flash, [&](uint32_t ch, uint32_t ce, uint32_t die, uint32_t unit) {
    for (uint32_t p = 0; p < g.planes; ++p)
      for (uint32_t b = 0; b < g.blocks; ++b)
        if (bad(unit, p, b)) table[b * kEntryBytes + EntryOf(g, ch, ce, die, p)] |= mark;
  });
  return {};
}

// Counts of a status table into a count table (byte CH * 128 + CE * 32 + 4 * die + plane).
bool CountStatus(const TableGeometry& g, const uint8_t* table, uint32_t sectors, uint8_t* counts,
                 uint32_t countSectors) {
  // The highest index of the count layout is 3 * 128 + 3 * 32 + 4 * 7 + 3 = 511, hence the minimum
  // of 512 bytes. Fits() keeps the entry number inside the 64 bytes of a block.
  if (!table || !counts || SectorsToBytes(countSectors) < 512 || !g.Fits()) return false;
  std::memset(counts, 0, SectorsToBytes(countSectors));
  // The row count follows from the size of the table, not from the geometry, so rows past the
  // drive's last block must be zero or they are counted too.
  const uint32_t blocks = SectorsToBytes(sectors) / kEntryBytes;
  for (uint32_t ch = 0; ch < g.channels && ch < 4; ++ch)
    for (uint32_t ce = 0; ce < g.ces && ce < 4; ++ce)
      for (uint32_t die = 0; die < g.dies && die < 8; ++die)
        for (uint32_t p = 0; p < g.planes && p < 4; ++p) {
          uint32_t n = 0;
          // A block counts once whichever marks its byte carries.
          for (uint32_t b = 0; b < blocks; ++b) n += table[b * kEntryBytes + EntryOf(g, ch, ce, die, p)] ? 1 : 0;
          // Without the limit 300 bad blocks would wrap to 44 in the byte.
          counts[ch * 128 + ce * 32 + 4 * die + p] = uint8_t(std::min<uint32_t>(n, 255));
        }
  return true;
}

std::string ImageRevisionText(const uint8_t* image, uint32_t bytes) {
  // The revision field ends at byte 792 + 8 = 800, so a shorter image is not looked into.
  if (image && bytes >= 800 && std::memcmp(image + 768, "FKIMAGE1", 8) == 0) {
    std::string rev(reinterpret_cast<const char*>(image + 792), 8);
    // Cuts the text at its first zero byte. The string ends in a terminator of its own, so a field
    // with eight characters is kept whole. An empty field falls through to the default below.
    rev.resize(std::strlen(rev.c_str()));
    if (!rev.empty()) return rev;
  }
  return "FW000000";
}

// The library's information block: the ISP image, then "ISP Rev:" and the revision on the next
// 1024-byte boundary, then one more 1024-byte tail; and the MP-info reference (the firmware
// parameter page the ISP image carries 0x10000 bytes before its end) where the firmware looks
// for it: 0x90000 for a core0 image of 0xA0000 bytes, else 0xE0000. The block reaches past the
// reference by the parameter table's header pages, which a read-back of the block skips.
uint32_t InfoBlockBytes(uint32_t ispBytes) { return (ispBytes + 1023) / 1024 * 1024 + 1024; }
constexpr uint32_t kCidPageBytes = 4096, kCidPageFromEnd = 0x10000;
uint32_t MpInfoReferenceAt(uint64_t core0Bytes) { return core0Bytes == 0xA0000 ? 0x90000 : 0xE0000; }
// Takes the larger of two sizes: image plus revision tail, or the end of the reference page plus
// the header pages. With 2 header pages of 32 sectors the header is 0x8000 bytes, and a reference
// at 0xE0000 reaches 0xE9000. An image of 0x100000 bytes needs 0x100400 and decides the size
// instead.
uint64_t InfoBlockBytesWithReference(uint64_t ispBytes, uint64_t core0Bytes, const uint8_t* paramTable) {
  const uint64_t header = uint64_t(paramTable[dinfo::kInfoHeaderPages]) * paramTable[dinfo::kSectorsPerPage] * 512;
  const uint64_t reach = (MpInfoReferenceAt(core0Bytes) + kCidPageBytes + header + 1023) / 1024 * 1024;
  // Limiting the image size keeps the cast to 32 bits exact. An image at that limit still gives a
  // result above the maximum of CalculateInfoBlockSize, so it is refused there.
  return std::max<uint64_t>(InfoBlockBytes(uint32_t(std::min<uint64_t>(ispBytes, kDumpBytes))), reach);
}
// The core0 size of the last size calculation of this thread's chain (initial-exec: see t_geo).
__attribute__((tls_model("initial-exec"))) thread_local uint64_t t_core0Bytes = 0;

// Copies consecutive pages of one block index, from firstPage on, and returns the bytes copied. It
// stops at the end of the block, so the result can be less than asked; a caller that needs the
// full length must compare.
uint32_t ReadPages(Call& c, uint32_t blockIndex, uint32_t firstPage, uint8_t* out, uint32_t bytes) {
  const FlashModel& flash = C(c).Flash();
  const uint32_t p = flash.Geometry().pageBytes;
  std::vector<uint8_t> page(p);
  uint32_t done = 0;
  for (uint32_t i = firstPage; done < bytes && i < flash.Geometry().pagesPerBlock; ++i) {
    PageAddress a = C(c).AddressOfIndex(blockIndex, i);
    flash.Read(a, page.data(), p, nullptr, 0);
    // Whole pages are read into the scratch page and only the part still wanted is copied, so out
    // is not overrun. With pages of 4096 bytes, 10000 bytes are copied as 4096, 4096 and 1808.
    const uint32_t n = std::min(p, bytes - done);
    std::memcpy(out + done, page.data(), n);
    done += n;
  }
  return done;
}

// Asks for 2048 bytes (512 words of 4 bytes) of the flash id data, whose byte 4 is the run mode.
// *mode keeps its value when the command fails.
bool RunModeOf(Call& c, uint8_t* mode) {
  std::vector<uint8_t> b(2048);
  if (!c.Command(0xC2, 512, 0x40, 0, 0, b.data(), 2048)) return false;
  *mode = b[4];
  return true;
}

bool ReadInfo(Call& c, uint8_t* buffer, uint32_t sectors) {
  if (!buffer || sectors == 0) return false;
  const uint32_t length = SectorsToBytes(sectors);
  // The first command word counts 4-byte words, as in the other data commands here: 2 sectors are
  // 1024 bytes and give 256.
  return c.Command(0xC2, length / 4, 0x87, 0, 0, buffer, length);
}

// A download in chunks of 32 sectors: C1h 88h with the sector offset, bit 31 on the last chunk.
bool SendMpisp(Call& c, const uint8_t* image, uint32_t sectors) {
  const uint32_t chunk = 32;
  for (uint32_t at = 0; at < sectors; at += chunk) {
    const uint32_t n = std::min(chunk, sectors - at);
    const bool last = at + n >= sectors;
    // The command takes a writable buffer and an injected corrupt fault can flip a byte of it, so
    // the chunk is copied and the caller's image stays as it was.
    std::vector<uint8_t> data(image + SectorsToBytes(at), image + SectorsToBytes(at + n));
    if (!c.Command(0xC1, SectorsToBytes(n) / 4, 0x80000088u, at | (last ? 0x80000000u : 0), 0, data.data(),
                   SectorsToBytes(n)))
      return false;
  }
  return true;
}

uint16_t FirmwareError(Call& c) {
  // A non-zero byte 17 means that no error is reported. Otherwise byte 20 is the high and byte 18
  // the low half: 0x12 and 0x34 give 0x1234. The callers read this right after their command and
  // take zero as success.
  const uint8_t* s = C(c).StatusSector();
  return s[17] ? 0 : uint16_t(s[20] << 8 | s[18]);
}

}  // namespace

// A library freed with its drives still open gives the machine back (its last user saves it).
__attribute__((destructor)) static void CloseDrivesAtUnload() { CloseDrives(nullptr); }

// ---------------------------------------------------------------------------------------------
// Entry group.

FK_EXPORT(uint8_t, ZYRInitQualboxDll) {
#ifdef FABKIT_QUALBOX_INIT_FAILS
  return 3;
#else
  return 1;
#endif
}

FK_EXPORT(uint8_t, ZYRGetQualboxDllVersion, char* text, uint8_t kind) {
  if (!text) return 0;
  (void)kind;
  // The caller's field is 16 bytes. The present text has 15 characters, so the cleared last byte
  // ends it; a text of 16 would fill the field and leave no terminator.
  std::memset(text, 0, 16);
  std::memcpy(text, kVersionText, std::min<size_t>(std::strlen(kVersionText), 16));
  return 1;
}

// ---------------------------------------------------------------------------------------------
// ZyrPtest group.

FK_EXPORT(uint8_t, ZyrPtestGetFlashId, ZyrDrive drive, uint8_t* buffer, uint32_t sectors, ZyrStatus status) {
  // This command also serves ZyrDataInVendorCmdReadFlashId and
  // ZyrDataInVendorCmdFlashConnectivityTest. They differ in their failure code (10 here, 1 and 11
  // there) and in the name that injected faults are matched by.
  return RunOnDrive("ZyrPtestGetFlashId", drive, status, [&](Call& c) {
    const uint32_t n = SectorsToBytes(sectors);
    return buffer && n && c.Command(0xC2, n / 4, 0x40, 0, 0, buffer, n) ? Failure{} : Fail(10);
  });
}

FK_EXPORT(uint8_t, ZyrPtestResetDrive, ZyrDrive drive, uint8_t mode, ZyrStatus status) {
  return RunOnDrive("ZyrPtestResetDrive", drive, status, [&](Call& c) {
    // Any non-zero mode is sent as 1, the value ZyrPtestDownloadMpisp uses to bring the drive back
    // to its ROM before a download.
    return c.Command(0xC0, 0, 0x01, mode ? 1 : 0, 0, nullptr, 0) ? Failure{} : Fail(2);
  });
}

FK_EXPORT(uint8_t, ZyrPtestReadDriveInfo, ZyrDrive drive, uint8_t* info, uint32_t sectors, ZyrStatus status) {
  return RunOnDrive("ZyrPtestReadDriveInfo", drive, status,
                    [&](Call& c) { return ReadInfo(c, info, sectors) ? Failure{} : Fail(1); });
}

FK_EXPORT(uint8_t, ZyrPtestCheckRunMode, ZyrDrive drive, uint8_t* mode, ZyrStatus status) {
  return RunOnDrive("ZyrPtestCheckRunMode", drive, status, [&](Call& c) {
    uint8_t m = 0;
    // The caller's variable is written only once the mode has been read, so it keeps its old value
    // on failure.
    if (!mode || !RunModeOf(c, &m)) return Fail(2);
    *mode = m;
    return Failure{};
  });
}

FK_EXPORT(uint8_t, ZyrPtestDownloadMpisp, ZyrDrive drive, const uint8_t* image, uint32_t sectors, ZyrStatus status) {
  return RunOnDrive("ZyrPtestDownloadMpisp", drive, status, [&](Call& c) {
    if (!image || sectors == 0) return Fail(2);
    uint8_t mode = 0;
    if (!RunModeOf(c, &mode)) return Fail(3);
    // The image is sent to a drive in ROM mode. One in another mode is reset first, and one
    // already there skips the reset. A failed reset gives 4, apart from 3 for the mode and 2 for
    // the download.
    if (mode != uint8_t(RunMode::Rom) && !c.Command(0xC0, 0, 0x01, 1, 0, nullptr, 0)) return Fail(4);
    if (!SendMpisp(c, image, sectors)) return Fail(2);
    // Accepted chunks do not yet prove that the new code runs, so the mode is read once more and
    // must be Mpisp.
    if (!RunModeOf(c, &mode) || mode != uint8_t(RunMode::Mpisp)) return Fail(3);
    return Failure{};
  });
}

FK_EXPORT(uint8_t, ZyrPtestDumpSysBlock, ZyrDrive drive, uint8_t* sysInfo, uint8_t* dump, uint8_t* dump2,
          uint8_t* work512, uint8_t* badInfo, uint8_t* flags, ZyrStatus status) {
  return RunOnDrive("ZyrPtestDumpSysBlock", drive, status, [&](Call& c) {
    if (!sysInfo || !dump || !flags) return Fail(2);
    if (!Mpisp(c)) return Fail(2);
    // The buffers carry no sizes, so the caller must provide 1024 bytes for sysInfo, 17 for flags,
    // kDumpBytes for dump, 0x4000 for badInfo and 512 for work512. The last two and dump2 may be
    // null.
    std::vector<uint8_t> info = C(c).DriveInfo();
    std::memcpy(sysInfo, info.data(), 1024);
    std::memset(flags, 0, 17);
    const FlashGeometry& g = G(c);
    // At most one flash block is read, as the information block is taken from block index 0 alone;
    // the rest of the dump stays zero.
    const uint32_t bytes = std::min<uint64_t>(kDumpBytes, uint64_t(g.pagesPerBlock) * g.pageBytes);
    std::memset(dump, 0, kDumpBytes);
    ReadPages(c, 0, 0, dump, bytes);
    // Bit 0 needs both the controller's word and the signature in the pages just read, so a block
    // that is present but reads back damaged at its start is not announced.
    if (C(c).InfoBlockPresent() && std::memcmp(dump, "QN4817INFOBLOCK", 15) == 0) flags[0] |= 1;
    std::vector<uint8_t> mp = C(c).MpInfo();
    // Bit 1 tells that the MP info holds something; a page of zeros counts as not written.
    if (std::any_of(mp.begin(), mp.end(), [](uint8_t b) { return b != 0; })) flags[0] |= 2;
    if (dump2) std::memcpy(dump2, mp.data(), mp.size());
    if (work512) std::memset(work512, 0, 512);
    if (badInfo) {
      // The bad blocks the last production left: one bit per block index.
      std::memset(badInfo, 0, 0x4000);
      const FlashModel& flash = C(c).Flash();
      ForEachUnit(flash, [&](uint32_t, uint32_t, uint32_t, uint32_t unit) {
        // One bit stands for a block index over all units and planes: a grown bad block 10 in any
        // of them sets bit 2 of byte 1. Factory bad blocks are left out, since
        // ZyrPtestScanOrgBadBlock finds those. ZyrPtestRefRTLastBad later takes this map back.
        for (uint32_t p = 0; p < g.planesPerDie; ++p)
          for (uint32_t b = 0; b < g.BlocksPerPlane() && b < 8 * 1024; ++b)
            if (flash.Bad(unit, p, b) && !flash.FactoryBad(unit, p, b)) badInfo[b / 8] |= uint8_t(1u << (b % 8));
      });
    }
    return Failure{};
  });
}

FK_EXPORT(uint8_t, ZyrPtestSramTest, ZyrDrive drive, ZyrStatus status) {
  // No memory is exercised; the answer depends on the run mode alone.
  return RunOnDrive("ZyrPtestSramTest", drive, status, [&](Call& c) { return Mpisp(c) ? Failure{} : Fail(1); });
}

FK_EXPORT(uint8_t, ZyrPtestFlashConnectivityTest, ZyrDrive drive, const uint8_t* driveSetting, uint8_t* table,
          uint32_t sectors, ZyrStatus status) {
  return RunOnDrive("ZyrPtestFlashConnectivityTest", drive, status, [&](Call& c) {
    if (!table || SectorsToBytes(sectors) < 1024 || !Mpisp(c)) return Fail(10);
    std::memset(table, 0, SectorsToBytes(sectors));
    // Flags are set only for positions that differ, so those of an earlier run must be cleared
    // first.
    std::memset(c.status + kSummary, 0, 64);
    const FlashGeometry& g = G(c);
    std::vector<uint8_t> ids = C(c).FlashIdBlock(2048);
    // The flash database's id (drive setting words 128..133); all zero: nothing to compare.
    uint8_t want[6] = {};
    bool compare = false;
    // The low bytes of six 32-bit words are taken, at offsets 512, 516 and so on to 532. Without a
    // drive setting the loop does not run, and compare stays false.
    for (int i = 0; i < 6 && driveSetting; ++i) {
      want[i] = driveSetting[(128 + i) * 4];
      compare = compare || want[i] != 0;
    }
    bool differs = false;
    for (uint32_t ch = 0; ch < g.channels && ch < 4; ++ch)
      for (uint32_t ce = 0; ce < g.cesPerChannel && ce < 4; ++ce) {
        // The ids are ordered by CE first, the presence flags by channel first. For channel 2, CE
        // 1 the id is read at 48 + 6 * 8 = 96 and copied to 64 + 48 = 112, while the flag is byte
        // 9.
        const uint8_t* id = ids.data() + 48 + (ce * 4 + ch) * 8;
        // Set for each position the geometry has, even when its id differs, because
        // ZyrPtestSetChCeMap builds its maps from these bytes.
        table[ch * 4 + ce] = 1;
        std::memcpy(table + 64 + (ce * 4 + ch) * 8, id, 6);
        if (compare && std::memcmp(id, want, 6) != 0) {
          c.status[kSummary + ch * 4 + ce] = 1;
          differs = true;
        }
      }
    // The failure is returned only after the loops, so that the summary shows each position that
    // differs and not just the first.
    return differs ? Fail(18) : Failure{};
  });
}

FK_EXPORT(uint8_t, ZyrPtestSetChCeMap, ZyrDrive drive, uint8_t* driveSetting, const uint8_t* table,
          uint8_t* paramTable, ZyrStatus status) {
  (void)driveSetting;
  return RunOnDrive("ZyrPtestSetChCeMap", drive, status, [&](Call& c) {
    if (!table || !paramTable || !Mpisp(c)) return Fail(16);
    // Folds the 16 presence flags into one bit per channel and one per CE. Flags at bytes 0, 1, 4
    // and 5 mean channels 0 and 1 with CEs 0 and 1, so both maps become 3.
    uint8_t chMap = 0, ceMap = 0;
    for (uint32_t ch = 0; ch < 4; ++ch)
      for (uint32_t ce = 0; ce < 4; ++ce)
        if (table[ch * 4 + ce]) chMap |= uint8_t(1u << ch), ceMap |= uint8_t(1u << ce);
    if (!chMap || !ceMap) return Fail(16);
    std::vector<uint8_t> info = C(c).DriveInfo();
    // The maps must equal those the running firmware reports: 15 is a channel difference, 14 a CE
    // difference. The parameter table is changed only when both agree.
    if (chMap != info[dinfo::kChannelMap]) return Fail(15);
    if (ceMap != info[dinfo::kCeMap]) return Fail(14);
    paramTable[dinfo::kChannelMap] = chMap;
    paramTable[dinfo::kCeMap] = ceMap;
    return Failure{};
  });
}

FK_EXPORT(uint8_t, ZyrPtestTranDriveSettingTableToParamTable, ZyrDrive drive, uint8_t* driveSetting,
          uint8_t* paramTable, ZyrStatus status) {
  (void)driveSetting;
  return RunOnDrive("ZyrPtestTranDriveSettingTableToParamTable", drive, status, [&](Call& c) {
    if (!paramTable) return Fail(40);
    if (!Mpisp(c)) return Fail(3);
    std::vector<uint8_t> info = C(c).DriveInfo();
    // This replaces the whole table, including the marks that ZyrPtestTranRTC and ZyrPtestTranAdj
    // set, so it has to run before them. The library's own fields are written after the copy for
    // the same reason.
    std::memcpy(paramTable, info.data(), 1024);
    std::memcpy(paramTable + kPtLibrary, "FKPT", 4);
    PutLe32(paramTable + kPtSystemBlocks, kSystemSuperBlocks);
    // Gives the procedures without a drive the geometry of this drive, as long as they run on the
    // same thread.
    t_geo = GeometryOf(G(c));
    return Failure{};
  });
}

FK_EXPORT(uint8_t, ZyrPtestSetCardMode, ZyrDrive drive, const uint8_t* block, uint32_t sectors, ZyrStatus status) {
  return RunOnDrive("ZyrPtestSetCardMode", drive, status, [&](Call& c) {
    // Nothing is sent to the drive: the block must be a full parameter table with a valid
    // signature, and the controller must run the MPISP.
    if (!block || SectorsToBytes(sectors) < 1024 || !ParamTableValid(block) || !Mpisp(c)) return Fail(1);
    return Failure{};
  });
}

#ifndef FABKIT_QUALBOX_NO_REQUIRED
FK_EXPORT(uint8_t, ZyrPtestTranAdj, ZyrDrive drive, uint8_t* window, uint8_t* paramTable, uint8_t* driveSetting,
          ZyrStatus status) {
  (void)driveSetting;
  return RunOnDrive("ZyrPtestTranAdj", drive, status, [&](Call& c) {
    if (!window || !ParamTableValid(paramTable)) return Fail(1);
    if (!Mpisp(c)) return Fail(3);
    const uint64_t seed = c.drive->Config().seed;
    // The window depends on the drive's seed alone, so a drive gives the same values on each run.
    // With seed 16, byte 0 is 16, byte 1 is 8 + 7 = 15 and byte 9 is 8 + 63 = 71. The caller's
    // window must hold 4608 bytes.
    for (uint32_t i = 0; i < 4608; ++i) window[i] = uint8_t((seed >> (i % 8)) + i * 7);
    paramTable[kPtAdjust] = 1;
    return Failure{};
  });
}
#endif

FK_EXPORT(uint8_t, ZYRPtestProgramDummyAll, ZyrDrive drive, uint8_t* paramTable, ZyrStatus status) {
  (void)paramTable;
  return RunOnDrive("ZYRPtestProgramDummyAll", drive, status, [&](Call& c) { return Mpisp(c) ? Failure{} : Fail(1); });
}

#ifndef FABKIT_QUALBOX_NO_OPTIONAL
// Non-zero when the flash id was changed; the stand-in's flash keeps its id.
FK_EXPORT(uint8_t, ZyrPtestChangeId, ZyrDrive drive, uint8_t* driveSetting, uint8_t* paramTable, uint8_t* buffer,
          uint32_t sectors, ZyrStatus status) {
  (void)driveSetting, (void)paramTable, (void)buffer, (void)sectors;
  // The result is dropped because a non-zero return would mean a changed id. A failure shows in
  // the status bytes only.
  RunOnDrive("ZyrPtestChangeId", drive, status, [&](Call& c) { return Mpisp(c) ? Failure{} : Fail(1); });
  return 0;
}

FK_EXPORT(uint8_t, ZyrDataInVendorCmdReadFlashUniqueId, ZyrDrive drive, uint8_t* buffer, uint32_t sectors,
          ZyrStatus status) {
  return RunOnDrive("ZyrDataInVendorCmdReadFlashUniqueId", drive, status, [&](Call& c) {
    const uint32_t n = SectorsToBytes(sectors);
    if (!buffer || n < 2048 || !Mpisp(c)) return Fail(1);
    std::memset(buffer, 0, n);
    const FlashGeometry& g = G(c);
    const uint64_t seed = c.drive->Config().seed;
    // Each position has 32 bytes, ordered by CE first, of which 16 are filled. With seed 1, CE 1,
    // channel 2, byte 3 lies at 6 * 32 + 3 = 195 and holds 31 + 16 + 8 + 3 = 58.
    for (uint32_t ce = 0; ce < g.cesPerChannel && ce < 4; ++ce)
      for (uint32_t ch = 0; ch < g.channels && ch < 4; ++ch)
        for (uint32_t i = 0; i < 16; ++i) buffer[(ce * 4 + ch) * 32 + i] = uint8_t(seed * 31 + ce * 16 + ch * 4 + i);
    return Failure{};
  });
}
#endif

FK_EXPORT(uint8_t, ZyrPtestScanOrgBadBlock, ZyrDrive drive, uint8_t* orgStatus, uint32_t sectors,
          const uint8_t* driveSetting, ZyrStatus status) {
  (void)driveSetting;
  return RunOnDrive("ZyrPtestScanOrgBadBlock", drive, status, [&](Call& c) {
    if (!orgStatus) return Fail(3);
    if (!Mpisp(c)) return Fail(1);
    // FillStatus only adds marks, so what an earlier drive left in the buffer must go first.
    std::memset(orgStatus, 0, SectorsToBytes(sectors));
    const FlashModel& flash = C(c).Flash();
    return FillStatus(c, orgStatus, sectors, kOrgBad,
                      [&](uint32_t u, uint32_t p, uint32_t b) { return flash.FactoryBad(u, p, b); });
  });
}

FK_EXPORT(uint8_t, ZyrPtestScanEraseBadBlock, ZyrDrive drive, uint8_t* eraseStatus, uint32_t sectors1,
          uint8_t* totalStatus, uint32_t sectors2, const uint8_t* driveSetting, ZyrStatus status) {
  (void)driveSetting;
  return RunOnDrive("ZyrPtestScanEraseBadBlock", drive, status, [&](Call& c) {
    if (!eraseStatus || !totalStatus) return Fail(3);
    if (!Mpisp(c)) return Fail(4);
    // Every block is erased; the blocks that fail to erase are the grown bad ones.
    C(c).Pretest();
    // Only the erase table is cleared. The total table goes to the second FillStatus as it came,
    // so marks already in it are kept and the erase marks are added.
    std::memset(eraseStatus, 0, SectorsToBytes(sectors1));
    const FlashModel& flash = C(c).Flash();
    Failure f = FillStatus(c, eraseStatus, sectors1, kEraseBad, [&](uint32_t u, uint32_t p, uint32_t b) {
      return flash.Bad(u, p, b) && !flash.FactoryBad(u, p, b);
    });
    if (f.b0 || f.b1) return f;
    return FillStatus(c, totalStatus, sectors2, kEraseBad, [&](uint32_t u, uint32_t p, uint32_t b) {
      return flash.Bad(u, p, b) && !flash.FactoryBad(u, p, b);
    });
  });
}

FK_EXPORT(uint8_t, ZyrPtestGenBadBlockBitMap, uint8_t* paramTable, uint8_t* orgStatus, uint32_t s1,
          uint8_t* eraseStatus, uint32_t s2, uint8_t* programStatus, uint32_t s3, uint8_t* totalStatus,
          uint32_t s4, uint8_t* bitMap, uint32_t s5, ZyrStatus status) {
  // This procedure has no drive and does not pass through RunOnDrive, so it sets the status bytes
  // itself; the spare bytes take them when the caller gives no status.
  uint8_t spare[2];
  uint8_t* st = status ? status : spare;
  TableGeometry g;
  // The four tables are walked with one index, so the smallest must hold all blocks. 1024 blocks
  // need 65536 bytes, or 128 sectors, in each table and 128 bytes in the bit map.
  const uint32_t smallest = std::min({s1, s2, s3, s4});
  if (!orgStatus || !eraseStatus || !programStatus || !totalStatus || !bitMap || !GeometryFromParamTable(paramTable, &g) ||
      !g.Fits() || uint64_t(g.blocks) * kEntryBytes > SectorsToBytes(smallest) ||
      (g.blocks + 7) / 8 > SectorsToBytes(s5)) {
    st[0] = kLibCheck, st[1] = 1;
    return 0;
  }
  t_geo = g;
  std::memset(bitMap, 0, SectorsToBytes(s5));
  for (uint32_t b = 0; b < g.blocks; ++b)
    for (uint32_t i = 0; i < kEntryBytes; ++i) {
      const uint32_t at = b * kEntryBytes + i;
      // The total table is input as well as output: marks it already holds stay and also reach the
      // bit map. A block is set in the map as soon as one of its 64 entries is marked.
      totalStatus[at] |= uint8_t(orgStatus[at] | eraseStatus[at] | programStatus[at]);
      if (totalStatus[at]) bitMap[b / 8] |= uint8_t(1u << (b % 8));
    }
  st[0] = st[1] = 0;
  return 1;
}

FK_EXPORT(uint8_t, ZyrPtestCalBadBlockCnt, const uint8_t* blockStatus, uint32_t sectors, uint8_t* counts,
          uint32_t countSectors, ZyrStatus status) {
  uint8_t spare[2];
  uint8_t* st = status ? status : spare;
  // Works on the geometry last remembered by this thread, so a scan, the parameter table step or
  // the bit map step must have run on the same thread before it.
  const bool ok = CountStatus(t_geo, blockStatus, sectors, counts, countSectors);
  st[0] = ok ? 0 : kLibCheck, st[1] = ok ? 0 : 1;
  return ok ? 1 : 0;
}

#ifndef FABKIT_QUALBOX_NO_OPTIONAL
FK_EXPORT(uint8_t, ZyrPtestCalBadBlockCnt2, const uint8_t* driveSetting, const uint8_t* paramTable,
          const uint8_t* blockStatus, uint32_t sectors, uint8_t* counts, uint32_t countSectors, ZyrStatus status) {
  (void)driveSetting;
  uint8_t spare[2];
  uint8_t* st = status ? status : spare;
  TableGeometry g = t_geo;
  // The geometry comes from the caller's parameter table into a local copy, so this form does not
  // depend on the thread's earlier calls and leaves t_geo unchanged.
  const bool ok = GeometryFromParamTable(paramTable, &g) && CountStatus(g, blockStatus, sectors, counts, countSectors);
  st[0] = ok ? 0 : kLibCheck, st[1] = ok ? 0 : 1;
  return ok ? 1 : 0;
}
#endif

FK_EXPORT(uint8_t, ZyrPtestCheckRDTReport, ZyrDrive drive, uint8_t* report, uint8_t* totalStatus, uint8_t* paramTable,
          const uint8_t* seedTable, ZyrStatus status) {
  (void)totalStatus, (void)seedTable;
  return RunOnDrive("ZyrPtestCheckRDTReport", drive, status, [&](Call& c) {
    if (!report) return Fail(3);
    if (!seedTable) return Fail(1);
    if (!Mpisp(c) || !ParamTableValid(paramTable)) return Fail(3);
    std::vector<uint8_t> found(Controller::kRdtReportBytes, 0);
    // The report is expected from the first page of block index 3. The buffer starts as zeros, so
    // a short read leaves zeros at the end, and the caller's buffer is filled only after the
    // signature matched.
    ReadPages(c, 3, 0, found.data(), uint32_t(found.size()));
    if (std::memcmp(found.data(), "RDT@", 4) != 0) return Fail(2);
    std::memcpy(report, found.data(), found.size());
    return Failure{};
  });
}

FK_EXPORT(uint8_t, ZyrPtestSetSystemBlockAndBoundaryBlock, ZyrDrive drive, uint8_t* driveSetting,
          uint8_t* paramTable, uint8_t* totalStatus, uint32_t sectors, ZyrStatus status) {
  (void)driveSetting;
  return RunOnDrive("ZyrPtestSetSystemBlockAndBoundaryBlock", drive, status, [&](Call& c) {
    // The first 64 bytes of the table are the entries of block index 0, so one sector is enough
    // for this check.
    if (!ParamTableValid(paramTable) || !totalStatus || SectorsToBytes(sectors) < kEntryBytes) return Fail(1);
    // The system blocks sit in block 0 of every unit and plane; the flash keeps them good.
    for (uint32_t i = 0; i < kEntryBytes; ++i)
      if (totalStatus[i]) return Fail(1);
    PutLe32(paramTable + kPtSystemBlocks, kSystemSuperBlocks);
    (void)c;
    return Failure{};
  });
}

FK_EXPORT(uint8_t, ZyrPtestGenDiffAddrTable, ZyrDrive drive, uint8_t* driveSetting, uint8_t* paramTable,
          uint8_t* totalStatus, uint8_t* bitMap, uint8_t* fullTable, uint8_t* totalTable, ZyrStatus status) {
  (void)driveSetting;
  return RunOnDrive("ZyrPtestGenDiffAddrTable", drive, status, [&](Call& c) {
    TableGeometry g;
    if (!GeometryFromParamTable(paramTable, &g) || !totalStatus || !bitMap || !fullTable || !totalTable) return Fail(2);
    (void)c;
    // Full table: per block index and unit-plane the replacement block (itself when good,
    // 0xFFFF when bad); total table: the count of bad blocks and their indices.
    std::memset(fullTable, 0, 0x20000);
    // The caller must provide 0x20000 bytes for the full table and 0x10000 for the total table.
    // Clearing the latter also leaves its count at zero if the list overflows below.
    std::memset(totalTable, 0, 0x10000);
    uint32_t bad = 0;
    for (uint32_t b = 0; b < g.blocks && b < 0x20000 / 2; ++b) {
      const bool any = bitMap[b / 8] & (1u << (b % 8));
      // With blocks 5 and 9 bad, bytes 10 and 18 of the full table hold 0xFFFF, and the total
      // table holds the count 2 followed by 5 and 9. The block count is a 16-bit field, so the
      // highest index is 65534 and cannot be taken for the bad mark.
      PutLe16(fullTable + 2 * b, any ? 0xFFFF : uint16_t(b));
      if (any) {
        // Four bytes of count leave room for 32766 indices of two bytes; one more bad block fails
        // the procedure.
        if (4 + 2 * (bad + 1) > 0x10000) return Fail(1);
        PutLe16(totalTable + 4 + 2 * bad, uint16_t(b));
        ++bad;
      }
    }
    PutLe32(totalTable, bad);
    return Failure{};
  });
}

FK_EXPORT(uint8_t, ZyrPtestSetDiskCapacity, ZyrDrive drive, uint8_t* driveSetting, uint8_t* paramTable,
          uint8_t* bitMap, uint32_t sectors, ZyrStatus status) {
  (void)driveSetting, (void)bitMap, (void)sectors;
  return RunOnDrive("ZyrPtestSetDiskCapacity", drive, status, [&](Call& c) {
    if (!ParamTableValid(paramTable)) return Fail(4);
    const FlashModel& flash = C(c).Flash();
    const FlashGeometry& g = flash.Geometry();
    // Bad blocks are remapped within their plane: the data blocks are what the worst
    // unit-plane keeps, less the system blocks.
    uint32_t worstGood = g.BlocksPerPlane(), totalBad = 0, worstDie = 0;
    uint16_t perChCe[16] = {};
    ForEachUnit(flash, [&](uint32_t ch, uint32_t ce, uint32_t, uint32_t unit) {
      // Bad blocks are summed per die for the limit of the geometry, but the best usable count is
      // taken per plane, because a plane cannot borrow blocks from another.
      uint32_t dieBad = 0;
      for (uint32_t p = 0; p < g.planesPerDie; ++p) {
        uint32_t bad = 0;
        for (uint32_t b = 0; b < g.BlocksPerPlane(); ++b) bad += flash.Bad(unit, p, b) ? 1 : 0;
        worstGood = std::min(worstGood, g.BlocksPerPlane() - bad);
        dieBad += bad;
      }
      totalBad += dieBad;
      worstDie = std::max(worstDie, dieBad);
      if (ch < 4 && ce < 4) perChCe[ch * 4 + ce] = uint16_t(perChCe[ch * 4 + ce] + dieBad);
    });
    // If the worst plane has 12 bad blocks out of 1000, 988 are good and 987 remain for data. The
    // test keeps the unsigned subtraction from wrapping when no block is left.
    const uint32_t data = worstGood > kSystemSuperBlocks ? worstGood - kSystemSuperBlocks : 0;
    // Sectors that one block index holds across all units and planes: 256 pages of 32 sectors on
    // 16 units with 2 planes make 262144. A drive of 1000000 sectors then needs 4 blocks, rounded
    // up.
    const uint64_t perBlock = uint64_t(g.pagesPerBlock) * g.SectorsPerPage() * g.Units() * g.planesPerDie;
    const uint64_t required = perBlock ? (c.drive->TotalBlocks() + perBlock - 1) / perBlock : 0;
    // The summary and the two parameter table fields are written before the limits are checked, so
    // the caller gets the counts also when the drive is rejected.
    uint8_t* sum = c.status + kSummary;
    std::memset(sum, 0, 64);
    PutLe16(sum + 0, uint16_t(std::min<uint32_t>(data, 0xFFFF)));
    PutLe16(sum + 2, uint16_t(std::min<uint64_t>(required, 0xFFFF)));
    PutLe16(sum + 4, uint16_t(std::min<uint32_t>(totalBad, 0xFFFF)));
    PutLe16(sum + 6, uint16_t(kSystemSuperBlocks));
    for (int i = 0; i < 16; ++i) PutLe16(sum + 8 + 2 * i, perChCe[i]);
    PutLe32(paramTable + kPtDataBlocks, data);
    PutLe32(paramTable + kPtRequired, uint32_t(required));
    // Tested before the capacity, so a drive that breaks both limits reports 1.
    if (worstDie > g.maxBadPerDie) return Fail(1);
    if (data < required) return Fail(2);
    return Failure{};
  });
}

namespace {

// One body for both call forms: the value after the 80 is 32 only in the longer form (the
// RDT sector count of the shorter one is 320 or more).
uint8_t CalculateInfoBlockSize(uint32_t* sectors, uint16_t* typeLength, uint8_t* paramTable, uint32_t core0Sectors,
                               uint32_t core1Sectors, uint8_t* status) {
  uint8_t spare[2];
  uint8_t* st = status ? status : spare;
  // Widened to 64 bits before adding and multiplying, so large sector counts reach the limit check
  // below without wrapping.
  const uint64_t isp = uint64_t(core0Sectors + uint64_t(core1Sectors)) * 512, core0 = uint64_t(core0Sectors) * 512;
  if (!sectors || !typeLength || !ParamTableValid(paramTable) || isp == 0 ||
      InfoBlockBytesWithReference(isp, core0, paramTable) > kDumpBytes / 2) {
    st[0] = kLibCheck, st[1] = 41;
    return 0;
  }
  // ZyrPtestGenInfoBlockBuf is given only the total image size, yet needs the core0 size to place
  // the reference. It is kept per thread, so both calls must come from the same thread, this one
  // first.
  t_core0Bytes = core0;
  *sectors = uint32_t(InfoBlockBytesWithReference(isp, core0, paramTable) / 512);
  *typeLength = uint16_t(std::min<uint32_t>(*sectors, 0xFFFF));
  st[0] = st[1] = 0;
  return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) uint8_t ZyrPtestCalculateInfoBlockBufSize(
    uint32_t* sectors, uint16_t* typeTableLength, ...) __asm__("_ZyrPtestCalculateInfoBlockBufSize");
extern "C" uint8_t ZyrPtestCalculateInfoBlockBufSize(uint32_t* sectors, uint16_t* typeTableLength, ...) {
  va_list ap;
  va_start(ap, typeTableLength);
  uint8_t* paramTable = va_arg(ap, uint8_t*);
  va_arg(ap, uint8_t*);  // param aux
  // Variable arguments can only be taken in order and with their own types, so the unused ones are
  // read as well. Dropping one would shift the sector counts and the status pointer.
  for (int i = 0; i < 10; ++i) va_arg(ap, uint32_t);  // boot size .. 80
  uint32_t next = va_arg(ap, uint32_t);
  if (next == 32) next = va_arg(ap, uint32_t);  // the longer form: then the RDT sectors
  const uint32_t core0 = va_arg(ap, uint32_t), core1 = va_arg(ap, uint32_t);
  uint8_t* status = va_arg(ap, uint8_t*);
  va_end(ap);
  return CalculateInfoBlockSize(sectors, typeTableLength, paramTable, core0, core1, status);
}

extern "C" __attribute__((visibility("default"))) uint8_t ZyrPtestGenInfoBlockBuf(uint8_t* typeTable, ...) __asm__(
    "_ZyrPtestGenInfoBlockBuf");
extern "C" uint8_t ZyrPtestGenInfoBlockBuf(uint8_t* typeTable, ...) {
  va_list ap;
  va_start(ap, typeTable);
  va_arg(ap, uint8_t*);  // param aux
  uint8_t* info = va_arg(ap, uint8_t*);
  const uint32_t infoSectors = va_arg(ap, uint32_t);
  va_arg(ap, const uint8_t*);  // boot image
  va_arg(ap, uint32_t);        // boot size
  uint8_t* paramTable = va_arg(ap, uint8_t*);
  va_arg(ap, uint32_t);  // 2
  va_arg(ap, const uint8_t*);
  va_arg(ap, uint32_t);  // seed
  // Seven pairs of a pointer and a length, none of which is used; they are read only to reach the
  // image behind them.
  for (int i = 0; i < 7; ++i) {  // status tables, bit map, difference table, work buffer 9
    va_arg(ap, uint8_t*);
    va_arg(ap, uint32_t);
  }
  va_arg(ap, uint8_t*);  // work buffer 15 or the RDT report
  if (va_arg(ap, uint32_t) == 32) {  // the longer form: then the RDT report and its sectors
    va_arg(ap, uint8_t*);
    va_arg(ap, uint32_t);
  }
  const uint8_t* isp = va_arg(ap, const uint8_t*);
  const uint32_t ispSectors = va_arg(ap, uint32_t);
  uint8_t* status = va_arg(ap, uint8_t*);
  va_end(ap);

  uint8_t spare[2];
  uint8_t* st = status ? status : spare;
  const uint32_t ispBytes = ispSectors * 512;
  if (!ParamTableValid(paramTable)) {
    st[0] = kLibCheck, st[1] = 38;
    return 0;
  }
  // The buffer must hold the image, padded to 1024 bytes, and the 1024-byte tail. The reference is
  // not part of this check and is left out below when it does not fit.
  if (!typeTable || !info || !isp || ispSectors == 0 || uint64_t(infoSectors) * 512 < InfoBlockBytes(ispBytes)) {
    st[0] = kLibCheck, st[1] = 39;
    return 0;
  }
  std::memset(info, 0, size_t(infoSectors) * 512);
  std::memcpy(info, isp, ispBytes);
  // An image of 3 sectors is 1536 bytes: the block needs 2048 + 1024 = 3072 bytes and the tail
  // starts at 2048.
  const uint32_t tail = InfoBlockBytes(ispBytes) - 1024;
  const std::string rev = "ISP Rev:" + ImageRevisionText(isp, ispBytes);
  std::memcpy(info + tail, rev.data(), rev.size());
  // If no size calculation ran on this thread the core0 size is 0, which selects 0xE0000.
  const uint64_t referenceAt = MpInfoReferenceAt(t_core0Bytes);
  // Copied after the image and the revision, so the reference wins where they overlap. An image
  // shorter than 0x10000 bytes has no such page; the step is then skipped and the procedure still
  // succeeds.
  if (ispBytes >= kCidPageFromEnd && referenceAt + kCidPageBytes <= uint64_t(infoSectors) * 512)
    std::memcpy(info + referenceAt, isp + ispBytes - kCidPageFromEnd, kCidPageBytes);
  // One type byte per sector: 1 firmware, 2 the revision tail.
  for (uint32_t i = 0; i < infoSectors; ++i) typeTable[i] = i * 512 < tail ? 1 : 2;
  st[0] = st[1] = 0;
  return 1;
}

FK_EXPORT(uint8_t, ZyrPtestSaveInfoBlock, ZyrDrive drive, const uint8_t* typeTable, const uint8_t* infoBlock,
          uint32_t sectors, uint8_t* paramTable, ZyrStatus status) {
  (void)typeTable, (void)paramTable;
  return RunOnDrive("ZyrPtestSaveInfoBlock", drive, status, [&](Call& c) {
    // Code 0 still fails the procedure through byte 0 and keeps bad arguments or a wrong mode
    // apart from a failed write, which gives 1.
    if (!infoBlock || sectors == 0 || !Mpisp(c)) return Fail(0);
    return C(c).WriteInfoBlock(infoBlock, SectorsToBytes(sectors)) == 0 ? Failure{} : Fail(1);
  });
}

#ifndef FABKIT_QUALBOX_NO_OPTIONAL
FK_EXPORT(uint8_t, ZyrPtestSaveInfoBlockOnly, ZyrDrive drive, const uint8_t* infoBlock, uint32_t sectors,
          uint8_t* driveInfo, ZyrStatus status) {
  (void)driveInfo;
  return RunOnDrive("ZyrPtestSaveInfoBlockOnly", drive, status, [&](Call& c) {
    // The dump as DumpSysBlock gave it: header pages, then the block's data.
    const uint32_t header = Controller::kInfoHeaderPages * G(c).pageBytes;
    const uint32_t bytes = SectorsToBytes(sectors);
    if (!infoBlock || bytes <= header || !Mpisp(c) || std::memcmp(infoBlock, "QN4817INFOBLOCK", 15) != 0)
      return Fail(0);
    const uint32_t stored = Le32(infoBlock + 16);
    // The length stored at byte 16 of the header is used only if it is non-zero and fits. With
    // 0x100000 bytes behind the header, a stored 0x80000 is taken, while 0 or 0x200000 leads to
    // all 0x100000 being written.
    const uint32_t length = stored && stored <= bytes - header ? stored : bytes - header;
    return C(c).WriteInfoBlock(infoBlock + header, length) == 0 ? Failure{} : Fail(1);
  });
}
#endif

FK_EXPORT(uint8_t, ZyrPtestDownloadIsp, ZyrDrive drive, const uint8_t* image, uint32_t sectors, uint8_t* paramTable,
          uint8_t* driveSetting, ZyrStatus status) {
  (void)paramTable, (void)driveSetting;
  return RunOnDrive("ZyrPtestDownloadIsp", drive, status, [&](Call& c) {
    if (!image || sectors == 0) return Fail(3);
    if (!Mpisp(c)) return Fail(1);
    // Packets of 0x4000 bytes (the last one padded), C1h 96h with the packet index.
    const uint32_t packet = 0x4000, bytes = SectorsToBytes(sectors);
    // The product is formed in 64 bits so that the end test cannot wrap. An image of 40 sectors is
    // 0x5000 bytes: packet 0 is full and packet 1 carries 0x1000 bytes followed by zeros.
    for (uint32_t i = 0; uint64_t(i) * packet < bytes; ++i) {
      std::vector<uint8_t> data(packet, 0);
      const uint32_t at = i * packet, n = std::min(packet, bytes - at);
      std::memcpy(data.data(), image + at, n);
      if (!c.Command(0xC1, packet / 4, 0x96, i, 0, data.data(), packet)) return Fail(2);
      // A completed command does not settle the matter, so the controller's error code is read
      // after each packet. A digest error gives 3, like an image that is not installed at the end;
      // other errors give 2.
      if (uint16_t e = FirmwareError(c)) return Fail(e == Controller::kErrImageDigest ? 3 : 2);
    }
    return C(c).HasInstalledImage() ? Failure{} : Fail(3);
  });
}

FK_EXPORT(uint8_t, ZyrPtestCompareInfoCheckSum, ZyrDrive drive, uint8_t* paramTable, const uint8_t* infoBlock,
          uint32_t sectors, ZyrStatus status) {
  (void)paramTable;
  return RunOnDrive("ZyrPtestCompareInfoCheckSum", drive, status, [&](Call& c) {
    if (!infoBlock || !Mpisp(c)) return Fail(8);
    std::vector<uint8_t> back(SectorsToBytes(sectors));
    // Despite the name, the data itself is compared. Reading starts behind the header pages
    // because infoBlock is the plain block, without header. A read cut short by the end of the
    // block gives 8, a difference 9.
    if (ReadPages(c, 0, Controller::kInfoHeaderPages, back.data(), uint32_t(back.size())) != back.size()) return Fail(8);
    return std::memcmp(back.data(), infoBlock, back.size()) == 0 ? Failure{} : Fail(9);
  });
}

FK_EXPORT(uint8_t, ZyrPtestWriteMpInfo, ZyrDrive drive, const uint8_t* mpInfo, uint32_t sectors, uint8_t* table,
          ZyrStatus status) {
  (void)table;
  return RunOnDrive("ZyrPtestWriteMpInfo", drive, status, [&](Call& c) {
    if (!mpInfo || SectorsToBytes(sectors) < Controller::kMpInfoBytes) return Fail(2);
    if (!Mpisp(c)) return Fail(1);
    // Just kMpInfoBytes are sent, even if the caller's buffer is longer.
    std::vector<uint8_t> data(mpInfo, mpInfo + Controller::kMpInfoBytes);
    if (!c.Command(0xC1, Controller::kMpInfoBytes / 4, 0x97, 0, 0, data.data(), Controller::kMpInfoBytes) ||
        FirmwareError(c))
      return Fail(2);
    // Read back from the controller model and compared with the caller's data, so bytes spoiled on
    // the way to the drive give 3 instead of a success.
    std::vector<uint8_t> back = C(c).MpInfo();
    return std::memcmp(back.data(), mpInfo, Controller::kMpInfoBytes) == 0 ? Failure{} : Fail(3);
  });
}

FK_EXPORT(uint8_t, ZyrPtestChkGPIOSetting, ZyrDrive drive, uint8_t* driveSetting, uint8_t* reply, uint32_t sectors,
          ZyrStatus status) {
  (void)driveSetting;
  return RunOnDrive("ZyrPtestChkGPIOSetting", drive, status, [&](Call& c) {
    if (!Mpisp(c)) return Fail(3);
    // The reply is optional: without a buffer the procedure only checks the run mode.
    if (reply && sectors) {
      std::memset(reply, 0, SectorsToBytes(sectors));
      reply[0] = C(c).DriveInfo()[dinfo::kGpioFlags];
    }
    return Failure{};
  });
}

#ifndef FABKIT_QUALBOX_NO_REQUIRED
FK_EXPORT(uint8_t, ZyrPtestTranRTC, ZyrDrive drive, uint8_t* paramTable, ZyrStatus status) {
  return RunOnDrive("ZyrPtestTranRTC", drive, status, [&](Call& c) {
    if (!ParamTableValid(paramTable) || !Mpisp(c)) return Fail(1);
    paramTable[kPtRtc] = 1;
    return Failure{};
  });
}
#endif

FK_EXPORT(uint8_t, ZyrPtestSetPMIC, ZyrDrive drive, uint8_t* paramTable, const uint8_t* i2cTable, ZyrStatus status) {
  (void)paramTable, (void)i2cTable;
  // Neither table is looked at or sent; the run mode decides the result.
  return RunOnDrive("ZyrPtestSetPMIC", drive, status, [&](Call& c) { return Mpisp(c) ? Failure{} : Fail(1); });
}

FK_EXPORT(uint8_t, ZyrPtestReadRomVersion, ZyrDrive drive, uint8_t* reply, uint32_t sectors, uint8_t* romFlags,
          ZyrStatus status) {
  return RunOnDrive("ZyrPtestReadRomVersion", drive, status, [&](Call& c) {
    const bool a1 = C(c).DriveKindA1();
    if (reply && sectors) {
      std::memset(reply, 0, SectorsToBytes(sectors));
      // Eight characters are copied without a terminator; the cleared rest of the sector ends the
      // text. No run mode is required, so this also answers before the MPISP is loaded.
      std::memcpy(reply, a1 ? "02350100" : "02400100", 8);
    }
    if (romFlags) *romFlags = a1 ? 1 : 2;
    return Failure{};
  });
}

FK_EXPORT(uint8_t, ZyrDataInVendorCmdReadPhysicalPageForRDT, ZyrDrive drive, uint8_t* buffer, uint32_t sectors,
          uint32_t block, uint32_t page, ZyrStatus status) {
  return RunOnDrive("ZyrDataInVendorCmdReadPhysicalPageForRDT", drive, status, [&](Call& c) {
    const uint32_t n = SectorsToBytes(sectors);
    // Page and block share one command word, the page in the upper 16 bits: block 3, page 5 is
    // 0x00050003. The write procedure packs them the same way.
    return buffer && n && c.Command(0xC2, n / 4, 0x4E, page << 16 | (block & 0xFFFF), 0, buffer, n) ? Failure{}
                                                                                                     : Fail(1);
  });
}

FK_EXPORT(uint8_t, ZyrPtestRefRTLastBad, ZyrDrive drive, uint8_t dumpFlags, uint8_t* badInfo, uint8_t* sysInfo,
          uint8_t* dump, uint8_t* driveSetting, uint8_t* totalStatus, ZyrStatus status) {
  (void)dump, (void)driveSetting;
  return RunOnDrive("ZyrPtestRefRTLastBad", drive, status, [&](Call& c) {
    if (!totalStatus || !badInfo) return Fail(1);
    // The total status has no size argument and must be 0x40000 bytes. It is cleared before the
    // flag is tested, so without bit 0 of the dump flags the result is an empty table and success.
    std::memset(totalStatus, 0, 0x40000);
    if (!(dumpFlags & 1)) return Failure{};
    if (!sysInfo || std::memcmp(sysInfo, "QN4817PARA", 10) != 0) return Fail(1);
    // The last bad blocks of the information block come back into the total status.
    const FlashModel& flash = C(c).Flash();
    const uint32_t blocks = std::min<uint32_t>(G(c).BlocksPerPlane(), 0x4000 * 8);
    std::vector<uint8_t> wanted(badInfo, badInfo + (blocks + 7) / 8);
    // The saved map has one bit per block index for the whole drive. The flash model narrows it to
    // the units and planes where that block is a grown bad one, so good neighbours with the same
    // index are not marked. The 512 sectors are the table's 0x40000 bytes.
    Failure f = FillStatus(c, totalStatus, 512, kEraseBad, [&](uint32_t u, uint32_t p, uint32_t b) {
      return (wanted[b / 8] & (1u << (b % 8))) && flash.Bad(u, p, b) && !flash.FactoryBad(u, p, b);
    });
    return f;
  });
}

FK_EXPORT(uint8_t, ZYRPtestShallowEraseFix, ZyrDrive drive, uint8_t* result, uint8_t* paramTable, ZyrStatus status) {
  (void)paramTable;
  return RunOnDrive("ZYRPtestShallowEraseFix", drive, status, [&](Call& c) {
    if (!result || !Mpisp(c)) return Fail(1);
    std::memset(result, 0, 1024);
    const FlashGeometry& g = G(c);
    // Each existing position is reported as fixed, and nothing is changed on the flash.
    for (uint32_t ch = 0; ch < g.channels && ch < 4; ++ch)
      for (uint32_t ce = 0; ce < g.cesPerChannel && ce < 4; ++ce) result[ch * 4 + ce] = 1;  // fixed
    return Failure{};
  });
}

#ifndef FABKIT_QUALBOX_NO_OPTIONAL
FK_EXPORT(uint8_t, ZyrPtestChkProgTime, ZyrDrive drive, uint8_t* times, uint32_t sectors, uint8_t* paramTable,
          ZyrStatus status) {
  (void)paramTable;
  return RunOnDrive("ZyrPtestChkProgTime", drive, status, [&](Call& c) {
    if (!times || SectorsToBytes(sectors) < 512 || !Mpisp(c)) return Fail(1);
    std::memset(times, 0, SectorsToBytes(sectors));
    const FlashGeometry& g = G(c);
    const uint64_t seed = c.drive->Config().seed;
    // One 32-bit value per channel, CE and die, from 1500 to 1699 and fixed by the seed. With seed
    // 0, channel 1, CE 1, die 1 gives 1511 at byte (5 * 8 + 1) * 4 = 164. The last one ends at
    // byte 512, the minimum size.
    for (uint32_t ch = 0; ch < g.channels && ch < 4; ++ch)
      for (uint32_t ce = 0; ce < g.cesPerChannel && ce < 4; ++ce)
        for (uint32_t die = 0; die < g.diesPerCe && die < 8; ++die)
          PutLe32(times + ((ch * 4 + ce) * 8 + die) * 4, uint32_t(1500 + (seed + ch * 7 + ce * 3 + die) % 200));
    return Failure{};
  });
}

FK_EXPORT(uint8_t, ZyrPtestDistinguishGrade, ZyrDrive drive, uint8_t* grades, uint32_t sectors, uint8_t* paramTable,
          ZyrStatus status) {
  (void)paramTable;
  return RunOnDrive("ZyrPtestDistinguishGrade", drive, status, [&](Call& c) {
    if (!grades || SectorsToBytes(sectors) < 2048 || !Mpisp(c)) return Fail(1);
    std::memset(grades, 0, 2048);
    const bool mixed = c.drive->StateValue("MixedGrade") == "1";
    // Sixteen records of 16 bytes start at byte 1024, whatever the geometry. The text has 15
    // characters and its terminator fills the record; byte 6 is the grade letter. The drive's
    // MixedGrade state turns unit 1 into grade B, which gives a drive with two grades.
    for (uint32_t unit = 0; unit < 16; ++unit) {
      uint8_t* e = grades + 1024 + unit * 16;
      std::memcpy(e, "GRADE-A-0000000", 16);
      if (mixed && unit == 1) e[6] = 'B';
    }
    return Failure{};
  });
}

#endif

// Required in every variant: the stand-in's version date (2024) makes the station look it up.
FK_EXPORT(uint8_t, ZyrPtestRomCodeTag, ZyrDrive drive, uint8_t* romFlags, uint8_t* paramTable, ZyrStatus status) {
  (void)paramTable;
  return RunOnDrive("ZyrPtestRomCodeTag", drive, status, [&](Call& c) {
    // The same value ZyrPtestReadRomVersion stores in its flags, so the two must be changed
    // together.
    if (romFlags) *romFlags = C(c).DriveKindA1() ? 1 : 2;
    return Failure{};
  });
}

// ---------------------------------------------------------------------------------------------
// ZyrNVMe group.

FK_EXPORT(uint8_t, ZyrNVMeOpenPCIeDrive, DriveHandleInfo* info, uint8_t* count, ZyrStatus status) {
  return OpenDrives(info, count, status);
}

FK_EXPORT(uint8_t, ZyrNVMeClosePCIeDrive, ZyrStatus status) { return CloseDrives(status); }

FK_EXPORT(uint8_t, ZyrNVMePassThrough, ZyrDrive drive, uint8_t* buffer, uint32_t sectors, uint8_t opcode,
          uint8_t subCode, uint32_t dw13, uint32_t dw14, uint32_t dw15, ZyrStatus status) {
  return RunOnDrive("ZyrNVMePassThrough", drive, status, [&](Call& c) {
    const uint32_t n = SectorsToBytes(sectors);
    // A command without data may come with a null buffer; a length without a buffer is refused.
    if (n && !buffer) return Fail(1);
    return c.Command(opcode, n / 4, subCode, dw13, dw14, buffer, n, false, 0, 0, dw15) ? Failure{} : Fail(1);
  });
}

namespace {

// One body for the sector and LBA calls. The name selects the injected faults, so the two pairs
// can fail separately although they send the same commands.
uint8_t Transfer(const char* name, ZyrDrive drive, uint8_t* buffer, uint32_t lba, uint32_t count, bool write,
                 uint8_t* status) {
  return RunOnDrive(name, drive, status, [&](Call& c) {
    // NVMe read and write carry the block count less one in 16 bits: 1 is sent as 0 and 0x10000 as
    // 0xFFFF. Zero would wrap and a larger count would not fit the field.
    if (!buffer || count == 0 || count > 0x10000) return Fail(1);
    return c.Command(write ? 0x01 : 0x02, lba, count - 1, 0, 0, buffer, SectorsToBytes(count), true, 1) ? Failure{}
                                                                                                       : Fail(1);
  });
}

}  // namespace

FK_EXPORT(uint8_t, ZyrNVMeReadSector, ZyrDrive drive, uint8_t* buffer, uint32_t lba, uint32_t count, ZyrStatus status) {
  return Transfer("ZyrNVMeReadSector", drive, buffer, lba, count, false, status);
}

FK_EXPORT(uint8_t, ZyrNVMeWriteSector, ZyrDrive drive, const uint8_t* buffer, uint32_t lba, uint32_t count,
          ZyrStatus status) {
  return Transfer("ZyrNVMeWriteSector", drive, const_cast<uint8_t*>(buffer), lba, count, true, status);
}

FK_EXPORT(uint8_t, ZyrNVMeIdentifyDevice, ZyrDrive drive, uint8_t* buffer, uint32_t sectors, uint32_t nsid, uint32_t cns,
          ZyrStatus status) {
  return RunOnDrive("ZyrNVMeIdentifyDevice", drive, status, [&](Call& c) {
    if (!buffer || SectorsToBytes(sectors) < 4096) return Fail(1);
    // An identify structure is 4096 bytes, so that much is asked for even when the buffer is
    // larger.
    return c.Command(0x06, cns, 0, 0, 0, buffer, 4096, false, nsid) ? Failure{} : Fail(1);
  });
}

FK_EXPORT(uint8_t, ZyrNVMeStopDevDriver, ZyrDrive drive, ZyrStatus status) {
  // There is no driver to stop, but the call still goes through RunOnDrive, so a bad handle and
  // injected faults are reported.
  return RunOnDrive("ZyrNVMeStopDevDriver", drive, status, [](Call&) { return Failure{}; });
}

FK_EXPORT(uint8_t, ZyrNVMeRecoveryDevDriver, ZyrDrive drive, ZyrStatus status) {
  return RunOnDrive("ZyrNVMeRecoveryDevDriver", drive, status, [](Call&) { return Failure{}; });
}

FK_EXPORT(uint8_t, ZyrNVMeFormat, ZyrDrive drive) {
  // The procedure has no status argument, so the return value is all the caller learns.
  return RunOnDrive("ZyrNVMeFormat", drive, nullptr,
                    [](Call& c) { return c.Command(0x80, 0, 0, 0, 0, nullptr, 0, false, 1) ? Failure{} : Fail(1); });
}

FK_EXPORT(uint8_t, ZyrNVMeWriteLba, ZyrDrive drive, const uint8_t* buffer, uint32_t lba, uint32_t count,
          ZyrStatus status) {
  return Transfer("ZyrNVMeWriteLba", drive, const_cast<uint8_t*>(buffer), lba, count, true, status);
}

FK_EXPORT(uint8_t, ZyrNVMeReadLba, ZyrDrive drive, uint8_t* buffer, uint32_t lba, uint32_t count, ZyrStatus status) {
  return Transfer("ZyrNVMeReadLba", drive, buffer, lba, count, false, status);
}

// ---------------------------------------------------------------------------------------------
// Data-in, data-out and non-data groups: the controller's vendor commands.

FK_EXPORT(uint8_t, ZyrDataInVendorCmdReadFlashId, ZyrDrive drive, uint8_t* buffer, uint32_t sectors, ZyrStatus status) {
  return RunOnDrive("ZyrDataInVendorCmdReadFlashId", drive, status, [&](Call& c) {
    const uint32_t n = SectorsToBytes(sectors);
    return buffer && n && c.Command(0xC2, n / 4, 0x40, 0, 0, buffer, n) ? Failure{} : Fail(1);
  });
}

FK_EXPORT(uint8_t, ZyrDataInVendorCmdReadRam, ZyrDrive drive, uint8_t* buffer, uint32_t sectors, uint32_t address,
          ZyrStatus status) {
  return RunOnDrive("ZyrDataInVendorCmdReadRam", drive, status, [&](Call& c) {
    const uint32_t n = SectorsToBytes(sectors);
    // The address goes into word 13 and the sector count, not the byte count, into word 14;
    // ZyrDataOutVendorCmdWriteRam does the same.
    return buffer && n && c.Command(0xC2, n / 4, 0x52, address, sectors, buffer, n) ? Failure{} : Fail(1);
  });
}

FK_EXPORT(uint8_t, ZyrDataInVendorCmdFlashConnectivityTest, ZyrDrive drive, uint8_t* buffer, uint32_t sectors,
          ZyrStatus status) {
  return RunOnDrive("ZyrDataInVendorCmdFlashConnectivityTest", drive, status, [&](Call& c) {
    const uint32_t n = SectorsToBytes(sectors);
    return buffer && n && c.Command(0xC2, n / 4, 0x40, 0, 0, buffer, n) ? Failure{} : Fail(11);
  });
}

FK_EXPORT(uint8_t, ZyrDataInVendorCmdReadPhysicalPage, ZyrDrive drive, uint8_t* buffer, uint32_t sectors,
          uint32_t block, uint32_t page, ZyrStatus status) {
  return RunOnDrive("ZyrDataInVendorCmdReadPhysicalPage", drive, status, [&](Call& c) {
    const uint32_t n = SectorsToBytes(sectors);
    return buffer && n && c.Command(0xC2, n / 4, 0x4E, page << 16 | (block & 0xFFFF), 0, buffer, n) ? Failure{}
                                                                                                     : Fail(1);
  });
}

FK_EXPORT(uint8_t, ZyrDataInVendorCmdReadDriveInfo, ZyrDrive drive, uint8_t* buffer, uint32_t sectors,
          ZyrStatus status) {
  return RunOnDrive("ZyrDataInVendorCmdReadDriveInfo", drive, status,
                    [&](Call& c) { return ReadInfo(c, buffer, sectors) ? Failure{} : Fail(1); });
}

FK_EXPORT(uint8_t, ZyrDataInVendorCmdReadGlobEraseCnt, ZyrDrive drive, uint8_t* buffer, uint32_t sectors,
          ZyrStatus status) {
  return RunOnDrive("ZyrDataInVendorCmdReadGlobEraseCnt", drive, status, [&](Call& c) {
    const uint32_t n = SectorsToBytes(sectors);
    return buffer && n && c.Command(0xC2, n / 4, 0x53, 0, 0, buffer, n) ? Failure{} : Fail(1);
  });
}

FK_EXPORT(uint8_t, ZyrDataOutVendorCmdDownloadFirmware, ZyrDrive drive, const uint8_t* image, uint32_t sectors,
          ZyrStatus status) {
  return RunOnDrive("ZyrDataOutVendorCmdDownloadFirmware", drive, status, [&](Call& c) {
    if (!image || sectors == 0) return Fail(1);
    // Sends the chunks only. Unlike ZyrPtestDownloadMpisp it neither resets the drive first nor
    // checks the run mode afterwards, so that is up to the caller.
    return SendMpisp(c, image, sectors) ? Failure{} : Fail(2);
  });
}

FK_EXPORT(uint8_t, ZyrDataOutVendorCmdWriteRam, ZyrDrive drive, const uint8_t* buffer, uint32_t sectors,
          uint32_t address, ZyrStatus status) {
  return RunOnDrive("ZyrDataOutVendorCmdWriteRam", drive, status, [&](Call& c) {
    const uint32_t n = SectorsToBytes(sectors);
    if (!buffer || !n) return Fail(1);
    std::vector<uint8_t> data(buffer, buffer + n);
    return c.Command(0xC1, n / 4, 0x80, address, sectors, data.data(), n) ? Failure{} : Fail(1);
  });
}

FK_EXPORT(uint8_t, ZyrDataOutVendorCmdWritePhysicalPage, ZyrDrive drive, const uint8_t* buffer, uint32_t sectors,
          uint32_t block, uint32_t page, ZyrStatus status) {
  return RunOnDrive("ZyrDataOutVendorCmdWritePhysicalPage", drive, status, [&](Call& c) {
    const uint32_t n = SectorsToBytes(sectors);
    if (!buffer || !n) return Fail(1);
    // Copied for the same reason as in SendMpisp: the command may alter its buffer, and the
    // caller's is const.
    std::vector<uint8_t> data(buffer, buffer + n);
    return c.Command(0xC1, n / 4, 0x83, page << 16 | (block & 0xFFFF), 0, data.data(), n) ? Failure{} : Fail(2);
  });
}

FK_EXPORT(uint8_t, ZyrDataOutVendorCmdProgSpiRom, ZyrDrive drive, const uint8_t* image, uint32_t sectors,
          ZyrStatus status) {
  return RunOnDrive("ZyrDataOutVendorCmdProgSpiRom", drive, status, [&](Call& c) {
    const uint32_t n = SectorsToBytes(sectors);
    if (!image || !n) return Fail(1);
    std::vector<uint8_t> data(image, image + n);
    // Word 13 carries the image length in bytes, beside the count of 4-byte words in word 10.
    return c.Command(0xC1, n / 4, 0x94, n, 0, data.data(), n) ? Failure{} : Fail(1);
  });
}

FK_EXPORT(uint8_t, ZyrNonDataVendorCmdErasePhysicalBlock, ZyrDrive drive, uint32_t block, uint32_t channel, uint32_t ce,
          uint32_t die, uint32_t plane, uint32_t mode, ZyrStatus status) {
  (void)plane;  // the controller erases the block in every plane of the unit
  return RunOnDrive("ZyrNonDataVendorCmdErasePhysicalBlock", drive, status, [&](Call& c) {
    // Mode 1 gives word 12 as 0x103. Word 14 packs the channel in bits 0 to 3, the CE from bit 4
    // and the die from bit 8: channel 2, CE 1, die 1 is 0x112.
    return c.Command(0xC0, 0, (mode & 0xFF) << 8 | 0x03, block, (ce << 4 | (channel & 0xF)) | (die & 0xFF) << 8,
                     nullptr, 0)
               ? Failure{}
               : Fail(1);
  });
}

FK_EXPORT(uint8_t, ZyrNonDataVendorCmdResetCpu, ZyrDrive drive, uint32_t toRom, ZyrStatus status) {
  return RunOnDrive("ZyrNonDataVendorCmdResetCpu", drive, status,
                    [&](Call& c) { return c.Command(0xC0, 0, 0x01, toRom ? 1 : 0, 0, nullptr, 0) ? Failure{} : Fail(2); });
}
