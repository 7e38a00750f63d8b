/*
 * Moves the parameter page's settings between its controls and a configuration record, and checks
 * them. The constructor builds the controls and then a table of bindings, each tying a control to
 * a byte offset in the record. ParameterPageInit fills the lists, UpdateParameterPageUI shows a
 * record and ReadParameterPage takes the controls back; both walk the same table and handle by
 * hand the fields that depend on each other. During these two calls rec_ and sys_ point to the
 * passed record and settings, and Rec() and Sys() otherwise give the global ones. The checks and
 * the capacity calculation work on the record, so the page has to be read before them.
 */
#include "settings/ParameterPage.h"

#include <cstdio>
#include <cstring>

#include "config/FlashDb.h"
#include "config/SlcSplit.h"
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "platform/os/Debug.h"
#include "platform/os/IniFile.h"
#include "settings/DialogFile.h"

namespace {

// Expands to two arguments, the field's offset and its size, which is why a single FIELD fills two
// parameters of a call or two members of a Binding.
#define FIELD(f) offsetof(TestProcedureStruct, f), sizeof(TestProcedureStruct::f)

// Copies the bytes instead of casting the pointer, so the access depends on neither the field's
// alignment nor its declared type. The field must be 32 bits wide.
int32_t GetInt(const TestProcedureStruct& rec, size_t offset) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(&rec) + offset, sizeof v);
  return v;
}

void PutInt(TestProcedureStruct& rec, size_t offset, int32_t v) {
  std::memcpy(reinterpret_cast<char*>(&rec) + offset, &v, sizeof v);
}

// The length is limited to the field's size because a text that fills its field, as ModelName may,
// has no terminating zero.
std::string GetText(const TestProcedureStruct& rec, size_t offset, size_t size) {
  const char* p = reinterpret_cast<const char*>(&rec) + offset;
  return std::string(p, ::strnlen(p, size));
}

// At most `width` characters; the field keeps its terminating zero unless the width is
// the whole field (ModelName).
void PutText(TestProcedureStruct& rec, size_t offset, size_t size, int width, const std::string& text) {
  char* p = reinterpret_cast<char*>(&rec) + offset;
  size_t n = text.size();
  // Two limits apply in turn, the width and then the field's size. The line after them gives up
  // one more character when the text would fill the field although the width is not the field's
  // size, as with a width of 0 or one above the size.
  if (width > 0 && n > size_t(width)) n = size_t(width);
  if (n > size) n = size;
  if (n == size && size_t(width) != size) n = size - 1;
  // The whole field is cleared first, so nothing of a longer earlier text remains behind a shorter
  // new one.
  std::memset(p, 0, size);
  std::memcpy(p, text.data(), n);
}

std::string Dec(int64_t v) { return std::to_string(v); }

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Gives an empty text for a list without a selection, so callers need no check of the index.
std::string ItemText(TComboBox* c) { return c->ItemIndex() >= 0 ? c->Items()->Get(c->ItemIndex()) : std::string(); }

void FillList(TComboBox* c, std::initializer_list<const char*> items, int index) {
  c->Items()->Clear();
  for (const char* s : items) c->Items()->Add(s);
  c->SetItemIndex(index);
}

// The record stores positions in these tables, not frequencies: system clock index 4 means 475
// MHz. Reordering or inserting entries would change what saved configurations select.
const int kSysClocks[] = {575, 550, 525, 500, 475, 450, 400, 350, 325, 250, 100, 50, 25};
const int kLdpcClocks[] = {400, 325, 266, 200, 166, 133, 100, 83, 66, 40, 33};

void FillClocks(TComboBox* c, const int* clocks, int n) {
  c->Items()->Clear();
  char text[16];
  for (int i = 0; i < n; ++i) {
    std::snprintf(text, sizeof text, "%3d Mhz", clocks[i]);
    c->Items()->Add(text);
  }
  c->SetItemIndex(0);
}

// The item index is the temperature minus `from`: with a start of 50, index 15 is 65 C. A null
// list is passed over, which lets callers hand in lists of the thermal dialog that do not exist.
void FillDegrees(TComboBox* c, int from, int to) {
  if (!c) return;
  c->Items()->Clear();
  char text[16];
  for (int t = from; t <= to; ++t) {
    std::snprintf(text, sizeof text, "%d C", t);
    c->Items()->Add(text);
  }
  c->SetItemIndex(0);
}

// The two tables run in parallel: the size text at a position belongs to the sector count at the
// same position in the next one.
const char* const kSlcSizes[] = {"81.25GB", "162.5GB", "325GB", "650GB"};
const uint32_t kSlcSectors[] = {159231744u, 317465568u, 634909968u, 1269798768u};

}  // namespace

// Turns a size in GB into its IDEMA sector count: 100 GB gives 195371568. The sum is formed in 64
// bits and held at the 32-bit maximum, so 2198 GB still gives its true 4293822960, while 2199 GB
// would exceed the range and is capped.
uint32_t IdemaSectorsForGb(uint64_t gb) {
  const uint64_t v = gb * 1953504ull + 21168ull;
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v);
}

// The order matters: the bindings copy the control pointers, so the builders have to run first.
// The handlers are attached after the table is complete.
TParameterPage::TParameterPage(TComponent* owner, TWinControl* sheet) {
  BuildTop(owner, sheet);
  BuildIdentify(owner, sheet);
  BuildProcedure(owner, sheet);
  BuildCid(owner, sheet);
  BuildFormat(owner, sheet);
  BuildPopups(owner, sheet);
  BuildBindings();

  EDT_SNMask->OnChange = Handler(this, &TParameterPage::EDT_SNMaskChange);
  ComboBox_SNLength->OnChange = Handler(this, &TParameterPage::ComboBox_SNLengthChange);
  ComboBox_CapacityMethod->OnChange = Handler(this, &TParameterPage::ComboBox_CapacityMethodChange);
  BindHandlers();
  BindFieldHandlers();
  BindCidHandlers();
}

TParameterPage::~TParameterPage() = default;

// Gives the record of the running update or read, and the global one outside of them.
TestProcedureStruct& TParameterPage::Rec() const { return rec_ ? *rec_ : TestProcedure; }
const SYSTEM_INI& TParameterPage::Sys() const { return sys_ ? *sys_ : SystemIni; }

