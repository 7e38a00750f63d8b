#include "worker/FailureCode.h"

#include <cstdio>
#include <string_view>

#include "worker/PortRecord.h"

namespace {

struct StepEntry {
  uint8_t code;
  const char* format;
};

constexpr StepEntry kStepTexts[] = {
    {0x01, "Init Memory Fail(%.2X)"},
    {0x10, "Force Rom Fail(%.2X)"},
    {0x11, "Unlock RSA Fail(%.2X)"},
    {0x20, "Download MPISP Fail(%.2X)"},
    {0x21, "Download WD MPISP Fail(%.2X)"},
    {0x30, "Pretest Fail(%.2X)"},
    {0x31, "CheckRDT Fail(%.2X)"},
    {0x40, "Download ISP Fail(%.2X)"},
    {0x50, "Write InfoBlock Fail(%.2X)"},
    {0x51, "Write MPInfo Fail(%.2X)"},
    {0x52, "Download eFuse Fail(%.2X)"},
    {0x53, "Write eFuse Fail(%.2X)"},
    {0x54, "Write production flag Fail(%.2X)"},
    {0x55, "Compare MPInfo Data Fail(%.2X)"},
    {0x56, "Compare Info/MPInfo Data Fail(%.2X)"},
    {0x60, "Reset CPU Fail(%.2X)"},
    {0x61, "ISP Mode Fail(%.2X)"},
    {0x62, "QC Fail(%.2X)"},
    {0x63, "Update Device Information Fail(%.2X)"},
    {0x64, "Copy Compare Fail(%.2X)"},
    {0x65, "Check PCIe Lane Fail(%.2X)"},
    {0x66, "Set PSID/MSID Fail(%.2X)"},
    {0x70, "Clear Smart Fail(%.2X)"},
    {0x71, "Erase System Block Fail(%.2X)"},
    {0x72, "Check B1x Same Grade Fail(%.2X)"},
    {0xF0, "TimeOut Fail(%.2X)"},
};

// How a class text takes its numbers.
enum class Args : uint8_t { Three, One, None, Special };

struct ClassEntry {
  uint8_t cls;
  Args args;
  const char* format;
};

constexpr ClassEntry kClassTexts[] = {
    {1, Args::One, "/(%.2X) Malloc MEM Fail"},
    {2, Args::Three, "/(%.2X/%.2X.%.2X)Check Run Mode Fail"},
    {3, Args::Three, "/(%.2X/%.2X.%.2X)Read Global Erase Count Fail"},
    {4, Args::Three, "/(%.2X/%.2X.%.2X)Download MPISP Fail"},
    {5, Args::Three, "/(%.2X/%.2X.%.2X)Not MPISP Fail"},
    {6, Args::Three, "/(%.2X/%.2X.%.2X)GPIO Setting Fail"},
    {7, Args::Three, "/(%.2X/%.2X.%.2X)Sram Test Fail"},
    {8, Args::Special, nullptr},
    {9, Args::Special, nullptr},
    {10, Args::Three,
     "/(%.2X/%.2X.%.2X)Driving Setting to Parameter Fail"
     "\r\nPlease Check Flash ID CH/CE, Maybe Someone is not good welding"},
    {11, Args::Three, "/(%.2X/%.2X.%.2X)Set Card Mode Fail"},
    {12, Args::Special, nullptr},
    {13, Args::Three, "/(%.2X/%.2X.%.2X)Scan Erase Bad Block Fail"},
    {14, Args::Three, "/(%.2X/%.2X.%.2X)Gen Erase Bad BitMap Fail"},
    {15, Args::Three, "/(%.2X/%.2X.%.2X)Calculate Erase Bad Count Fail"},
    {16, Args::Three, "/(%.2X/%.2X.%.2X)Scan Original Bad Fail"},
    {17, Args::Three, "/(%.2X/%.2X.%.2X)Gen Original Bad BitMap Fail"},
    {18, Args::Three, "/(%.2X/%.2X.%.2X)Calculate Original Bad Count Fail"},
    {19, Args::Three, "/(%.2X/%.2X.%.2X)Set System Block Fail"},
    {20, Args::Three, "/(%.2X/%.2X.%.2X)Gen Diff Addr Table Fail"},
    {21, Args::Three, "/(%.2X/%.2X.%.2X)Set Disk Size Fail"},
    {22, Args::Three, "/(%.2X/%.2X.%.2X)Download ISP Fail"},
    {23, Args::Three, "/(%.2X/%.2X.%.2X)Calculate InfoBlock Size Fail"},
    {24, Args::Three, "/(%.2X/%.2X.%.2X)Alloc InfoBlock MEM Fail"},
    {25, Args::Three, "/(%.2X/%.2X.%.2X)Alloc Data Type MEM Fail"},
    {26, Args::Three, "/(%.2X/%.2X.%.2X)Gen InfoBlock Fail"},
    {27, Args::Three, "/(%.2X/%.2X.%.2X)Save InfoBlock Fail"},
    {28, Args::Three, "/(%.2X/%.2X.%.2X)Write MPInfo Fail"},
    {29, Args::Special, nullptr},
    {30, Args::Three, "/(%.2X/%.2X.%.2X)Not ISP Mode Fail"},
    {31, Args::Three,
     "/(%.2X/%.2X.%.2X)Tran RTC Fail"
     "\r\nController issue, need to remount controller or send back to anlyze"},
    {32, Args::Three, "/(%.2X/%.2X.%.2X)Cannot Find RDT Block"},
    {33, Args::One, "/(%.2X)RDT Result Fail"},
    {34, Args::Three, "/(%.2X/%.2X.%.2X)Set PMIC Fail"},
    {35, Args::Three, "/(%.2X/%.2X.%.2X)Check IC Rom Fail"},
    {36, Args::Three, "/(%.2X/%.2X.%.2X)Identify Fail"},
    {37, Args::Three, "/(%.2X/%.2X.%.2X)Read Drive Info Fail"},
    {38, Args::Three, "/(%.2X/%.2X.%.2X)Dump System Block Fail"},
    {39, Args::Three, "/(%.2X/%.2X.%.2X)Ref Last Block Fail"},
    {40, Args::Three, "/(%.2X/%.2X.%.2X)Compare Info Checksum Fail"},
    {41, Args::One, "/(0x%.2X)Device is Not 4CH Fail"},
    {42, Args::One, "/(0x%.2X)Device CE Configuration Fail"},
    {43, Args::One, "/(%.2X)RDT Not Finish"},
    {44, Args::One, "/(%.2X)RDT Result no exist"},
    {45, Args::One, "/(%.2X)Force Rom Fail"},
    {46, Args::One, "/(%.2X)Clear Smart Fail"},
    {47, Args::One, "/(%.2X)FW Not Support"},
    {48, Args::One, "/(%.2X)Read FlashID Fail"},
    {49, Args::One, "/(%.2X)Secure Erase Fail"},
    {50, Args::One, "/(%.2X)Test Write Performance Command Fail"},
    {51, Args::One, "/(%.2X)Test Write Performance Not Enough"},
    {52, Args::One, "/(%.2X)Shadow Erase Fix Fail"},
    {53, Args::One, "/(%.2X)Read LightSwitch Fail"},
    {54, Args::One, "/(%.2X)Read PCIe Config Fail"},
    {55, Args::One, "/(%.2X)Erase Physical Block Fail"},
    {56, Args::One, "/(%.2X)Distinguish B1x Grade Fail"},
    {57, Args::One, "/(%.2X)B1x Mixed Different Grade Fail"},
    {58, Args::One, "/(%.2X)Write Ram Fail"},
    {59, Args::One, "/(%.2X)Read Ram Fail"},
    {60, Args::One, "/(%.2X)WD MPISP Function Test Fail"},
    {61, Args::One, "/(%.2X)Get Challenge Data Fail"},
    {62, Args::One, "/(%.2X)Kestry RSA Unlock Fail"},
    {63, Args::One, "/(%.2X)Authentication Unlock Fail"},
    {64, Args::One, "/(%.2X)Set Rom Code Tag Fail"},
    {65, Args::Special, nullptr},
    {66, Args::None, nullptr},
    {67, Args::None, nullptr},
    {68, Args::None, nullptr},
    {69, Args::One, "/(%.2X)Read Flash Page Fail"},
    {70, Args::One, "/(%.2X)MPInfo Block Singature Mismatch"},
    {71, Args::One, "/(%.2X)Info LS Singature Mismatch"},
    {80, Args::One, "/(%.2X)Model Name Fail"},
    {81, Args::One, "/(%.2X)SN Length Fail"},
    {82, Args::One, "/(%.2X)SN Fail"},
    {83, Args::One, "/(%.2X)FW Version Fail"},
    {84, Args::One, "/(%.2X)IEEE Fail"},
    {85, Args::One, "/(%.2X)Disk Size Fail"},
    {86, Args::One, "/(%.2X)PCIe Speed Fail"},
    {87, Args::One, "/(%.2X)PCIe Lane Fail"},
    {88, Args::One, "/(%.2X)Spare Ratio Fail"},
    {89, Args::One, "/(%.2X)Form Factor Fail"},
    {90, Args::One, "/(%.2X)Flash Clock Fail"},
    {91, Args::One, "/(%.2X)PCI VID Fail"},
    {92, Args::One, "/(%.2X)PCI DID Fail"},
    {93, Args::One, "/(%.2X)PCI SSVID Fail"},
    {94, Args::One, "/(%.2X)PCI SSID Fail"},
    {95, Args::One, "/(%.2X)Output UART Fail"},
    {96, Args::One, "/(%.2X)PreCR Fail"},
    {97, Args::One, "/(%.2X)ASPM Support Fail"},
    {98, Args::One, "/(%.2X)ASPM L1.1 Support Fail"},
    {99, Args::One, "/(%.2X)ASPM L1.2 Support Fail"},
    {100, Args::One, "/(%.2X)Thermal Throttling Fail"},
    {101, Args::One, "/(%.2X)PS0-Sys Clock Fail"},
    {102, Args::One, "/(%.2X)PS0-LDPC Clock Fail"},
    {103, Args::One, "/(%.2X)PS0-Flash Clock Fail"},
    {104, Args::One, "/(%.2X)MT1 Fail"},
    {105, Args::One, "/(%.2X)MT2 Fail"},
    {106, Args::One, "/(%.2X)MT3 Fail"},
    {107, Args::One, "/(%.2X)Num of Power State Fail"},
    {108, Args::One, "/(%.2X)EUI64 Fail"},
    {109, Args::One, "/(%.2X)Disable HMB Fail"},
    {110, Args::One, "/(%.2X)Multi NameSpace Fail"},
    {111, Args::One, "/(%.2X)NVMe VID Fail"},
    {112, Args::One, "/(%.2X)NVMe SSVID Fail"},
    {113, Args::One, "/(%.2X)Clock Power Management Fail"},
    {114, Args::One, "/(%.2X)Smart Temperature Option Fail"},
    {115, Args::One, "/(%.2X)Smart Temperature Value Fail"},
    {128, Args::One, "/(%.02X)PSID Validate Fail"},
    {144, Args::One, "/(%.2X)Timer is Up"},
    {145, Args::One, "/(%.2X)Kestry RSA ISP Fail"},
    {160, Args::One, "/(%.2X)Write Secotr Fail"},
    {161, Args::One, "/(%.2X)Read Secotr Fail"},
    {162, Args::One, "/(%.2X)Compare Fail"},
    {163, Args::One, "/(%.2X)Clear Copy Compare Fail"},
    {176, Args::Special, nullptr},
    {224, Args::One, "ERROR : RDT SLC test loop over max value(0x%.2X)"},
    {225, Args::One, "ERROR : RDT TLC test loop over max value(0x%.2X)"},
};

constexpr const char* kLibraryOperations[] = {
    "Check Run Mode", "Read Global Erase Count", "Download MPISP", "Read Rom Version",
    "Check GPIO Setting", "Sram Test", "Flash Connectivity", "Set Ch/Ce Map",
    "Tran Drive Table to Parameter Table", "Set Card Mode", "Tran RTC", "Set PMIC", "Tran Adj",
    "Read RDT", "Scan Erase Bad Block", "Gen Bad Block Bit Map", "Calculate Bad Block Count",
    "Scan Original Bad Block", "Set System Block", "Gen Diff Addr Table", "Set Disk Size",
    "Download ISP", "Calculate Info Block Size", "Gen Info Block", "Save InfoBlock",
    "Write MPInfo", "Reset Drive", "Identify", "Reset Drive Info", "Program SPI",
    "Dump System Block", "Reference Last Bad", "Compare Info Checksum", "Check Program Time",
    "Shallow Erase Fix", "Write Sector", "Read Sector", "Erase Physical Block",
    "Distinguish B1x Grade", "Write Ram", "Read Ram", "NVMe Passthrough",
};
static_assert(sizeof(kLibraryOperations) / sizeof(kLibraryOperations[0]) == 42);

// printf into a std::string; the formats are our own constants.
template <class... T>
std::string Format(const char* format, T... values) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, format, values...);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

