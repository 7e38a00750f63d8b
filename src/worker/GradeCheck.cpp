// The "Check Same Grade" step: for flash families that come in grades, every populated
// channel/CE unit must carry the same grade entry.
#include <cstring>
#include <string>

#include "config/FlashType.h"
#include "config/TestProcedure.h"
#include "foundation/ByteUtils.h"
#include "worker/FailureCode.h"
#include "worker/FlowInternal.h"
#include "worker/ProductionFlow.h"

using namespace flow;

namespace {
// The grade buffer holds one entry per unit from here, CE inner.
constexpr size_t kGradeEntries = 1024;
}  // namespace

// Returns 1 when the grades match or the flash family is not one of those listed, and 0 without a
// record, on a failed library call or on a mismatch. GradeTable is cleared first, so leaving early
// keeps no entries from an earlier run.
uint8_t CheckSameGrade(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  std::memset(r.GradeTable, 0, sizeof r.GradeTable);
  const TestProcedureStruct& cfg = w.Configuration();
  const int family = FlashFamilyCode(std::string(cfg.FlashPartNum, strnlen(cfg.FlashPartNum, sizeof cfg.FlashPartNum)),
                                     w.Settings().Brisco != 0);
  if (family != 5 && family != 7 && family != 10 && family != 11) return 1;

  TraceInner(w, "<13-1>ZyrPtestDistinguishGrade()\r\n");
  uint8_t grades[2048] = {};
  if (!Ok(Call(QualboxProc.ZyrPtestDistinguishGrade, Drive(r), grades, 4u, r.ParamTable, Status(r)))) {
    FailWith(w, failclass::kDistinguishB1xGrade, libop::kDistinguishB1xGrade);
    return 0;
  }
  Dump(w, "B1xGrade.bin", grades, sizeof grades, true);

  uint8_t info[1024] = {};
  if (!Ok(Call(QualboxProc.ZyrPtestReadDriveInfo, Drive(r), info, 2u, Status(r)))) {
    FailWith(w, failclass::kReadDriveInfo, libop::kReadDriveInfo);
    return 0;
  }
  // Entries are 8 or 16 bytes long in the library's buffer, but the slots in GradeTable are a
  // fixed 16 bytes apart. For channel 2, CE 1 with 8-byte entries the unit is read from 1024 + 9 *
  // 8 = 1096 and stored at 2 * 64 + 16 = 144.
  const size_t entry = r.DriveSetting[dset::kFlashMaker] == 0x89 ? 8 : 16;
  const uint8_t channels = info[driveinfo::kChannelMap];
  const uint8_t ces = info[driveinfo::kCeMap];
  const uint8_t* reference = nullptr;
  uint8_t result = 1;
  for (int ch = 0; ch < 4; ++ch) {
    for (int ce = 0; ce < 4; ++ce) {
      uint8_t* slot = r.GradeTable + ch * 64 + ce * 16;
      if (((channels >> ch) & 1) && ((ces >> ce) & 1)) {
        const uint8_t* unit = grades + kGradeEntries + (ch * 4 + ce) * entry;
        std::memcpy(slot, unit, entry);
        // The first populated unit becomes the reference, so a drive with a single unit passes. A
        // mismatch does not end the loop: the table is still filled for the remaining units.
        if (!reference) {
          reference = unit;
        } else if (std::memcmp(unit, reference, entry) != 0) {
          r.FailClass = failclass::kB1xMixedDifferentGrade;
          result = 0;
        }
      } else {
        std::memset(slot, 0x58, entry);
      }
    }
  }
  return result;
}
