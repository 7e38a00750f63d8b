// The step guards against a stand-in for the library's procedures: the flash configuration
// check, the ISP-mode MP-info probe and the drive-information bits in the drive setting table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "WorkerTestSupport.h"
#include "pretestlib/Qualbox.h"
#include "worker/StepGuards.h"

namespace {

// What the stand-in procedures answer.
struct Drive {
  // 1 means success. A test that sets 0 makes ReadDriveInfo fail and leave the caller's buffer
  // untouched.
  uint8_t result = 1;
  uint8_t info[1024] = {};
  uint8_t mpInfo[8192] = {};
  uint8_t status0 = 0, status1 = 0;
  uint32_t* lastHandle = nullptr;
};
Drive drive;

// Two 512-byte sectors are the 1024 bytes copied; another count fails like a bad read. The status
// bytes are written before the result is looked at, so a failed call still delivers them.
uint8_t ReadDriveInfo(ZyrDrive handle, uint8_t* info, uint32_t sectors, ZyrStatus status) {
  drive.lastHandle = handle;
  if (sectors != 2) return 0;
  status[0] = drive.status0;
  status[1] = drive.status1;
  if (drive.result == 1) std::memcpy(info, drive.info, 1024);
  return drive.result;
}
// Sixteen sectors are the 8192 bytes of mpInfo. drive.result plays no part here, so setting it to
// 0 breaks the drive-information read while this call still succeeds.
uint8_t PassThrough(ZyrDrive, uint8_t* buffer, uint32_t sectors, uint8_t opcode, uint8_t sub, uint32_t, uint32_t,
                    uint32_t, ZyrStatus) {
  if (sectors != 16 || opcode != 0xC2 || sub != 0x58) return 0;
  std::memcpy(buffer, drive.mpInfo, 8192);
  return 1;
}

class StepGuards : public ::testing::Test {
 protected:
  // The procedure table and the drive are globals, so the table is saved for TearDown and the
  // drive reset before each test.
  void SetUp() override {
    drive = Drive{};
    saved_ = QualboxProc;
    QualboxProc.ZyrPtestReadDriveInfo = ReadDriveInfo;
    QualboxProc.ZyrDataInVendorCmdReadDriveInfo = ReadDriveInfo;
    QualboxProc.ZyrNVMePassThrough = PassThrough;
    rec_ = wtest::NewRecord(1);
    rec_->LibDrive = &handle_;
    status_.assign(1024000, 0);
    rec_->WorkBuffers[kWbStatusTable] = status_.data();
    SetThreadPort(&w_, rec_.get());
  }
  void TearDown() override {
    // The vector owns this memory, so the record must not keep the pointer when both are
    // destroyed.
    rec_->WorkBuffers[kWbStatusTable] = nullptr;
    QualboxProc = saved_;
  }
  QualboxProcedures saved_;
  uint32_t handle_ = 0x1234;
  std::vector<uint8_t> status_;
  std::unique_ptr<PortRecord> rec_;
  InitZyrDiskThread w_{true};
};

// The channel byte is judged before the CE byte: 0x07/0x07 is wrong in both and yields 41, not 42.
TEST_F(StepGuards, FlashConfigurationChannelsThenCes) {
  struct Case {
    uint8_t ch, ce, result, failClass;
  };
  const Case cases[] = {{0x0F, 0x05, 1, 0}, {0x0F, 0x0F, 1, 0}, {0x0F, 0x01, 1, 0}, {0x0F, 0x03, 1, 0},
                        {0x0F, 0x09, 1, 0}, {0x0F, 0x07, 0, 42}, {0x0F, 0x00, 0, 42}, {0x07, 0x05, 0, 41},
                        {0x07, 0x07, 0, 41}};
  for (const Case& c : cases) {
    // Starts each case from zero, so a class seen afterwards comes from this call and not from an
    // earlier case.
    rec_->FailClass = 0;
    drive.info[16] = c.ch;
    drive.info[17] = c.ce;
    EXPECT_EQ(DoCheckDeviceFlashConfiguration(w_), c.result) << int(c.ch) << "/" << int(c.ce);
    EXPECT_EQ(rec_->FailClass, c.failClass) << int(c.ch) << "/" << int(c.ce);
  }
  EXPECT_EQ(drive.lastHandle, &handle_) << "the port's handle goes first";
}

TEST_F(StepGuards, FailedDriveInfoReadRecordsClassDetailAndStatus) {
  drive.result = 0;
  drive.status0 = 0x11;
  drive.status1 = 0x22;
  EXPECT_EQ(DoCheckDeviceFlashConfiguration(w_), 0);
  EXPECT_EQ(rec_->FailClass, 37);
  EXPECT_EQ(rec_->FailDetail, 29);
  EXPECT_EQ(rec_->LibStatus[0], 0x11);
  EXPECT_EQ(rec_->LibStatus[1], 0x22);
}

// One procedure is unbound while the vendor-command entry stays bound, and both guards still fail
// with 0 instead of calling through null.
TEST_F(StepGuards, AnUnboundProcedureFailsLikeAFailedCall) {
  QualboxProc.ZyrPtestReadDriveInfo = nullptr;
  EXPECT_EQ(DoCheckDeviceFlashConfiguration(w_), 0);
  EXPECT_EQ(rec_->FailClass, 37);
  EXPECT_EQ(ReadFinalDriveInfo(w_), 0);
}

TEST_F(StepGuards, IspMpInfoProbeWantsKeptResultsAndNoRdtFirmware) {
  drive.mpInfo[4112] = 1;
  EXPECT_EQ(ProbeIspMpInfo(w_), 1);
  std::memcpy(drive.info + 518, "RDT", 3);
  EXPECT_EQ(ProbeIspMpInfo(w_), 0) << "the RDT firmware runs";
  // Takes the marker away again, so the next 0 can come from byte 4112 alone.
  std::memset(drive.info + 518, 0, 3);
  drive.mpInfo[4112] = 0;
  EXPECT_EQ(ProbeIspMpInfo(w_), 0);
  drive.mpInfo[4112] = 1;
  // The MP-info read still succeeds with byte 4112 set, so this 0 comes from the failed
  // drive-information read.
  drive.result = 0;
  EXPECT_EQ(ProbeIspMpInfo(w_), 0);
}

TEST_F(StepGuards, FinalDriveInfoLandsInTheRecord) {
  drive.info[0] = 'Q';
  // The last of the 1024 bytes; a copy that stopped short would lose it.
  drive.info[1023] = 0x77;
  EXPECT_EQ(ReadFinalDriveInfo(w_), 1);
  EXPECT_EQ(rec_->DriveInfo[0], 'Q');
  EXPECT_EQ(rec_->DriveInfo[1023], 0x77);
}

// Byte 208 is ORed into the word at offset 108: 0x40000002 with 0x09 gives 0x4000000B, so bits
// already in the table survive. The word goes through memcpy because a byte array promises no
// 32-bit alignment.
TEST_F(StepGuards, GpioBitsAreOnlySet) {
  uint8_t table[6144] = {};
  const uint32_t before = 0x40000002;
  std::memcpy(table + 108, &before, 4);
  drive.info[208] = 0x09;
  CopyDriveInfoGpioFlags(w_, table);
  uint32_t word;
  std::memcpy(&word, table + 108, 4);
  EXPECT_EQ(word, before | 0x9u);
  drive.info[208] = 0;
  CopyDriveInfoGpioFlags(w_, table);
  std::memcpy(&word, table + 108, 4);
  EXPECT_EQ(word, before | 0x9u) << "never cleared";
  drive.result = 0;
  std::memcpy(table + 108, &before, 4);
  CopyDriveInfoGpioFlags(w_, table);
  std::memcpy(&word, table + 108, 4);
  EXPECT_EQ(word, before) << "a failed read sets nothing";
}

}  // namespace