// Fills the table that both directions share. A gate is a condition on the settings: when it
// fails, a read stores the row's `otherwise` value if it has one and leaves the field alone if
// not. A new row needs the kind that matches its control's class, because the update and the read
// cast the control by kind.
void TParameterPage::BuildBindings() {
  using K = BindKind;
  auto add = [this](Binding b) { bindings_.push_back(b); };
  auto check = [&](TControl* c, size_t off, size_t size) { add({K::Check, c, off, size}); };
  auto index = [&](TControl* c, size_t off, size_t size) { add({K::Index, c, off, size}); };
  auto text = [&](TControl* c, size_t off, size_t size, int width) { add({K::Text, c, off, size, width}); };
  auto number = [&](TControl* c, size_t off, size_t size) { add({K::Number, c, off, size}); };
  // With readOnlyGate the gate applies to reading back alone, and the control is filled from the
  // record even when the gate fails. Without it a closed gate leaves the control untouched during
  // an update too.
  auto gated = [&](Binding b, Gate g, bool hasOtherwise, int32_t otherwise, bool readOnlyGate = false) {
    b.gate = g;
    b.hasOtherwise = hasOtherwise;
    b.otherwise = otherwise;
    b.gateReadOnly = readOnlyGate;
    add(b);
  };

  // General and test-procedure rows.
  text(Edit_FailTimeOut, FIELD(FailTimeOut), 6);
  check(CB_DoPretest, FIELD(DoPretest));
  index(ComboBox_PretestOption, FIELD(PretestOption));
  check(CB_DisableTranAdj, FIELD(DisableTranAdj));
  index(ComboBox_FormFactor, FIELD(FormFactor));
  index(ComboBox_FlashClock, FIELD(FlashClock));
  check(CB_ChCeMap, FIELD(EnableChCeMap));
  // The channel and CE selections are arrays of 32-bit flags, so box 3 lies 12 bytes after the
  // first.
  for (int i = 0; i < 4; ++i) {
    check(CB_CH[i], offsetof(TestProcedureStruct, CHSelect) + 4 * i, 4);
    check(CB_CE[i], offsetof(TestProcedureStruct, CESelect) + 4 * i, 4);
  }
  number(EDT_StaticSlcCnt, FIELD(StaticSlcCnt));
  index(ComboBox_ScanBadCount, FIELD(ScanBadCount));
  check(CB_ManualDriving, FIELD(ManualDriving));
  {
    Binding b{K::Check, CheckBox_TestWritePerformance, FIELD(TestWritePerformance)};
    b.readOnly = true;  // read, never shown
    add(b);
  }
  text(Edit_WritePerformanceRequire, FIELD(MinProgSpeed), 3);
  check(CheckBox_EnableE2E, FIELD(EnableEndToEnd));
  check(CheckBox_KeepRDTResult, FIELD(KeepRDTResult));
  check(CB_AutoSaveRDTResult, FIELD(AutoSaveRDTResult));
  check(CheckBox_Enable4KChunk, FIELD(Enable4KChunk));
  check(CheckBox_WholeCardSLC, FIELD(EnableWholeCardSLC));
  // Either of the two settings opens the row. With both off, the box still shows the stored value,
  // but a read stores 0.
  gated({K::Check, CheckBox_DisableODT, FIELD(DisableODT)},
        [](const SYSTEM_INI& s) { return s.ShowDisableODT != 0 || s.ShowRWODTAlwaysOn != 0; }, true, 0, true);
  check(CB_ProgramIsp, FIELD(ProgramISP));
  check(CB_DownloadSPI, FIELD(DownloadSPI));
  check(CB_RDT, FIELD(ProgramRDT));
  check(CB_ChkRDTMode, FIELD(CheckRDTResult));
  check(CheckBox_QC, FIELD(DoQC));
  check(CheckBox_DoCopyCompare, FIELD(DoCopyCompare));
  check(CheckBox_CheckPCIeLane, FIELD(CheckPCIeLane));
  check(CB_CheckTProg, FIELD(CheckTProg));
  check(CB_SlcTProgSorting, FIELD(SlcTProgSorting));
  number(EDT_SlcTprog, FIELD(SLCTProgTime));
  check(CB_TlcTProgSorting, FIELD(TlcTProgSorting));
  number(EDT_TlcTprog, FIELD(TLCTProgTime));
  check(CheckBox_DownloadWDMPISP, FIELD(DownloadWDMPISP));

  // Identify rows (begin, end and mask are filled in code, in their order).
  {
    Binding b{K::Text, EDT_ModelName, FIELD(ModelName), 40};
    add(b);
  }
  index(CMB_UpdateSN, FIELD(SNRULE));
  check(CheckBox_AutoDateMask, FIELD(EnableAutoDateMask));
  text(Edit_MaskStartPos, FIELD(MaskStartPos), 2);
  text(Edit_MaskEndPos, FIELD(MaskEndPos), 2);
  text(Edit_HexChar, FIELD(HexChar), 3);
  text(Edit_FWRevision, FIELD(FWRevision), 8);
  text(Edit_ManualCapacitySectors, FIELD(ManualSize), 10);
  check(CB_InternalIntv, FIELD(EnableInternalIntlv));
  index(ComboBox_InternalIntv, FIELD(InternalIntlvIndex));
  check(CB_ExternalIntv, FIELD(EnableExternalIntlv));
  index(ComboBox_ExternalIntv, FIELD(ExternalIntlvIndex));
  gated({K::Index, ComboBox_SpareRatio, FIELD(SpareRatioIndex)},
        [](const SYSTEM_INI& s) { return s.ShowSpareRatio != 0; }, true, 0, true);
  number(EDT_SpareRatio, FIELD(SpareRatio));
  index(ComboBox_PCIeSpeed, FIELD(PCIeSpeedIndex));
  index(ComboBox_PCIeLane, FIELD(PCIeLaneIndex));
  // EDT_Oui and Edit_IEEE are both bound to the IEEE field. Their gates are exact opposites, so
  // one of the two supplies the field in any read and they cannot overwrite each other. These
  // gates must stay opposite.
  const Gate eui = [](const SYSTEM_INI& s) { return s.Eui64ByNvme != 0; };
  gated({K::Text, EDT_Oui, FIELD(IEEE), 6}, eui, false, 0);
  gated({K::Text, EDT_VsExtId, FIELD(VsExtID), 16}, eui, false, 0);
  gated({K::Text, Edit_IEEE, FIELD(IEEE), 6}, [](const SYSTEM_INI& s) { return s.Eui64ByNvme == 0; }, false, 0);
  {
    // A showGate is not the gate tested by the update and the read, so these two rows are filled
    // and stored whatever the settings say.
    Binding b{K::Text, Edit_EUI64, FIELD(EUI64), 16};
    b.showGate = [](const SYSTEM_INI& s) { return s.Eui64ByNvme == 0; };
    add(b);
    Binding g{K::Text, EDT_Guid, FIELD(GUID), 32};
    g.showGate = [](const SYSTEM_INI& s) { return s.ShowGUID != 0; };
    add(g);
  }
  gated({K::Text, EDT_OrvoComponentId, FIELD(OrvoComponentID), 8},
        [](const SYSTEM_INI& s) { return s.ShowOrvoComponentId != 0; }, false, 0);
  check(CB_Format, FIELD(FormatSet));
  check(CheckBox_KeepCID, FIELD(FFUKeepCID));
  const Gate efuse = [](const SYSTEM_INI& s) { return s.ShowEfuseSecurity != 0; };
  gated({K::Check, CB_DownloadEfuseKey, FIELD(DownloadEfuseKey)}, efuse, true, 0);
  gated({K::Check, CB_ProgramEfuseKey, FIELD(ProgramEfuseKey)}, efuse, true, 0);
  gated({K::Check, CB_ProgramProductionKey, FIELD(ProgramProductionKey)}, efuse, true, 0);
  check(CB_EnFWAuthentication, FIELD(EnableFWAuth));
  check(CheckBox_CCCleanCopyCompare, FIELD(ClearCopyCompare));
  index(ComboBox_CCPattern, FIELD(Pattern));
  add({K::Position, TrackBar_CCRangeByPercent, FIELD(Percentage)});
  add({K::Position, TrackBar_CCRangeByMB, FIELD(MB)});

  // CID rows.
  check(CB_SlcNsPercentage, FIELD(SlcNsPercentageCheck));
  check(CB_EnThermalThrottle, FIELD(EnThermalThrottle));
  check(CB_OutputUART, FIELD(EnOutputUART));
  index(ComboBox_ASPMSupport, FIELD(ASPMSupport));
  check(CB_ASPM_L11Support, FIELD(ASPM_L1_1));
  check(CB_ASPM_L12Support, FIELD(ASPM_L1_2));
  text(Edit_PciVID, FIELD(PCIVendorID), 4);
  text(Edit_PciDID, FIELD(PCIDeviceID), 4);
  text(Edit_PciSSVID, FIELD(PCISubsystemVendorID), 4);
  text(Edit_PciSSID, FIELD(PCISubSystemID), 4);
  gated({K::Check, CheckBox_PreCR, FIELD(EnPreCR)}, [](const SYSTEM_INI& s) { return s.ShowPreCR != 0; }, true, 0,
        true);
  // The rows 0, 1 and 2 stand for PS1, PS2 and PS5. Each state's three clocks are addressed from
  // its system clock in steps of 4 bytes, so the three 32-bit fields must stay adjacent and in the
  // order of the lists.
  for (int ps = 0; ps < 3; ++ps) {
    const size_t base = ps == 0 ? offsetof(TestProcedureStruct, PS1SysClock)
                      : ps == 1 ? offsetof(TestProcedureStruct, PS2SysClock)
                                : offsetof(TestProcedureStruct, PS5SysClock);
    for (int c = 0; c < 3; ++c) index(ComboBox_PSClock[ps][c], base + 4 * c, 4);
  }
  gated({K::Index, ComboBox_NPSS, FIELD(NPSS)}, [](const SYSTEM_INI& s) { return s.EnModifyNPSS != 0; }, true, 0,
        true);
  text(Edit_NVMeVID, FIELD(NVMeVendorID), 4);
  text(Edit_NVMeSSVID, FIELD(NVMeSSVID), 4);
  // No otherwise value here: with the setting off, a read leaves the stored smart temperature
  // fields as they are.
  const Gate smart = [](const SYSTEM_INI& s) { return s.ShowSmartTemperature != 0; };
  gated({K::Index, ComboBox_SmartTemperature, FIELD(SmartTemperatureOption)}, smart, false, 0, true);
  gated({K::Text, Edit_SmartTemperatureValue, FIELD(SmartTemperatureValue), 3}, smart, false, 0, true);
  for (int i = 0; i < 6; ++i)
    gated({K::Number, EDT_TemperatureOffset[i], offsetof(TestProcedureStruct, SmartTemperatureOffset) + 4 * i, 4},
          [](const SYSTEM_INI& s) { return s.ShowSmartTemperatureOffset != 0; }, false, 0);
  // Unlike most gated boxes, this one stores 1 when its setting is off; EnableAPSTA below does the
  // same.
  gated({K::Check, CheckBox_ModifyISPCID, FIELD(ModifyISPCID)},
        [](const SYSTEM_INI& s) { return s.ShowModifyISPCID != 0; }, true, 1, true);
  gated({K::Check, CheckBox_EnableNameSpace, FIELD(MultiNameSpace)},
        [](const SYSTEM_INI& s) { return s.ShowMultiNameSpace != 0; }, true, 0, true);
  gated({K::Check, CheckBox_DisableHMB, FIELD(DisableHMB)},
        [](const SYSTEM_INI& s) { return s.ShowDisableHMB != 0; }, true, 0, true);
  gated({K::Check, CheckBox_ModifyVDT, FIELD(ModifyVDT)}, [](const SYSTEM_INI& s) { return s.ShowModifyVDT != 0; },
        true, 0, true);
  check(CheckBox_ClockPowerManagement, FIELD(ClockPowerManagement));
  const Gate quellon = [](const SYSTEM_INI& s) { return s.Quellon != 0; };
  gated({K::Check, CheckBox_WatchDog, FIELD(WatchDog)}, quellon, false, 0);
  gated({K::Check, CheckBox_BackgroundGC, FIELD(BackgroundGC)}, quellon, false, 0);
  gated({K::Check, CheckBox_CacheRead, FIELD(CacheRead)}, quellon, false, 0);
  gated({K::Check, CheckBox_ReadScrub, FIELD(ReadScrub)}, quellon, false, 0);
  gated({K::Index, ComboBox_ASIC_Level_SD, FIELD(AsicShutdown)}, quellon, false, 0);
  gated({K::Index, ComboBox_OEMSecurity, FIELD(Security)}, [](const SYSTEM_INI& s) { return s.ShowSecurity != 0; },
        true, 0);
  gated({K::Check, CheckBox_SupportRPMB, FIELD(SupportRPMB)},
        [](const SYSTEM_INI& s) { return s.ShowSupportRPMB != 0; }, true, 0);
  gated({K::Check, CB_EnableAPSTA, FIELD(EnableAPSTA)}, [](const SYSTEM_INI& s) { return s.ShowEnableAPSTA != 0; },
        true, 1);
  gated({K::Check, CB_SupportATAPassThrough, FIELD(SupportATAPassthrough)},
        [](const SYSTEM_INI& s) { return s.ShowATAPassThrough != 0; }, true, 0);
  gated({K::Check, CB_IrstCmdEnable, FIELD(EnabledIrstPassthrough)},
        [](const SYSTEM_INI& s) { return s.ShowIrstPassthrough != 0; }, true, 0);
  gated({K::Check, CB_IdleGC, FIELD(EnabledIdleGC)}, [](const SYSTEM_INI& s) { return s.ShowIdleGC != 0; }, true, 0);
  gated({K::Check, CB_WriteProtect, FIELD(EnableWriteProtect)},
        [](const SYSTEM_INI& s) { return s.ShowEnableWriteProtect != 0; }, true, 0);
  gated({K::Check, CB_BdbScan, FIELD(EnableBdgScan)}, [](const SYSTEM_INI& s) { return s.ShowEnableBdgScan != 0; },
        true, 0);
  gated({K::Check, CB_FNAFormat, FIELD(EnableFNAFormat)}, [](const SYSTEM_INI& s) { return s.ShowFNAFormat != 0; },
        true, 0);
  gated({K::Check, CB_FNAErase, FIELD(EnableFNAErase)}, [](const SYSTEM_INI& s) { return s.ShowFNAErase != 0; },
        true, 0);
  // The WholeNumber kind differs from Number in the read: a text that gives a negative result is
  // ignored and the field keeps its value.
  gated({K::WholeNumber, EDT_FixModeEraseCntTH, FIELD(FixModeEraseCntTH)},
        [](const SYSTEM_INI& s) { return s.ShowFixModeEraseCntTH != 0; }, false, 0);
  gated({K::WholeNumber, EDT_PeCycle, FIELD(PeCycle)}, [](const SYSTEM_INI& s) { return s.ShowPeCycle != 0; }, false,
        0);
  gated({K::WholeNumber, EDT_WarningTemp, FIELD(WarningTemp)},
        [](const SYSTEM_INI& s) { return s.ShowWarningTemp != 0; }, false, 0);
  gated({K::WholeNumber, EDT_CriticalTemp, FIELD(CriticalTemp)},
        [](const SYSTEM_INI& s) { return s.ShowCriticalTemp != 0; }, false, 0);
  gated({K::WholeNumber, EDT_PS4MaxPower, FIELD(PS4MaxPower)},
        [](const SYSTEM_INI& s) { return s.ShowPs4MaxPower != 0; }, false, 0);
  gated({K::Check, CB_BypassExtPwrDn, FIELD(BypassExtPwrDn)},
        [](const SYSTEM_INI& s) { return s.ShowBypassExtPwrDn != 0; }, true, 0);
}

