#pragma once
// The current configuration: what a production run does to every drive, read from and
// written to Config\<name>.ini. One global instance; the port preparation, the CID
// composer and the export receive copies of it by value, so the record is trivially
// copyable, packed, and its field order and widths are fixed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

// An owned text held inside the record, so that copying the record copies the text.
// Values longer than N-1 characters are cut to fit; the buffer is always terminated.
template <std::size_t N>
struct CfgString {
  char buf[N];

  const char* c_str() const { return buf; }
  std::size_t size() const { return ::strnlen(buf, N); }
  bool empty() const { return buf[0] == '\0'; }
  std::string str() const { return std::string(buf, size()); }
  static constexpr std::size_t capacity() { return N - 1; }

  CfgString& operator=(std::string_view v) {
    const std::size_t n = v.size() < N - 1 ? v.size() : N - 1;
    if (n) std::memcpy(buf, v.data(), n);
    std::memset(buf + n, 0, N - n);
    return *this;
  }
  bool operator==(std::string_view v) const { return std::string_view(buf, size()) == v; }
  void clear() { std::memset(buf, 0, N); }
};

// Room for the three owned texts; together with the fixed fields the record is 1895 bytes.
constexpr std::size_t kCfgStringSize = 172;
using CfgText = CfgString<kCfgStringSize>;

#pragma pack(push, 1)
struct TestProcedureStruct {
  // Run steps and checks.
  char FlashPartNum[72];
  char FailTimeOut[8];
  int32_t PSIDCheck;
  CfgText PSIDInfo;
  CfgText MSIDInfo;
  int32_t PSIDFromFile;
  int32_t CheckRDTResult;
  int32_t DoPretest;
  int32_t ProgramISP;
  int32_t ProgramRDT;
  int32_t DownloadSPI;
  int32_t RdtReadRun;  // memory only: the next Start reads RDT results
  int32_t DoQC;
  int32_t DoCopyCompare;
  int32_t CheckPCIeLane;
  int32_t DownloadWDMPISP;

  // Flash interface and tuning.
  int32_t DisableTranAdj;
  int32_t EnableChCeMap;
  int32_t ManualDriving;
  int32_t AllCH;
  int32_t TestWritePerformance;
  int32_t EnableEndToEnd;
  int32_t KeepRDTResult;
  int32_t AutoSaveRDTResult;
  int32_t Enable4KChunk;
  int32_t EnableWholeCardSLC;
  int32_t DisableODT;
  int32_t PretestOption;
  int32_t FormFactor;
  int32_t FlashClock;
  int32_t CHSelect[4];
  int32_t CESelect[4];
  int32_t ScanBadCount;
  int32_t FlashDriving;
  int32_t FlashODT;
  int32_t StaticSlcCnt;
  int32_t ControlIODrivingCH[4];
  int32_t DataDrivingCH[4];
  int32_t ControllerODTCH[4];
  int32_t SchmittWindowCH[4];
  char MinProgSpeed[4];

  // Identity, serial numbers and capacity.
  char ModelName[40];
  char SERIALBEGIN[32];
  char SERIALEND[32];
  char SERIALMASK[32];
  char FWRevision[9];
  char ManualSize[19];
  char IEEE[7];
  char EUI64[17];
  char GUID[33];
  char ExtID[11];
  char VsExtID[17];
  char OrvoComponentID[9];
  char MaskStartPos[3];
  char MaskEndPos[3];
  char HexChar[4];
  int32_t CapacitySectors;  // computed by the parameter page after every read
  int32_t SNRULE;
  int32_t SNINDEX;
  int32_t SnLength;       // always SNINDEX + 4
  int32_t CapacityMethod;
  int32_t DiskSizeIndex;  // set only by the parameter page
  int32_t InternalIntlvIndex;
  int32_t ExternalIntlvIndex;
  int32_t SpareRatioIndex;
  int32_t SpareRatio;
  int32_t PCIeSpeedIndex;
  int32_t PCIeLaneIndex;
  CfgText DiskSize;
  int32_t EnableInternalIntlv;
  int32_t EnableExternalIntlv;
  int32_t EnableAutoDateMask;
  int32_t FormatSet;
  int8_t FormatFS;  // 0 FAT32, 1 NTFS, 2 exFAT

  // Reliability test (RDT).
  int32_t RefMode;
  int32_t SLCLoop;
  int32_t TLCLoop;
  int32_t SLCECCBitTH;
  int32_t TLCECCBitTH;
  int32_t ReadWriteSeq;
  int32_t TemperatureTH;
  int32_t TotalFailTH;
  int32_t EraseFailTH;
  int32_t ProgramFailTH;
  int32_t ReadFailTH;
  int32_t SLCBlockNum;
  int32_t TLCBlockNum;
  int32_t RdtSlcDelayMin;
  int32_t RdtProgTimeOutRatio;
  int32_t RdtBserTimeOutRatio;
  int32_t RdtTlcDelayMin;
  int32_t SLCTProgTH;
  int32_t TLCTProgTH;
  int32_t SLCTProgBersTH;
  int32_t TLCTProgBersTH;
  int32_t DisableThermalThrottleTemperature;
  int32_t RdtTestModeLoop;
  int32_t RDTEraseFailCntTh[4][4];    // [CE][CH]
  int32_t RDTProgramFailCntTh[4][4];  // [CE][CH]
  int32_t RDTReadFailCntTh[4][4];     // [CE][CH]
  int32_t Erase;
  int32_t Program;
  int32_t Read;
  int32_t EraseDisturbance;
  int32_t EnableWDBIST;
  int32_t DisableThermalThrottle;
  int32_t RdtTestModeB4;
  int32_t RdtTestMode;
  int32_t SLCTProgEnable;
  int32_t TLCTProgEnable;
  int32_t RdtRetryEnable;
  int32_t SLCTBersEnable;
  int32_t TLCTBersEnable;
  char TestBlockCnt[8];

