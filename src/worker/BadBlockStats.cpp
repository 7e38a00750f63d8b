// Statistics of the pretest chain: bad blocks per channel, CE and plane, spare blocks, the
// program-speed check and the too-much-bad log of a failed capacity step.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/ByteUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/SafeFileName.h"
#include "worker/FailureCode.h"
#include "worker/FlowInternal.h"
#include "worker/ProductionFlow.h"

using namespace flow;

// Turns the 512-byte count table into the record's sums. A channel takes 128 bytes and a CE 32 of
// them, so channel 1, CE 2 starts at byte 192. A plane's counts lie four bytes apart: plane 1 adds
// bytes 1, 5, 9 and 13 of the row.
void SumBadBlocksByChCe(InitZyrDiskThread& w, const uint8_t* counts) {
  if (!w.PortRec || !counts) return;
  PortRecord& r = *w.PortRec;
  for (int ch = 0; ch < 4; ++ch) {
    for (int ce = 0; ce < 4; ++ce) {
      const uint8_t* row = counts + ch * 128 + ce * 32;
      int sum = 0;
      for (int n = 0; n < 32; ++n) sum += row[n];
      r.BadPerChCe[ch][ce] = sum;
      for (int p = 0; p < 4; ++p) r.BadPerPlane[p][ch][ce] = row[p] + row[p + 4] + row[p + 8] + row[p + 12];
    }
  }
}

// The difference of two little-endian words: 100 at offset 0 and 24 at offset 2 give 76 spare
// blocks.
void ComputeSpareCount(InitZyrDiskThread& w, const uint8_t* summary) {
  if (!w.PortRec || !summary) return;
  w.PortRec->Report.SpareBlocks = static_cast<uint16_t>(Le16(summary) - Le16(summary + 2));
}

uint8_t CheckProgSpeed(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  Call(QualboxProc.ZyrPtestReadDriveInfo, Drive(r), r.DriveInfo, 2u, Status(r));
  // Sectors of 512 bytes become megabytes: 1024 pages of 32 sectors are 16 MB. A result of 0 is
  // replaced by 12 below.
  uint32_t blockMb = static_cast<uint32_t>(Le16(r.DriveInfo + driveinfo::kPagesPerBlock)) *
                     r.DriveInfo[driveinfo::kSectorsPerPage] / 2048;
  if (blockMb == 0) blockMb = 12;
  // The limit is text. Reading ends at the first character that is no digit or at the end of the
  // array, so an empty setting gives 0 and no unit can fail.
  uint32_t limit = 0;
  for (size_t i = 0; i < sizeof r.MinProgSpeed && r.MinProgSpeed[i] >= '0' && r.MinProgSpeed[i] <= '9'; ++i)
    limit = limit * 10 + static_cast<uint32_t>(r.MinProgSpeed[i] - '0');

  uint8_t result = 1;
  for (int unit = 0; unit < 4 * 4 * 8; ++unit) {
    const uint32_t t = Le32(r.ProgTimeBuffer + unit * 4);
    // A time of 0 would divide by zero; the unit is passed over and its speed entry stays as it
    // was.
    if (t == 0) continue;
    const uint32_t speed = static_cast<uint32_t>(1e6 * blockMb / t);
    SetLe32(r.SpeedTable + unit * 4, speed);
    // A slow unit does not end the loop, so the speed table is still filled for the units behind
    // it. With 12 MB and a time of 400000 the speed is 30.
    if (speed < limit) {
      r.FailClass = failclass::kTestWritePerformanceNotEnough;
      result = 0;
    }
  }
  return result;
}

std::string TooMuchBadText(const PortRecord& r) {
  std::string text = "Each CH/CE Total Physical Bad Block :\r\n";
  text += "     CH0     CH1     CH2     CH3\r\n";
  for (int ce = 0; ce < 4; ++ce) {
    char line[96];
    int n = std::snprintf(line, sizeof line, "CE%d  ", ce);
    // n is the write position in the line. Even four ints of full width need 69 characters, so the
    // 96 bytes suffice.
    for (int ch = 0; ch < 4; ++ch) n += std::snprintf(line + n, sizeof line - n, "%03d     ", r.BadPerChCe[ch][ce]);
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string TooMuchBadLogPath(const PortRecord& r) {
  // The serial number names the file inside "Log File" and nowhere else.
  const auto part = SafeFileNamePart(std::string_view(r.SerialNumber, strnlen(r.SerialNumber, sizeof r.SerialNumber)));
  char name[300];
  std::snprintf(name, sizeof name, "Port%u_%s_TooMuchBad.txt", r.PortIndex, part ? part->c_str() : "");
  return ExeFolder() + "Log File\\" + name;
}

void WriteTooMuchBadLog(InitZyrDiskThread& w) {
  if (!w.PortRec) return;
  AppendTextFile(TooMuchBadLogPath(*w.PortRec), TooMuchBadText(*w.PortRec));
}