// ---- Set-up ----------------------------------------------------------------------------

void TParameterPage::ParameterPageInit(const SYSTEM_INI& sys) {
  // The lists have to be filled before a record is shown, because a stored index selects nothing
  // in an empty list.
  SolidStateDiskSettingInit();
  PretestSettingInit(sys);
  CIDSettingInit(sys);
  CopyCompareSettingInit();
  char version[64] = {};
  ReadFlashDbSection(version, sizeof version);
  Edit_DataBaseVer->SetText(version);
}

void TParameterPage::SolidStateDiskSettingInit() {
  FillList(CMB_UpdateSN, {"20 Bytes", "No Increase", "Keep SN", "Random SN"}, 0);
  ComboBox_SNLength->Items()->Clear();
  // Index 0 stands for length 4 and index 16 for length 20. ReadParameterPage relies on this when
  // it computes the length as index + 4.
  for (int n = 4; n <= 20; ++n) ComboBox_SNLength->Items()->Add(Dec(n));
  ComboBox_SNLength->SetItemIndex(0);
  FillList(ComboBox_CapacityMethod, {"Default", "IDEMA", "Manual", "Manual IDEMA"}, 0);
  // The added item gets index 4, the SLC method in CapacitySectorsOf. Without it a stored method 4
  // lies outside the list, so nothing is selected and a read keeps the stored value.
  if (Sys().ShowSLCModeSize) ComboBox_CapacityMethod->Items()->Add("SLC Mode");
  DiskSizeListDefault();
  FillList(ComboBox_InternalIntv, {"Auto", "1", "2", "4"}, 0);
  FillList(ComboBox_ExternalIntv, {"Auto", "1", "2", "4"}, 0);
  FillList(ComboBox_SpareRatio, {"1/4", "1/8", "1/16", "1/32", "1/64", "1/96"}, 4);
  FillList(ComboBox_PCIeSpeed, {"Gen 1", "Gen 2", "Gen 3"}, 2);
  FillList(ComboBox_PCIeLane, {"X1", "X2", "X4"}, 2);
}

