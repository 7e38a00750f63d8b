#pragma once
// The CID composer: writes the operator's choices of the current configuration, under the
// switches of the program-wide settings, bit by bit into a CID page (the first 4096 bytes
// of an MpInfoBlock, which starts as the LightSwitch image). Every bit that no section
// owns keeps the value the page had, because the drive's firmware reads the whole page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/MpInfoBlock.h"

// First byte of each section inside the CID page (offsets are the same in the MpInfoBlock).
namespace cid {
inline constexpr std::uint32_t kWearSection = mpinfo::kCidWearSection;
inline constexpr std::uint32_t kPcieSection = mpinfo::kCidPcieSection;
inline constexpr std::uint32_t kNvmeSection = mpinfo::kCidNvmeSection;
inline constexpr std::uint32_t kSecuritySection = mpinfo::kCidSecuritySection;
inline constexpr std::uint32_t kThermalClockSection = mpinfo::kCidThermalClockSection;
inline constexpr std::uint32_t kProtectionSection = mpinfo::kCidProtectionSection;
inline constexpr std::uint32_t kVdtSection = mpinfo::kCidVdtSection;
inline constexpr std::uint32_t kFeatureSection = mpinfo::kCidFeatureSection;
inline constexpr std::uint32_t kRdtSection = mpinfo::kCidRdtSection;
// The RDT writer stays below the end of the sections area.
inline constexpr std::uint32_t kRdtSectionEnd = mpinfo::kCidSections.end();

// Bytes of the RDT section that the per-port builder checks afterwards.
inline constexpr std::uint32_t kRdtSlcLoopByte = 3584;
inline constexpr std::uint32_t kRdtTlcLoopByte = 3616;

// Clock tables of the power-state clock choices, in MHz.
inline constexpr std::uint16_t kSysClockMHz[13] = {575, 550, 525, 500, 475, 450, 400,
                                                   350, 325, 250, 100, 50,  25};
inline constexpr std::uint16_t kLdpcClockMHz[11] = {400, 325, 266, 200, 166, 133,
                                                    100, 83,  66,  40,  33};
inline constexpr std::uint16_t kFlashClockMHz[11] = {400, 325, 266, 200, 166, 133,
                                                     100, 83,  66,  40,  33};
// Number-of-power-states code by NPSS choice: 5 is written as 4.
inline constexpr std::uint8_t kNpssCode[6] = {0, 1, 2, 3, 4, 4};
}  // namespace cid

// Outcome of a composition: ok, or the text that names the setting that cannot be composed.
struct CidResult {
  bool ok = true;
  std::string message;

  static CidResult Done() { return {}; }
  static CidResult Fail(std::string text) { return {false, std::move(text)}; }
  explicit operator bool() const { return ok; }
};

// True when the main sections are written: ModifyISPCID with ShowModifyISPCID, or
// EditLightSwitch with ProgramRDT.
bool CidMainConditionHolds(const TestProcedureStruct& cfg, const SYSTEM_INI& sys);

// Composes every section due into the 4096-byte page. All values the sections look up in
// tables (NPSS, the power-state clocks, ...) and the decimal texts they convert are checked
// first: on a failure the page is left exactly as it was and the message names the key
// and its value.
CidResult ComposeCidSections(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                             std::uint8_t* page);

// The section writers. Each takes a pointer to its section's first byte in the page
// (page + cid::k...Section), checks its own inputs before it writes anything, and touches
// only the bits its section owns.
CidResult WriteCidWearSection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                              std::uint8_t* section);
CidResult WriteCidPcieSection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                              std::uint8_t* section);
CidResult WriteCidNvmeSection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                              std::uint8_t* section);
CidResult WriteCidSecuritySection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                                  std::uint8_t* section);
CidResult WriteCidThermalClockSection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                                      std::uint8_t* section);
CidResult WriteCidProtectionSection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                                    std::uint8_t* section);
CidResult WriteCidVdtSection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                             std::uint8_t* section);
CidResult WriteCidFeatureSection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                                 std::uint8_t* section);
CidResult WriteCidRdtSection(const TestProcedureStruct& cfg, const SYSTEM_INI& sys,
                             std::uint8_t* section);
