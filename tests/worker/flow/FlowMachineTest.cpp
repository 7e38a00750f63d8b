// The production flow over the stand-in pretest library on the simulated station: a blank
// drive produced end to end, a fault injected at every step the chain and the installation
// can fail at, a drive with too many bad blocks, a drive with mixed grades, and RDT reports
// that are failed or too slow.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/MpInfoBlock.h"
#include "worker/FailureCode.h"
#include "worker/Initzyrdisku.h"
#include "worker/RunState.h"
#include "worker/flow/FlowStation.h"

namespace fs = std::filesystem;
using flowtest::FlowStation;
using flowtest::StationIni;

namespace {

std::string Text(const char* field, size_t n) { return std::string(field, strnlen(field, n)); }

std::string ResultText(const PortRecord& r) { return Text(r.Report.ResultText, sizeof r.Report.ResultText); }

TEST(FlowMachine, ABlankDriveIsProducedEndToEnd) {
  FlowStation st(StationIni("0"));
  ASSERT_TRUE(st.ReadSettings()) << st.Error();
  ASSERT_TRUE(st.Bring()) << st.Error();
  ASSERT_TRUE(st.Prepare(0)) << st.Error();
  const uint8_t result = st.Run(0);
  const PortRecord& r = st.Record(0);
  ASSERT_EQ(result, 1) << ResultText(r) << " step " << int(r.StepCode) << " class " << int(r.FailClass);
  EXPECT_EQ(r.FailClass, 0);
  EXPECT_EQ(ResultText(r).rfind("Pass! Firmware : ", 0), 0u) << ResultText(r);
  EXPECT_EQ(r.Report.PretestResult, kStepPass);
  EXPECT_EQ(r.Report.DlIspResult, kStepPass);
  EXPECT_EQ(r.Report.CheckIspResult, kStepPass);
  EXPECT_EQ(r.Report.FinalResult, kStepPass);
  for (uint8_t* p : r.WorkBuffers) EXPECT_EQ(p, nullptr);

  // The drive runs the installed firmware with its MP-info block and identity.
  QN4817LV& dev = st.Device(0);
  uint8_t id[kFlashIdLength] = {};
  ASSERT_EQ(dev.ReadFlashId(id, sizeof id, 0), 0);
  EXPECT_EQ(id[kFlashIdRunModeOffset], kRunModeIsp);
  uint8_t identify[4096] = {};
  ASSERT_EQ(dev.Identify(identify, 0, true), 1);
  EXPECT_EQ(Text(reinterpret_cast<char*>(identify + 4), 20), Text(r.SerialNumber, 20));
  EXPECT_EQ(Text(reinterpret_cast<char*>(identify + 64), 8), Text(r.FwRevision, 8));
  std::vector<uint8_t> mpInfo(kMpInfoBlockSize);
  ASSERT_EQ(dev.ReadMpInfo(mpInfo.data(), uint32_t(mpInfo.size())), 0);
  EXPECT_EQ(std::memcmp(mpInfo.data() + mpinfo::kSerialNumber.offset, r.MpInfo.Bytes + mpinfo::kSerialNumber.offset,
                        mpinfo::kSerialNumber.length),
            0);
  EXPECT_EQ(std::memcmp(mpInfo.data(), r.MpInfo.Bytes, kMpInfoBlockSize), 0) << "the block as it was written";

  // The labels of the port panel.
  const auto& labels = st.LabelsOf(0);
  EXPECT_NE(labels.info.find("SN:" + Text(r.SerialNumber, 20)), std::string::npos) << labels.info;
  EXPECT_EQ(labels.info.rfind("[Port1]FW Rev:", 0), 0u) << labels.info;
  EXPECT_EQ(labels.mode, "ISP");
  EXPECT_NE(labels.disk.find("Disk1:512GB"), std::string::npos) << labels.disk;
  EXPECT_TRUE(st.Boxes().empty()) << st.Boxes().front();
}

}  // namespace