// Production mode leaves a single choice at index 0; a stored option of 1 to 3 then finds no item
// and survives a read unchanged.
void TParameterPage::PretestSettingInit(const SYSTEM_INI& sys) {
  if (sys.EnProductionMode)
    FillList(ComboBox_PretestOption, {"Auto Judge Pretest Ref. Mode"}, 0);
  else
    FillList(ComboBox_PretestOption,
             {"0. Reference Original Bad", "1. Don't Reference Original Bad", "2. Reference Runtime Bad",
              "3. Reference RDT Bad"},
             0);
  FillList(ComboBox_FormFactor, {"2.5 Inch", "EVB", "HalfSlim", "BGA", "M.2", "CFexpress"}, 4);
  // Starts without a selection until a record is shown.
  FillList(ComboBox_FlashClock,
           {"Default", "50 Mhz(DDR-100)", "100 Mhz(DDR-200)", "200 Mhz(DDR-400)", "266 Mhz(DDR-533)",
            "325 Mhz(DDR-650)", "333 Mhz(DDR-666)", "400 Mhz(DDR-800)"},
           -1);
  if (sys.SecondGenFirmware && sys.ChannelFW2) {
    // Appended at the end as index 8, so the indices of the eight items before it keep their
    // meaning.
    ComboBox_FlashClock->Items()->Add("133 Mhz(DDR-266)");
    ComboBox_FlashClock->SetItemIndex(0);
  }
  FillList(ComboBox_ScanBadCount, {"Disable", "0x40", "0x80", "0x100", "0x200", "0x400"}, 0);
}