std::string Three(const char* format, const PortRecord& rec) {
  return Format(format, static_cast<unsigned>(rec.FailClass), static_cast<unsigned>(rec.FailDetail),
                static_cast<unsigned>(rec.LibStatus[1]));
}

const ClassEntry* FindClass(uint8_t cls) {
  for (const ClassEntry& e : kClassTexts)
    if (e.cls == cls) return &e;
  return nullptr;
}

std::string SpecialClassText(const PortRecord& rec) {
  const unsigned cls = rec.FailClass;
  const uint8_t status1 = rec.LibStatus[1];
  switch (rec.FailClass) {
    case 8:
      if (status1 == 3) return Three("/(%.2X/%.2X.%.2X)DLL not Support the Nand Now", rec);
      return Three("/(%.2X/%.2X.%.2X)Flash Connect(DataBase Mismatch) Fail\r\n", rec) +
             ListBadChCe(rec.FlashSummary);
    case 9: {
      std::string text = Three("/(%.2X/%.2X.%.2X)Generate CH/CE Fail", rec);
      if (status1 == 12 || status1 == 13) text += "\r\n" + ListBadChCe(rec.FlashSummary);
      else if (status1 == 16) text += "\r\nPlease Check Flash ID CH/CE Map";
      return text;
    }
    case 12:
      return Three("/(%.2X/%.2X.%.2X)Tran. Adj. Fail\r\n", rec) + ListBadChCe(rec.FlashSummary);
    case 29:
      return Three(rec.ProgramRDT ? "/(%.2X/%.2X.%.2X)Reset CPU Fail\r\n<MPISP -> RDT run fail>"
                                  : "/(%.2X/%.2X.%.2X)Reset CPU Fail\r\n<MPISP -> ISP run fail>",
                   rec);
    case 65:
      if (rec.TProgFailKind == 1) return Format("/(%.2X)RDT Check SLC tProg Fail", cls);
      if (rec.TProgFailKind == 2) return Format("/(%.2X)RDT Check TLC tProg Fail", cls);
      return Format("/(%.2X)RDT Check TLC & SLC tProg Fail", cls);
    case 176: {
      // The lane count the configuration asks for is 2 to the power of its lane index.
      const int index = rec.PcieLaneIndex;
      const long wanted = (index >= 0 && index < 31) ? (1L << index) : 0;
      return Format("/(%.2X)Lane Mismatch(Current:X%d, Q:X%ld)", cls,
                    static_cast<int>(rec.Report.LaneCount), wanted);
    }
    default:
      return Three("(%.2X/%.2X.%.2X)", rec);
  }
}

}  // namespace