  // Firmware parameter (CID) options and identity values.
  int32_t EnThermalThrottle;
  int32_t EnOutputUART;
  int32_t ASPM_L1_1;
  int32_t ASPM_L1_2;
  int32_t EnableFWAuth;
  int32_t FFUKeepCID;
  int32_t EnPreCR;
  int32_t ModifyISPCID;
  int32_t DisableHMB;
  int32_t MultiNameSpace;
  int32_t ModifyVDT;
  int32_t ClockPowerManagement;
  int32_t WatchDog;
  int32_t BackgroundGC;
  int32_t CacheRead;
  int32_t CacheProgram;
  int32_t ReadScrub;
  int32_t SupportRPMB;
  int32_t EnableAPSTA;
  int32_t SupportATAPassthrough;
  int32_t EnabledIrstPassthrough;
  int32_t EnabledIdleGC;
  int32_t EnableWriteProtect;
  int32_t EnableBdgScan;
  int32_t EnableFNAFormat;
  int32_t EnableFNAErase;
  int32_t BypassExtPwrDn;
  int32_t DownloadEfuseKey;
  int32_t ProgramEfuseKey;
  int32_t ProgramProductionKey;
  int32_t CheckTProg;
  int32_t SlcTProgSorting;
  int32_t TlcTProgSorting;
  int32_t SlcNsPercentageCheck;
  int32_t ASPMSupport;
  int32_t PS0SysClock, PS0LDPCClock, PS0FlashClock;
  int32_t PS1SysClock, PS1LDPCClock, PS1FlashClock;
  int32_t PS2SysClock, PS2LDPCClock, PS2FlashClock;
  int32_t PS5SysClock, PS5LDPCClock, PS5FlashClock;
  int32_t MT1, MT2, MT3;
  int32_t MT1Delta, MT2Delta, MT3Delta;
  int32_t NPSS;
  int32_t SmartTemperatureOption;
  int32_t Security;
  int32_t AsicShutdown;
  int32_t FixModeEraseCntTH;
  int32_t SeqReadTH;
  int32_t SLCTProgTime;
  int32_t TLCTProgTime;
  int32_t SlcNsPercentage;
  int32_t PS4MaxPower;
  int32_t PeCycle;
  int32_t WarningTemp;
  int32_t CriticalTemp;
  int32_t CapLevel1, CapLevel2;
  int32_t SmartTemperatureOffset[6];
  char PCIVendorID[5];
  char PCIDeviceID[5];
  char PCISubsystemVendorID[5];
  char PCISubSystemID[5];
  char NVMeVendorID[5];
  char NVMeSSVID[5];
  char SmartTemperatureValue[4];
  int32_t VDT27_23Enable;
  int32_t VDT12Enable;
  int32_t VDT12Level;
  int32_t VDT23Level;
  int32_t VDT27Level;
  uint8_t FWAuthenticationOffset[32];

  // Copy compare.
  int32_t ClearCopyCompare;
  int32_t Pattern;
  int32_t RangeType;  // 0 percent, 1 megabytes
  int32_t Percentage;
  int32_t MB;
};
#pragma pack(pop)

static_assert(std::is_trivially_copyable_v<TestProcedureStruct>);
static_assert(std::is_standard_layout_v<TestProcedureStruct>);
static_assert(sizeof(TestProcedureStruct) == 1895);
static_assert(offsetof(TestProcedureStruct, FailTimeOut) == 72);
static_assert(offsetof(TestProcedureStruct, PSIDInfo) == 84);
static_assert(offsetof(TestProcedureStruct, MSIDInfo) == 256);
static_assert(offsetof(TestProcedureStruct, DisableTranAdj) == 472);
static_assert(offsetof(TestProcedureStruct, ModelName) == 644);
static_assert(offsetof(TestProcedureStruct, CapacitySectors) == 912);
static_assert(offsetof(TestProcedureStruct, DiskSize) == 960);
static_assert(offsetof(TestProcedureStruct, FormatFS) == 1148);
static_assert(offsetof(TestProcedureStruct, RefMode) == 1149);  // right after the one-byte FormatFS
static_assert(offsetof(TestProcedureStruct, RDTEraseFailCntTh) == 1241);
static_assert(offsetof(TestProcedureStruct, EnThermalThrottle) == 1493);
static_assert(offsetof(TestProcedureStruct, PCIVendorID) == 1789);
static_assert(offsetof(TestProcedureStruct, VDT27_23Enable) == 1823);
static_assert(offsetof(TestProcedureStruct, FWAuthenticationOffset) == 1843);
static_assert(offsetof(TestProcedureStruct, ClearCopyCompare) == 1875);
static_assert(offsetof(TestProcedureStruct, MB) == 1891);

// The one current configuration of the program run; all-zero at start.
extern TestProcedureStruct TestProcedure;

// Every number 0, every text empty. Used when the operator picks another configuration.
void ClearTestProcedure(TestProcedureStruct& rec);

// Copies a fixed text field of the record from v, cut to the field's width.
template <std::size_t N>
void SetCfgText(char (&field)[N], std::string_view v) {
  const std::size_t n = v.size() < N - 1 ? v.size() : N - 1;
  if (n) std::memcpy(field, v.data(), n);
  std::memset(field + n, 0, N - n);
}