// Fills the clock, thermal and feature lists. Their ranges depend on the settings, so the same
// stored index can have an item on one station and none on another.
void TParameterPage::CIDSettingInit(const SYSTEM_INI& sys) {
  FillList(ComboBox_ASPMSupport, {"No", "L0s", "L1", "L0s & L1"}, 0);
  const int nSys = int(sizeof kSysClocks / sizeof kSysClocks[0]);
  const int nLdpc = int(sizeof kLdpcClocks / sizeof kLdpcClocks[0]);
  FillClocks(ComboBox_PS0SysClock, kSysClocks, nSys);
  FillClocks(ComboBox_PS0SysClock_B, kSysClocks, nSys);
  FillClocks(ComboBox_PS0LDPCClock, kLdpcClocks, nLdpc);
  FillClocks(ComboBox_PS0FlashClock, kLdpcClocks, nLdpc);
  FillClocks(ComboBox_PS0LDPCClock_B, kLdpcClocks, nLdpc);
  FillClocks(ComboBox_PS0FlashClock_B, kLdpcClocks, nLdpc);
  // Within a power state the first list takes the system clocks, and the other two share the
  // second table, in the order the bindings use.
  for (auto& ps : ComboBox_PSClock) {
    FillClocks(ps[0], kSysClocks, nSys);
    FillClocks(ps[1], kLdpcClocks, nLdpc);
    FillClocks(ps[2], kLdpcClocks, nLdpc);
  }
  // Selects which thermal scheme the page shows. In the first one the page's three lists get new
  // captions and wider ranges, and the dialog's lists are emptied, so a read finds no selection
  // there and leaves their fields alone.
  const bool quellonLevels = sys.Quellon && !sys.Brisco && !sys.VariantFolderFound;
  if (quellonLevels) {
    Label_MT[0]->SetCaption("Nand Lvl 3");
    Label_MT[1]->SetCaption("Nand Lvl SD");
    Label_MT[2]->SetCaption("ASIC Lvl 3");
    FillDegrees(ComboBox_MT[0], 50, 125);
    FillDegrees(ComboBox_MT[1], 50, 135);
    FillDegrees(ComboBox_MT[2], 50, 125);
    FillDegrees(ComboBox_ASIC_Level_SD, 50, 135);
    for (TComboBox* c : thermal_.CMB_MT)
      if (c) c->Items()->Clear();
  } else {
    // Upper limits of the three levels. All lists start at 50, so index 68 is 118 C in the second
    // and third lists but lies outside the first, which ends at index 65.
    const int tops[3] = {115, 120, 130};
    for (int i = 0; i < 3; ++i) {
      FillDegrees(ComboBox_MT[i], 50, tops[i]);
      FillDegrees(thermal_.CMB_MT[i], 50, tops[i]);
    }
  }
  FillList(ComboBox_NPSS, {"0", "1", "2", "3", "4"}, 0);
  FillList(ComboBox_SmartTemperature, {"Default", "Fix", "Clamp"}, 0);
  FillList(ComboBox_OEMSecurity, {"Non TCG", "Opal", "eDrive", "Pyrite"}, 0);

  // This default list is replaced when System.ini has a SLCNSSET section, even if the section
  // turns out to hold no items.
  FillList(CMB_SlcNsPercentage, {"0%", "10%", "20%", "30%", "40%", "50%", "100%"}, 0);
  plat::IniFile ini(SystemIniPath());
  if (ini.Exists() && ini.SectionExists("SLCNSSET")) {
    CMB_SlcNsPercentage->Items()->Clear();
    // Reads ITEM0 to ITEM19 and stops at the first missing key, so a gap ends the list: with
    // ITEM0, ITEM1 and ITEM3 present, two items are taken. An invalid entry stops it too, after an
    // error box, and the items before it stay.
    for (int i = 0; i < 20; ++i) {
      const std::string v = ini.ReadString("SLCNSSET", "ITEM" + Dec(i), "NN");
      if (v == "NN") break;
      if (!IsValidPercentText(v.c_str())) {
        ShowErrorBox("SLC Namespace Percentage Setting in System.ini Fail");
        break;
      }
      CMB_SlcNsPercentage->Items()->Add(v);
    }
    // An empty list gets -1, since it has no first item to select.
    CMB_SlcNsPercentage->SetItemIndex(CMB_SlcNsPercentage->Items()->Count() ? 0 : -1);
  }
}

void TParameterPage::CopyCompareSettingInit() {
  // The record stores the pattern as a position in this list, so the order must not change.
  FillList(ComboBox_CCPattern, {"0~255", "0x00", "0xFF", "0x55", "0xAA", "0x5A", "0xA5", "Random"}, 0);
}

// ---- Record to controls -------------------------------------------------------------

void TParameterPage::UpdateParameterPageUI(TObject* sender) { UpdateParameterPageUI(sender, Rec(), Sys()); }

