// CID section for the reliability test (RDT): the parameters the RDT firmware reads.
#include "firmware/CidComposer.h"
#include "firmware/CidComposerDetail.h"

using namespace cid;
using namespace cid::detail;

namespace cid::detail {

// Only the block count is a text that can fail to convert, and it matters only while the debug
// setting is shown. The numeric settings are not range-checked; the writer stores their low 8 or
// 16 bits.
CidResult CheckRdtInputs(const TestProcedureStruct& cfg, const SYSTEM_INI& sys) {
  if (sys.ShowRDTDebugSetting) {
    std::int32_t v = 0;
    if (!TryTextToInt(cfg.TestBlockCnt, sizeof cfg.TestBlockCnt, v)) {
      return CidResult::Fail(
          NotAnIntegerMessage("TestBlockCnt", cfg.TestBlockCnt, sizeof cfg.TestBlockCnt));
    }
  }
  return CidResult::Done();
}

}  // namespace cid::detail

namespace {

// An ECC threshold of 0 means "no limit" to the firmware.
std::int32_t EccThreshold(std::int32_t v) { return v == 0 ? 255 : v; }

}  // namespace

CidResult WriteCidRdtSection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                             std::uint8_t* section) {
  if (auto r = CheckRdtInputs(cfg, sys); !r) return r;
  const Section s(section, kRdtSection, kRdtSectionEnd);

  // This offset and 3616 below are repeated as kRdtSlcLoopByte and kRdtTlcLoopByte, so a move must
  // change both places.
  s.PutByte(3584, cfg.SLCLoop);
  s.SetBit(3585, 0, cfg.Erase);
  s.SetBit(3585, 1, cfg.Program);
  s.SetBit(3585, 2, cfg.Read);
  s.SetBit(3585, 4, cfg.RdtTestModeB4);

  if (sys.ShowRdtTestMode) {
    s.SetBit(3585, 5, cfg.RdtTestMode);
    // With the test mode off the byte is set to 2 rather than kept, so no earlier loop count stays
    // in the page. The throttle temperature below falls back to 90 in the same way.
    s.PutByte(3604, cfg.RdtTestMode ? cfg.RdtTestModeLoop : 2);
  }
  if (sys.ShowRDTDisableThermalThrottle) {
    s.SetBit(3585, 6, cfg.DisableThermalThrottle);
    s.PutByte(3605, cfg.DisableThermalThrottle ? cfg.DisableThermalThrottleTemperature : 90);
  }
  // Only the value 1 sets the bit; any other choice clears it. Bit 3 of this byte is never written
  // here.
  s.SetBit(3585, 7, cfg.ReadWriteSeq == 1);

  s.PutByte(3588, cfg.RefMode);
  s.PutByte(3589, EccThreshold(cfg.SLCECCBitTH));
  s.PutByte(3590, EccThreshold(cfg.TLCECCBitTH));
  s.PutByte(3591, cfg.TemperatureTH);

  s.PutU16(3592, cfg.TotalFailTH);
  s.PutU16(3594, cfg.EraseFailTH);
  s.PutU16(3596, cfg.ProgramFailTH);
  s.PutU16(3598, cfg.ReadFailTH);

  s[3601] = 1;
  // Without the debug setting the count stays 0 and is still written, which clears the page's old
  // value. With it, the check at the top has already proved that the text converts.
  std::int32_t blocks = 0;
  if (sys.ShowRDTDebugSetting) TryTextToInt(cfg.TestBlockCnt, sizeof cfg.TestBlockCnt, blocks);
  s.PutU16(3602, blocks);

  if (sys.ShowRDTEraseDisturbance) s.SetBit(3606, 1, cfg.EraseDisturbance);

  s.PutByte(3616, cfg.TLCLoop);

  if (sys.ShowRdtNandDelayMin) {
    // Replaces the whole byte with 0 or 1, unlike the single-bit switches.
    s[3617] = cfg.RdtRetryEnable ? 1 : 0;
    s.PutU16(3622, cfg.RdtSlcDelayMin);
    s.PutU16(3624, cfg.RdtTlcDelayMin);
  }

  // The orders are mixed and stay so: TLC before SLC in the enables and block counts,
  // SLC before TLC in the time thresholds.
  if (sys.ShowTProg) {
    s.SetBit(3648, 0, cfg.TLCTProgEnable);
    s.SetBit(3648, 1, cfg.SLCTProgEnable);
    s.PutU16(3652, cfg.TLCBlockNum);
    s.PutU16(3654, cfg.SLCBlockNum);
    s.PutU16(3656, cfg.SLCTProgTH);
    s.PutU16(3658, cfg.TLCTProgTH);
  }
  // Shares byte 3648 with the group above but owns bits 2 and 3, so either group can be written
  // alone.
  if (sys.ShowTBers) {
    s.SetBit(3648, 2, cfg.TLCTBersEnable);
    s.SetBit(3648, 3, cfg.SLCTBersEnable);
    s.PutU16(3660, cfg.SLCTProgBersTH);
    s.PutU16(3662, cfg.TLCTProgBersTH);
  }

  if (sys.ShowProgTimeOutRatio) s.PutByte(3664, cfg.RdtProgTimeOutRatio);
  if (sys.ShowBserTimeOutRatio) s.PutByte(3665, cfg.RdtBserTimeOutRatio);

  if (sys.EnRDTCHCETH) {
    // Three 16-byte tables (erase, program, read), CE by CE, channel by channel.
    for (std::uint32_t ce = 0; ce < 4; ++ce) {
      for (std::uint32_t ch = 0; ch < 4; ++ch) {
        // CE 2, channel 3 gives 3712 + 8 + 3 = 3723 for erase, 3739 for program and 3755 for read.
        const std::uint32_t at = 3712 + 4 * ce + ch;
        s.PutByte(at, cfg.RDTEraseFailCntTh[ce][ch]);
        s.PutByte(at + 16, cfg.RDTProgramFailCntTh[ce][ch]);
        s.PutByte(at + 32, cfg.RDTReadFailCntTh[ce][ch]);
      }
    }
  }
  return CidResult::Done();
}