const char* LibraryOperationName(int n) {
  if (n < 1 || n > 42) return "";
  return kLibraryOperations[n - 1];
}

std::string StepCodeText(uint8_t stepCode) {
  for (const StepEntry& e : kStepTexts)
    if (e.code == stepCode) return Format(e.format, static_cast<unsigned>(stepCode));
  return Format("Unkown Fail(%.2X)", static_cast<unsigned>(stepCode));
}

std::string FailClassText(const PortRecord& rec) {
  const ClassEntry* e = FindClass(rec.FailClass);
  if (!e) return Three("(%.2X/%.2X.%.2X)", rec);
  switch (e->args) {
    case Args::Three: return Three(e->format, rec);
    case Args::One: return Format(e->format, static_cast<unsigned>(rec.FailClass));
    case Args::None: return std::string();
    case Args::Special: return SpecialClassText(rec);
  }
  return std::string();
}

std::string FailureResultText(const PortRecord& rec) {
  return StepCodeText(rec.StepCode) + FailClassText(rec);
}

std::string ListBadChCe(const uint8_t* flashSummary) {
  std::string list;
  if (!flashSummary) return list;
  for (int c = 0; c < 4; ++c)
    for (int e = 0; e < 4; ++e)
      if (flashSummary[c * 4 + e]) list += Format("Ch%d_Ce%d, ", c, e);
  return list;
}

std::string PassResultText(const PortRecord& rec) {
  return Format("Pass! Firmware : %.8s \r\nPretest Total FBlock Bad:%d, Spare FBlock:%d",
                rec.IspFwRevision, static_cast<int>(rec.Report.PretestBad),
                static_cast<int>(rec.Report.SpareBlocks));
}

std::string PanelErrorText(uint8_t stepCode, uint8_t failClass) {
  return Format("Error:%2X/%2X", static_cast<unsigned>(stepCode), static_cast<unsigned>(failClass));
}