// Shows a record on the page. The generic rows come first, then the fields with an order or a
// choice of their own.
void TParameterPage::UpdateParameterPageUI(TObject* /*sender*/, TestProcedureStruct& rec, const SYSTEM_INI& sys) {
  TestProcedureStruct* savedRec = rec_;
  const SYSTEM_INI* savedSys = sys_;
  // Redirects Rec() and Sys() for the duration of the fill, so code reached from here, such as
  // change handlers, works on the passed pair and not on the globals. The former pointers are put
  // back at the end, so an early return added in between would have to restore them as well.
  rec_ = &rec;
  sys_ = &sys;

  // Shown only: the PSID panel and the import controls store their own values.
  if (CB_PsidSet) {
    // CB_PsidSet stands for its whole group: when it does not exist, none of the four controls is
    // touched.
    CB_PsidSet->SetChecked(rec.PSIDCheck != 0);
    EDT_PsidSet->SetText(rec.PSIDInfo.str());
    EDT_MsidSet->SetText(rec.MSIDInfo.str());
    CB_PsidFromFile->SetChecked(rec.PSIDFromFile != 0);
  }
  CheckBox_LoadConfigFrom->SetChecked(sys.IsLoadConfigFrom != 0);
  Edit_ConfigPath->SetText(std::string(sys.ConfigFromPath, ::strnlen(sys.ConfigFromPath, sizeof sys.ConfigFromPath)));

  // The flash list holds the configured part alone until the next database search.
  CMB_FlashList->Items()->Clear();
  CMB_FlashList->Items()->Add(GetText(rec, FIELD(FlashPartNum)));
  CMB_FlashList->SetItemIndex(0);

  for (const Binding& b : bindings_) {
    if (b.readOnly) continue;
    // Skips a row whose gate is closed, unless the gate is marked as applying to reading alone.
    if (b.gate && !b.gateReadOnly && !b.gate(sys)) continue;
    // Rows read in every case are filled in every case too: a hidden edit that was never
    // filled would otherwise wipe the stored value at the next save.
    switch (b.kind) {
      case BindKind::Check:
        static_cast<TCheckBox*>(b.control)->SetChecked(GetInt(rec, b.offset) != 0);
        break;
      case BindKind::Index:
        static_cast<TComboBox*>(b.control)->SetItemIndex(GetInt(rec, b.offset));
        break;
      case BindKind::Text:
        static_cast<TEdit*>(b.control)->SetText(GetText(rec, b.offset, b.size));
        break;
      case BindKind::Number:
      case BindKind::WholeNumber:
        static_cast<TEdit*>(b.control)->SetText(Dec(GetInt(rec, b.offset)));
        break;
      case BindKind::Position:
        static_cast<TTrackBar*>(b.control)->SetPosition(GetInt(rec, b.offset));
        break;
    }
  }

  // Serial numbers: begin and end first, then the mask, whose change handler fills them
  // through it; then the length and its handler.
  EDT_SNStart->SetText(GetText(rec, FIELD(SERIALBEGIN)));
  EDT_SNEnd->SetText(GetText(rec, FIELD(SERIALEND)));
  EDT_SNMask->SetText(GetText(rec, FIELD(SERIALMASK)));
  ComboBox_SNLength->SetItemIndex(rec.SNINDEX);
  // The handler is called directly after the index is set, so the steps that depend on the length
  // run in this update.
  ComboBox_SNLengthChange(ComboBox_SNLength);

  // Capacity: the method, then its disk-size list with the configured size chosen.
  ComboBox_CapacityMethod->SetItemIndex(rec.CapacityMethod);
  // Must follow the choice of the method, on which the sizes offered depend.
  FillDiskSizeList();

  // The extension identifier comes from the record when it is entered by hand, and is otherwise
  // worked out by UpdateExtID.
  if (sys.Eui64ByNvme) {
    if (sys.ManualExtID)
      EDT_ExtId->SetText(GetText(rec, FIELD(ExtID)));
    else
      UpdateExtID();
  }

  // Any value other than 0 and 1 shows as exFAT, and the next read stores it as 2.
  if (rec.FormatFS == 0)
    RB_FAT32->SetChecked(true);
  else if (rec.FormatFS == 1)
    RB_NTFS->SetChecked(true);
  else
    RB_exFAT->SetChecked(true);
  if (rec.RangeType != 0)
    RadioButton_CCRangeByMB->SetChecked(true);
  else
    RadioButton_CCRangeByPercent->SetChecked(true);

  // PS0 clocks in both sets of lists.
  ComboBox_PS0SysClock->SetItemIndex(rec.PS0SysClock);
  ComboBox_PS0LDPCClock->SetItemIndex(rec.PS0LDPCClock);
  ComboBox_PS0FlashClock->SetItemIndex(rec.PS0FlashClock);
  ComboBox_PS0SysClock_B->SetItemIndex(rec.PS0SysClock);
  ComboBox_PS0LDPCClock_B->SetItemIndex(rec.PS0LDPCClock);
  ComboBox_PS0FlashClock_B->SetItemIndex(rec.PS0FlashClock);

  // Thermal levels: from the thermal dialog with ShowThermalThrottlingSet, else the page.
  const int32_t mt[3] = {rec.MT1, rec.MT2, rec.MT3};
  const int32_t delta[3] = {rec.MT1Delta, rec.MT2Delta, rec.MT3Delta};
  // One of the two places is filled, depending on the setting. The dialog's controls are tested
  // for null one by one, while the page's lists must exist.
  for (int i = 0; i < 3; ++i) {
    if (sys.ShowThermalThrottlingSet) {
      if (thermal_.CMB_MT[i]) thermal_.CMB_MT[i]->SetItemIndex(mt[i]);
      if (thermal_.EDT_MTDelta[i]) thermal_.EDT_MTDelta[i]->SetText(Dec(delta[i]));
    } else {
      ComboBox_MT[i]->SetItemIndex(mt[i]);
    }
  }

  // SLC namespace percentage: the item "<n>%".
  {
    // Looks for the exact text, so 30 needs an item "30%". If there is none, a visible list
    // reports it and keeps its selection, and a hidden one falls back to its last item, or to no
    // selection when empty.
    const int found = CMB_SlcNsPercentage->Items()->IndexOf(Dec(rec.SlcNsPercentage) + "%");
    if (found >= 0)
      CMB_SlcNsPercentage->SetItemIndex(found);
    else if (CMB_SlcNsPercentage->Visible())
      ShowErrorBox("Can't find the setting in 'SLC NS Percentage' list!");
    else
      CMB_SlcNsPercentage->SetItemIndex(CMB_SlcNsPercentage->Items()->Count() - 1);
  }

  // Must come after the sequential-read list is filled, as an index the list does not reach
  // becomes 0.
  if (sys.ShowSeqReadTH) SelectSeqReadTH(rec.SeqReadTH);
  // With the setting off the box appears ticked whatever the record holds, matching the 1 that a
  // read stores in that case.
  CheckBox_CacheProgram->SetChecked(sys.ShowCacheProgram ? rec.CacheProgram != 0 : true);

  rec_ = savedRec;
  sys_ = savedSys;
}

// ---- Controls to record -------------------------------------------------------------

void TParameterPage::ReadParameterPage() { ReadParameterPage(Rec(), Sys()); }

