// The SLC namespace split on the simulated drives of the real station: both command
// sequences at 0, 30 and 100 percent, the refused percentage command, a failed attach and a
// failed Identify; the manual run from the window's caption-less label; and a production
// run with "SLC NS Percentage" ticked.
#include <gtest/gtest.h>

#include <QTest>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "StationFixture.h"
#include "app/Mp4817lvu.h"
#include "config/SlcSplit.h"
#include "config/SystemIni.h"
#include "device/NamespaceCommands.h"
#include "device/QN4812.h"
#include "fixture/PortMap.h"
#include "inspect/SlcNamespace.h"
#include "settings/ParameterPage.h"

namespace fs = std::filesystem;

namespace {

struct Ns {
  uint64_t blocks = 0;  // 0: not active
  bool slc = false;
};

class SlcSplit : public apptest::Station {
 protected:
  void Faults(const std::string& slotText) {
    dir_.Write("machine/Station.ini",
               std::string("[Machine]\nFixture=PCIe\nSlots=12\nPopulated=0-11\nDriver=Miniport\nSystemLetter=C\n\n"
                           "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n") +
                   slotText);
  }
  static QN4817LV* Drive(int port) { return PortSlotTable[port].device; }
  static Ns Namespace(int port, uint32_t nsid) {
    uint8_t d[4096] = {};
    Ns n;
    if (Drive(port)->Identify(d, nsid, false) != 1) return n;
    std::memcpy(&n.blocks, d, 8);
    n.slc = d[1024] == 1;
    return n;
  }
  static std::vector<uint32_t> Listed(int port, uint32_t cns) {
    uint8_t d[4096] = {};
    VendorCommandTemplate t;
    t.SetOpcode(0x06).SetNsid(0).SetCdw(10, cns);
    std::vector<uint32_t> ids;
    if (Drive(port)->SendVendorCommand(d, sizeof d, t) != kVendorOk) return {99};
    for (size_t i = 0; i < sizeof d; i += 4) {
      uint32_t id = 0;
      std::memcpy(&id, d + i, 4);
      if (!id) break;
      ids.push_back(id);
    }
    return ids;
  }
  static std::vector<uint32_t> Active(int port) { return Listed(port, 0x02); }
  static std::vector<uint32_t> Allocated(int port) { return Listed(port, 0x10); }
};

// A production run with "SLC NS Percentage" ticked at 30 %, then the split again on the
// produced drive in both sequences, each case from one whole namespace.
TEST_F(SlcSplit, RunWithTheBoxTickedThenBothSequences) {
  // The split belongs to the second-generation firmware: the channel firmware alone.
  for (const char* vendor : {"WD", "TSB", "SamsungV3", "SamsungV4", "SamsungV5", "HYNIX"})
    fs::remove_all(dir_.path() / "Firmware" / vendor);
  SetKey("OPTION", "ChannelFW2", "1");
  SetKey("OPTION", "ShowSlcNsPercentage", "1");
  // Port 1 refuses every percentage command; port 2 refuses the attach of namespace 2 in
  // the run's split (its fourth attachment command) and in the next one (its eighth; the
  // second rule does not count the command the first one answered).
  Faults("[Slot1]\nFault1 = vendor:C0/00 status=1/02\n"
         "[Slot2]\nFault1 = admin:15 status=1/02 after=3 times=1\nFault2 = admin:15 status=1/02 after=6 times=1\n");
  TMainForm* f = StartWindow();
  TParameterPage& p = *f->Page();
  ASSERT_TRUE(SystemIni.ShowSlcNsPercentage);
  ASSERT_TRUE(p.CB_SlcNsPercentage->Visible());
  const uint64_t whole = Namespace(0, 1).blocks;
  ASSERT_GT(whole, 0u);
  UnlockParameterPage(f);
  // The CID settings open with "Modify CID".
  QTest::mouseClick(p.CheckBox_ModifyISPCID->Handle(), Qt::LeftButton, {}, QPoint(5, 7));
  ASSERT_TRUE(p.CheckBox_ModifyISPCID->Checked());
  QTest::mouseClick(p.CB_SlcNsPercentage->Handle(), Qt::LeftButton, {}, QPoint(5, 7));
  ASSERT_TRUE(p.CB_SlcNsPercentage->Checked());
  EXPECT_TRUE(p.CMB_SlcNsPercentage->Enabled()) << "the list follows its box";
  p.CMB_SlcNsPercentage->SetItemIndex(p.CMB_SlcNsPercentage->Items()->IndexOf("30%"));
  ASSERT_EQ(p.CMB_SlcNsPercentage->Text(), "30%");
  SelectedPortMask = 0x7;
  f->DoNotPowerOffRun = 1;  // the drives stay powered for the checks below
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  ASSERT_TRUE(WaitForRunEnd());
  ASSERT_EQ(f->LastPassPortMask & 0x7u, 0x7u) << "the split does not change the result over the library";

  uint32_t slc = 0, normal = 0;
  SplitSlcCapacity(uint32_t(whole), slc, normal, 30);
  EXPECT_EQ(Active(0), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(Namespace(0, 1).blocks, slc);
  EXPECT_TRUE(Namespace(0, 1).slc) << "byte 1024 marks namespace 1";
  EXPECT_EQ(Namespace(0, 2).blocks, normal);
  EXPECT_FALSE(Namespace(0, 2).slc);
  EXPECT_TRUE(Allocated(1).empty()) << "a refused percentage command leaves no namespace";
  EXPECT_EQ(Allocated(2), (std::vector<uint32_t>{1, 2})) << "both created";
  EXPECT_EQ(Active(2), (std::vector<uint32_t>{1})) << "namespace 2 not attached";
  SYSTEM_INI sys = SystemIni;
  EXPECT_FALSE(setSlcNSPercentage(PortSlotTable[1], 30, sys)) << "no capacity left to split";
  EXPECT_TRUE(Allocated(1).empty());
  // The split asked directly: its false answers.
  auto whole1 = [&](int port) {
    uint8_t s[4096];
    BuildNamespaceStructure(s, uint32_t(whole), false);
    ASSERT_EQ(CreateNamespace(Drive(port), 1, s, sizeof s), 1);
    ASSERT_EQ(AttachNamespace(Drive(port), 1), 1);
  };
  whole1(1);
  EXPECT_FALSE(setSlcNSPercentage(PortSlotTable[1], 30, sys)) << "percentage command refused";
  EXPECT_TRUE(Allocated(1).empty()) << "the removal is not undone";
  EXPECT_FALSE(setSlcNSPercentage(PortSlotTable[2], 30, sys)) << "attach of namespace 2 refused";
  EXPECT_EQ(Allocated(2), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(Active(2), (std::vector<uint32_t>{1}));

  uint8_t info[4096] = {};
  ASSERT_EQ(Drive(0)->ReadDriveInfo(info, sizeof info), 0);
  uint32_t granularity = 0;
  std::memcpy(&granularity, info + 76, 4);
  ASSERT_NE(granularity, 0u);
  struct Case {
    bool second;
    int percent;
    bool result;
    bool slcFirst;  // namespace 1 carries the SLC share
    bool two;       // namespace 2 exists
  } cases[] = {
      {false, 0, true, false, false}, {false, 30, true, true, true},  {false, 100, true, true, false},
      {true, 30, true, true, true},   {true, 100, true, true, false},
      // Namespace 2 asked with the whole capacity beside namespace 1: the drive has no room for it.
      {true, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.second ? "second" : "first") + " sequence at " + std::to_string(c.percent) + "%");
    QN4817LV* d = Drive(0);
    FormatAllNamespaces(d);
    DetachNamespace(d, 1);
    DetachNamespace(d, 2);
    ASSERT_EQ(DeleteAllNamespaces(d), 1);
    uint8_t s[4096];
    BuildNamespaceStructure(s, uint32_t(whole), false);
    ASSERT_EQ(CreateNamespace(d, 1, s, sizeof s), 1);
    ASSERT_EQ(AttachNamespace(d, 1), 1);
    sys.NSPercentageForCFX = c.second ? 1 : 0;
    EXPECT_EQ(setSlcNSPercentage(PortSlotTable[0], c.percent, sys), c.result);
    if (c.second)
      SplitNamespaceSize(uint32_t(whole), &slc, &normal, uint32_t(c.percent), granularity);
    else
      SplitSlcCapacity(uint32_t(whole), slc, normal, c.percent);
    const Ns one = Namespace(0, 1), two = Namespace(0, 2);
    EXPECT_EQ(one.blocks, c.slcFirst ? slc : normal);
    EXPECT_EQ(one.slc, c.slcFirst);
    EXPECT_EQ(two.blocks, c.two ? normal : 0u);
    EXPECT_FALSE(two.slc);
  }
}

// A failed Identify Namespace: false, and the drive keeps its namespace. The drive answers
// four Identify commands at the window's start before the split's own.
TEST_F(SlcSplit, AFailedIdentifySendsNothingElse) {
  Faults("[Slot3]\nFault1 = admin:06 status=0/0B after=4 times=1\n");
  StartWindow();
  const SYSTEM_INI sys = SystemIni;
  EXPECT_FALSE(setSlcNSPercentage(PortSlotTable[3], 30, sys));
  EXPECT_EQ(Active(3), (std::vector<uint32_t>{1}));
  EXPECT_EQ(Namespace(3, 1).blocks, Namespace(4, 1).blocks) << "as a drive nobody split";
  // A slot without a drive, or a share outside 0..100, sends nothing either.
  EXPECT_FALSE(setSlcNSPercentage(PortSlot{}, 30, sys));
  EXPECT_FALSE(setSlcNSPercentage(PortSlotTable[4], 101, sys));
  EXPECT_EQ(Active(4), (std::vector<uint32_t>{1}));
}

// The manual run: asked first, refused during a run, "setSlcNSPercentage Fail: <port>" when
// the split fails (a drive in ROM mode takes no percentage command).
TEST_F(SlcSplit, ManualRunFromTheLabel) {
  TMainForm* f = StartWindow();
  EXPECT_EQ(f->Label3->Width(), 17);
  EXPECT_EQ(f->Label3->Height(), 13);
  EXPECT_EQ(f->Label3->Caption(), "");
  SinglePortMask = 1u << 5;
  f->Page()->CMB_SlcNsPercentage->SetItemIndex(0);
  std::vector<std::string> asked;
  {
    TScopedModalAnswerer no([&](const TModalRequest& r) -> std::optional<TModalResult> {
      asked.push_back(r.caption + "|" + r.text);
      return mrNo;
    });
    f->Label3->OnDblClick(f->Label3);
  }
  ASSERT_EQ(asked.size(), 1u);
  const std::string port = "port " + std::to_string(f->ShownPortNumber(5)) + " with 0% SLC";
  EXPECT_NE(asked[0].find(port), std::string::npos) << asked[0];
  EXPECT_EQ(Active(5), (std::vector<uint32_t>{1})) << "No leaves the drive alone";
  ClearRecentMessages();
  f->Label3->OnDblClick(f->Label3);
  EXPECT_TRUE(Said("setSlcNSPercentage Fail: 5")) << "the port counted from 0";

  // During a run nothing is sent.
  FirmwareSidePretest();
  SinglePortMask = 1u << 6;
  bool refused = false;
  SetPumpDelayHook([&](uint32_t ms) {
    if (!refused && f->RunInProgress()) {
      refused = true;
      ClearRecentMessages();
      f->Label3DblClick(f->Label3);
    }
    return ms;
  });
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_TRUE(refused);
  EXPECT_TRUE(Said("SLC namespace split refused: a run is in progress"));
}

}  // namespace