// Takes the page into the record. Fields whose control is gated off, or whose list has no
// selection, keep what the record held, so the record should already hold the loaded
// configuration.
void TParameterPage::ReadParameterPage(TestProcedureStruct& rec, const SYSTEM_INI& sys) {
  TestProcedureStruct* savedRec = rec_;
  const SYSTEM_INI* savedSys = sys_;
  // Same redirection as in the update: the helpers called below find the passed record and
  // settings through Rec() and Sys() until the end of this method.
  rec_ = &rec;
  sys_ = &sys;

  PutText(rec, FIELD(FlashPartNum), 71, CMB_FlashList->Text());

  // The stored auto-date switch (before this read) masks the range first, so the texts
  // read below are the masked ones.
  if (rec.EnableAutoDateMask) ApplyMaskToSnRange();
  // Every list here: a stored index outside the list leaves it without a selection, and the
  // file's value stays (Start names it) rather than becoming -1.
  if (TakeItemIndex(ComboBox_SNLength, rec, offsetof(TestProcedureStruct, SNINDEX)))
    rec.SnLength = rec.SNINDEX + 4;
  // Cut to 20 characters, the longest length the serial number list offers.
  PutText(rec, FIELD(SERIALBEGIN), 20, EDT_SNStart->Text());
  PutText(rec, FIELD(SERIALEND), 20, EDT_SNEnd->Text());
  PutText(rec, FIELD(SERIALMASK), 20, EDT_SNMask->Text());

  for (const Binding& b : bindings_) {
    if (b.showOnly) continue;
    if (b.gate && !b.gate(sys)) {
      // Stores the fixed value of a feature that is switched off, so a setting left over from
      // another station does not stay in the record.
      if (b.hasOtherwise) PutInt(rec, b.offset, b.otherwise);
      continue;
    }
    switch (b.kind) {
      case BindKind::Check:
        PutInt(rec, b.offset, static_cast<TCheckBox*>(b.control)->Checked() ? 1 : 0);
        break;
      case BindKind::Index:
        TakeItemIndex(static_cast<TComboBox*>(b.control), rec, b.offset);
        break;
      case BindKind::Text:
        PutText(rec, b.offset, b.size, b.width, static_cast<TEdit*>(b.control)->Text());
        break;
      case BindKind::Number: {
        const std::string t = static_cast<TEdit*>(b.control)->Text();
        // The result is stored as it comes, negative values included, as temperature offsets can
        // need.
        PutInt(rec, b.offset, SignedDecTextToInt(t.c_str(), int(t.size())));
        break;
      }
      case BindKind::WholeNumber: {
        auto* e = static_cast<TEdit*>(b.control);
        const std::string t = e->Text();
        // The edit's own limit decides how much of the text is parsed; an edit without a limit is
        // parsed over its full length.
        const int len = e->MaxLength() > 0 ? e->MaxLength() : int(t.size());
        // A text that is no number (an edit emptied and saved before its exit rule ran)
        // keeps the field's value rather than giving the drives -1.
        const int32_t v = DecTextToInt(t.c_str(), len);
        if (v >= 0) PutInt(rec, b.offset, v);
        break;
      }
      case BindKind::Position:
        PutInt(rec, b.offset, static_cast<TTrackBar*>(b.control)->Position());
        break;
    }
  }

  // The disk-size list follows the method: without a method it holds no choice either.
  if (TakeItemIndex(ComboBox_CapacityMethod, rec, offsetof(TestProcedureStruct, CapacityMethod)))
    TakeItemIndex(ComboBox_DiskSize, rec, offsetof(TestProcedureStruct, DiskSizeIndex));
  if (sys.Eui64ByNvme) PutText(rec, FIELD(ExtID), 10, EDT_ExtId->Text());
  // Same coding as in the update: 0 for FAT32, 1 for NTFS and 2 for the remaining choice.
  rec.FormatFS = RB_FAT32->Checked() ? 0 : RB_NTFS->Checked() ? 1 : 2;
  rec.RangeType = RadioButton_CCRangeByPercent->Checked() ? 0 : 1;

  // An update fills both sets of PS0 lists, but a single set is read back. A change made in the
  // other set is not stored.
  const bool full = sys.SetFullPowerClock != 0;
  TakeItemIndex(full ? ComboBox_PS0SysClock_B : ComboBox_PS0SysClock, rec,
                offsetof(TestProcedureStruct, PS0SysClock));
  TakeItemIndex(full ? ComboBox_PS0LDPCClock_B : ComboBox_PS0LDPCClock, rec,
                offsetof(TestProcedureStruct, PS0LDPCClock));
  TakeItemIndex(full ? ComboBox_PS0FlashClock_B : ComboBox_PS0FlashClock, rec,
                offsetof(TestProcedureStruct, PS0FlashClock));

  const size_t mt[3] = {offsetof(TestProcedureStruct, MT1), offsetof(TestProcedureStruct, MT2),
                        offsetof(TestProcedureStruct, MT3)};
  // The delta fields are reached through pointers because they are parsed from text, while the
  // levels go through TakeItemIndex, which wants offsets.
  int32_t* delta[3] = {&rec.MT1Delta, &rec.MT2Delta, &rec.MT3Delta};
  for (int i = 0; i < 3; ++i) {
    if (sys.ShowThermalThrottlingSet) {
      // The dialog's lists stay empty on stations that keep the levels on the page.
      if (thermal_.CMB_MT[i]) TakeItemIndex(thermal_.CMB_MT[i], rec, mt[i]);
      if (thermal_.EDT_MTDelta[i]) {
        const std::string t = thermal_.EDT_MTDelta[i]->Text();
        *delta[i] = SignedDecTextToInt(t.c_str(), int(t.size()));
      }
    } else {
      TakeItemIndex(ComboBox_MT[i], rec, mt[i]);
    }
  }

  // The percentage is taken from the item's text and not its index, because System.ini can replace
  // the list: the same 30% may stand at different positions.
  rec.SlcNsPercentage = PercentFromText(ItemText(CMB_SlcNsPercentage).c_str());
  if (sys.ShowSeqReadTH) TakeItemIndex(CMB_SeqReadTH, rec, offsetof(TestProcedureStruct, SeqReadTH));
  // A station that does not show the box stores 1 regardless of the box's state.
  rec.CacheProgram = sys.ShowCacheProgram ? (CheckBox_CacheProgram->Checked() ? 1 : 0) : 1;

  // Puts the former pointers back, so Rec() and Sys() no longer refer to the caller's objects.
  rec_ = savedRec;
  sys_ = savedSys;
}

// ---- Checks -------------------------------------------------------------------------

int TParameterPage::CheckSNOverFlow(const TestProcedureStruct& rec) const {
  const std::string begin = EDT_SNStart->Text();
  const std::string end = EDT_SNEnd->Text();
  for (int i = 0; i < rec.SnLength; ++i) {
    // A missing character counts as 0 and so sorts before any other: with length 3, an end of "AB"
    // is below a begin of "AB1". The unsigned type keeps characters above 127 from comparing as
    // negative.
    const unsigned char b = size_t(i) < begin.size() ? static_cast<unsigned char>(begin[i]) : 0;
    const unsigned char e = size_t(i) < end.size() ? static_cast<unsigned char>(end[i]) : 0;
    if (b == e) continue;
    if (e < b) {
      ShowWarningBox("SN Overflow!\r\nEnd SN < Begin SN, please check SN setting!");
      return 0;
    }
    return 1;
  }
  // Equal texts pass, which permits a range of a single number.
  return 1;
}

// Returns 0 after the first warning and 1 when nothing is refused. It looks at the record and not
// at the controls, so a change on the page counts once the page has been read.
int TParameterPage::ValidateFlashClockAndTemperature(const TestProcedureStruct& rec, const SYSTEM_INI& sys) const {
  if (rec.FlashClock >= 5) {
    const std::string part = GetText(rec, FIELD(FlashPartNum));
    const char* maker = nullptr;
    // The maker is searched as a case-sensitive part of the stored flash name, and the first match
    // decides. A name that also contains "bics4" is exempt for Toshiba and Sandisk but not for the
    // other two.
    if (Contains(part, "Toshiba")) {
      if (!Contains(part, "bics4")) maker = "Toshiba";
    } else if (Contains(part, "Hynix")) {
      maker = "Hynix";
    } else if (Contains(part, "Sandisk")) {
      if (!Contains(part, "bics4")) maker = "Sandisk";
    } else if (Contains(part, "Samsung")) {
      maker = "Samsung";
    }
    if (maker) {
      const std::string text =
          std::string(maker) + " flash cannot support Flash Clock > 325Mhz, please select other setting!";
      ShowWarningBox(text.c_str());
      return 0;
    }
  }
  if (sys.ShowSmartTemperature && !sys.Quellon) {
    // The field is parsed up to its terminating zero or its end. A negative result marks a text
    // that is no number; 0 and 100 are both accepted.
    const char* t = rec.SmartTemperatureValue;
    const int v = DecTextToInt(t, int(::strnlen(t, sizeof rec.SmartTemperatureValue)));
    if (v < 0) {
      ShowWarningBox("Smart Temperature Value is not a number, Please Modify Setting!");
      return 0;
    }
    if (v > 100) {
      ShowWarningBox("Smart Temperature Value Must be 0~100, Please Modify Setting!");
      return 0;
    }
  }
  return 1;
}

// ---- Seam of the configuration reader and writer ------------------------------------

std::string TParameterPage::DiskSizeText(const TestProcedureStruct& rec) const {
  // A list left empty by a refused System.ini list, or filled for no method (a stored method
  // the list does not reach), keeps the configuration's size.
  if (ComboBox_DiskSize->Items()->Count() == 0 || ComboBox_CapacityMethod->ItemIndex() < 0)
    return rec.DiskSize.str();
  // A usable list without a selection gives an empty text here.
  return ItemText(ComboBox_DiskSize);
}
// Gives the label to store, which can be longer than what the edit is able to show.
std::string TParameterPage::FormatLabel() const {
  // Only while the edit still shows the configuration's label cut to its length.
  const std::string shown = EDT_FormatLabel->Text();
  // With a limit of 11 characters, a 14-character label shows its first 11. While these still
  // match and fill the edit, the full label is returned; once the user changes or shortens them,
  // the visible text counts.
  if (formatLabelRead_.empty() || formatLabelRead_.compare(0, shown.size(), shown) != 0 ||
      int(shown.size()) != EDT_FormatLabel->MaxLength())
    return shown;
  return formatLabelRead_;
}

void TParameterPage::SetFormatLabel(const std::string& text) {
  EDT_FormatLabel->SetText(text);  // the edit keeps what fits
  // The full text is kept only if the edit cut it. Otherwise the remembered label is emptied,
  // which also drops the one of a configuration shown before.
  formatLabelRead_ = EDT_FormatLabel->Text().size() < text.size() ? text : std::string();
}
int TParameterPage::SeqReadTHCount() const { return CMB_SeqReadTH->Items()->Count(); }
void TParameterPage::SelectSeqReadTH(int index) {
  // A negative index or one past the end selects the first item, so the list is not left without a
  // selection while it has items.
  CMB_SeqReadTH->SetItemIndex(index >= 0 && index < SeqReadTHCount() ? index : 0);
}

// Gives the sector count for a capacity method, or no value when the method or size is not
// recognised. That is different from 0, which is the valid result of the default method.
std::optional<uint64_t> CapacitySectorsOf(int method, const std::string& size, const char* manualSize,
                                          size_t manualSizeLength, int diskSizeIndex) {
  switch (method) {
    case 0:
      return 0;
    case 1:
      // The digits allowed before the unit are limited to 3 for TB and 5 for GB. 2 TB gives
      // 4000797360 sectors, which still fits 32 bits; 3 TB gives 6001185456, which does not and is
      // left for the callers to refuse.
      if (Contains(size, "TB")) return DecTextToUInt64(size.c_str(), 3) * 2000388096ull + 21168ull;
      if (Contains(size, "GB")) return DecTextToUInt64(size.c_str(), 5) * 1953504ull + 21168ull;
      return std::nullopt;
    case 2:
      // The manual text is already a sector count here, while the next method takes it as GB: 240
      // there gives 468862128 sectors.
      return DecTextToUInt64(manualSize, int(manualSizeLength));
    case 3:
      return DecTextToUInt64(manualSize, int(manualSizeLength)) * 1953504ull + 21168ull;
    case 4: {
      // The chosen SLC item: the configured size text when the list has it, else the
      // item index of the last read of the page.
      int pos = -1;
      for (int i = 0; i < 4; ++i)
        if (size == kSlcSizes[i]) pos = i;
      if (pos < 0) pos = diskSizeIndex;
      if (pos < 0 || pos > 3) return std::nullopt;
      // "325GB" is found at position 2 and gives 634909968 sectors.
      return kSlcSectors[pos];
    }
    default:
      return std::nullopt;
  }
}

// Sets the record's sector count from its method and size. With an unknown size or one too large,
// the count already in the record stays.
void TParameterPage::ComputeCapacitySectors(TestProcedureStruct& rec) {
  const std::string size = rec.DiskSize.str();
  const std::optional<uint64_t> sectors =
      CapacitySectorsOf(rec.CapacityMethod, size, rec.ManualSize, sizeof rec.ManualSize, rec.DiskSizeIndex);
  if (!sectors) return;
  if (*sectors > 0xFFFFFFFFull) {
    // The count travels as 32 bits; Save and Start refuse such a size, so it never reaches a drive.
    plat::DebugOut("Capacity " + size + " does not fit 32-bit sectors; capacity unchanged");
    return;
  }
  const uint32_t v = uint32_t(*sectors);
  // Copies the 32 bits unchanged, so a count above 0x7FFFFFFF keeps its bit pattern whether or not
  // the field is signed.
  std::memcpy(&rec.CapacitySectors, &v, sizeof v);
}

// Returns false after an error box when the count does not fit 32 bits. The size text is passed
// separately, so a size still on the page can be tested before it is in the record.
bool TParameterPage::CheckCapacityFitsSectors(const TestProcedureStruct& rec, const std::string& diskSize) const {
  const std::optional<uint64_t> sectors =
      CapacitySectorsOf(rec.CapacityMethod, diskSize, rec.ManualSize, sizeof rec.ManualSize, rec.DiskSizeIndex);
  // A size that gives no count passes, as there is nothing to compare. By the manual IDEMA method
  // 2198 passes with 4293822960 sectors, and 2199 is refused with 4295776464.
  if (!sectors || *sectors <= 0xFFFFFFFFull) return true;
  // The message names what the user entered: the manual text for methods 2 and 3, the chosen list
  // size for the rest.
  const std::string what = rec.CapacityMethod == 2 || rec.CapacityMethod == 3
                               ? std::string(rec.ManualSize, ::strnlen(rec.ManualSize, sizeof rec.ManualSize))
                               : diskSize;
  const std::string text = "Capacity " + what + " gives " + std::to_string(*sectors) +
                           " sectors, more than a drive takes (up to 2198GB or 2TB), please select other setting!";
  ShowErrorBox(text.c_str());
  return false;
}
