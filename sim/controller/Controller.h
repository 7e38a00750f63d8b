#pragma once
// The controller of one simulated drive, as the station's flows expect of a real one:
//   run modes  ROM (after a reset into ROM, and for a drive without firmware), the MPISP
//              production firmware in RAM (after its last block or chunk), the installed ISP
//              firmware (after the ISP download, on any later restart or power-on while the
//              information block is intact) and the RDT firmware (an installed RDT package);
//   the flash  FlashModel, addressed through the parameter table's block indices;
//   stores     RAM, MP-info block and information block (in flash pages), firmware image,
//              boot image, SPI ROM, eFuse key, production flag, PSID and MSID, SLC share,
//              firmware status sector, RDT report (in flash pages); persisted in the drive's
//              folder through NvmeDrive blobs and state values.
// Every member expects the drive's lock to be held (NvmeDrive::Lock); the vendor-command
// handler is called with it, other clients take it first.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/controller/FlashModel.h"
#include "sim/drive/Nvme.h"

namespace sim {

class NvmeDrive;
struct DriveConfig;

enum class RunMode : uint8_t { Rom = 0, Mpisp = 1, Isp = 2 };

// Offsets of the drive-information block (the "parameter table") the flows read.
constexpr char kFlashIdInDriveInfoMark[] = "QN4817P";

namespace dinfo {
constexpr uint32_t kSignature = 0;  // "QN4817PARA" in MPISP and ISP mode
constexpr uint32_t kCardMode = 11, kFlashParam = 12, kFlashOption = 13;
constexpr uint32_t kChannelMap = 16, kCeMap = 17, kCesPerChannel = 18;
constexpr uint32_t kPlanes = 19, kChannels = 20, kCes = 21, kInterleave = 22, kDiesPerCe = 23;
constexpr uint32_t kSystemBlocks = 32;  // 8 block indices; 34 MP info, 35 RDT
constexpr uint32_t kMpInfoPhysicalBlock = 42;
constexpr uint32_t kTotalBlocks = 50;   // u16
constexpr uint32_t kOriginalBad = 60, kPretestBad = 62;  // u16
constexpr uint32_t kPageKb = 66, kSectorsPerPage = 67;
constexpr uint32_t kPageNumber = 70, kPagesPerBlock = 72;  // u16
constexpr uint32_t kSlcGranularity = 76;  // u32
constexpr uint32_t kOriginalBadPage = 112;  // page of the original-bad table in the information block
constexpr uint32_t kInfoHeaderPages = 118;
constexpr uint32_t kReportPage = 191;
constexpr uint32_t kGpioFlags = 208;
constexpr uint32_t kFlashMaker = 240;
constexpr uint32_t kFlashId = 240;  // 8 bytes, with Vendor.FlashIdInDriveInfo
constexpr uint32_t kVersionText = 512;  // 16 characters; "RDT" at 518 for the RDT firmware
constexpr uint32_t kSize = 4096;
}  // namespace dinfo

class Controller {
 public:
  static constexpr uint32_t kMpInfoBytes = 8192;
  static constexpr uint32_t kRdtReportBytes = 0x28000;
  static constexpr uint32_t kInfoHeaderPages = 2;
  static constexpr uint32_t kMaxImage = 16u << 20;
  static constexpr uint32_t kMaxRam = 64u << 20;
  // Firmware error codes of the status sector.
  static constexpr uint16_t kErrImageDigest = 0x0E02;
  static constexpr uint16_t kErrNoImage = 0x0A01;
  static constexpr uint16_t kErrProgram = 0x0D01;
  static constexpr uint16_t kErrTooManyBad = 0x0B01;
  static constexpr uint16_t kErrNoKey = 0x0C01;

  Controller(NvmeDrive& drive, const DriveConfig& config, const FlashGeometry& geometry);

  // The vendor admin commands (opcodes 0xC0 to 0xC2); false: not a command of this controller.
  bool VendorCommand(const NvmeSqe& cmd, uint8_t* data, uint32_t length, NvmeCqe* cqe);
  bool LogPage(uint8_t id, uint8_t* data, uint32_t length);
  void IdentifyController(uint8_t* data);
  // The installed firmware gives every namespace the EUI-64 of its MP-info block.
  void IdentifyNamespace(uint32_t nsid, uint8_t* data);
  // The TPer of the installed firmware (TcgSession.h).
  bool SecurityReply(uint8_t protocol, uint16_t field, const uint8_t* sent, uint32_t length,
                     std::vector<uint8_t>* reply);
  std::string ImageRevision(const std::vector<uint8_t>& image) const;
  void PowerOn();
  void Load();
  void EnsureLoaded();
  void Save();

  // What the controller runs.
  RunMode Mode() const { return mode_; }
  bool RdtRunning() const { return mode_ == RunMode::Isp && imageRdt_; }
  bool DriveKindA1() const;  // the drive's state value "DriveKind", kept until the state changes
  // The drive's state value "FlashIdInDriveInfo" = 1: the flash-ID block carries "QN4817P" at
  // 48 and the drive information the flash id at dinfo::kFlashId.
  bool FlashIdInDriveInfo() const;
  FlashModel& Flash() { return flash_; }
  const FlashModel& Flash() const { return flash_; }

  // Resets: into the ROM, or a plain restart that boots what the flash holds.
  void ResetToRom();
  void Restart();
  // Firmware loads; each returns the firmware error code (0 = accepted).
  uint16_t LoadMpisp(const std::vector<uint8_t>& image);
  uint16_t IspPacket(uint32_t index, const uint8_t* data, uint32_t length);
  uint16_t InstallIspImage(const std::vector<uint8_t>& package);
  uint16_t LoadBootIsp(const std::vector<uint8_t>& image);
  // A firmware image committed through the standard commands: installed when it passes the
  // image check (its revision then given), else refused with the firmware's code.
  uint16_t CommitImage(const std::vector<uint8_t>& image, std::string* revision);

  // The blocks the flows read.
  std::vector<uint8_t> DriveInfo() const;  // dinfo::kSize bytes
  std::string IspVersionText() const;      // what DriveInfo gives at kVersionText in ISP mode
  std::vector<uint8_t> FlashIdBlock(uint32_t length) const;
  // BlockToAddress of the parameter table: a block index to its flash address.
  PageAddress AddressOfIndex(uint32_t blockIndex, uint32_t page) const;

  // MP-info block (8192 bytes, in page 0 of its flash block) and information block.
  uint16_t WriteMpInfo(const uint8_t* block);
  std::vector<uint8_t> MpInfo() const;  // zeros when never written
  uint16_t WriteInfoBlock(const std::vector<uint8_t>& data);  // both copies
  uint16_t WriteInfoBlock(const uint8_t* data, size_t size);
  std::vector<uint8_t> ComposeInfoBlock() const;  // from the installed image and the MP info
  bool InfoBlockPresent() const;
  uint32_t InfoBlockMpInfoOffset() const;
  // First page of the RDT report's copy in the information block (from the flash geometry).
  uint32_t ReportPage() const;
  // The original-bad status table kept in the information block (64 bytes per block of a
  // plane, one byte per unit and plane) and its first page, right before the report.
  std::vector<uint8_t> OriginalBadTable() const;
  uint32_t OriginalBadPage() const;
  // What the information block can hold: the pages between its header and that table.
  uint64_t InfoAreaBytes() const;

  // The firmware pretest: erase scan of every block; 0 or kErrTooManyBad.
  uint16_t Pretest();
  uint32_t PretestBad() const { return pretestBad_; }

  // Other stores.
  const std::string& InstalledRevision() const { return imageRevision_; }
  bool HasInstalledImage() const { return image_ && !image_->empty() && imageValid_; }
  const std::vector<uint8_t>& SpiRom() const { return spiRom_; }
  bool EfuseProgrammed() const { return !efuse_.empty(); }
  bool ProductionFlag() const { return productionFlag_; }
  const std::string& Psid() const { return psid_; }
  const std::string& Msid() const { return msid_; }
  int SlcPercentage() const { return slcPercent_; }
  const uint8_t* StatusSector() const { return status_; }
  std::vector<uint8_t> ReadRam(uint32_t address, uint32_t length) const;
  bool WriteRam(uint32_t address, const uint8_t* data, uint32_t length);
  std::vector<uint8_t> RdtReport() const;  // the report the RDT firmware writes
  void WriteRdtReport();

 private:
  bool NonData(const NvmeSqe& c, NvmeCqe* q);
  bool DataOut(const NvmeSqe& c, const uint8_t* data, uint32_t length, NvmeCqe* q);
  bool DataIn(const NvmeSqe& c, uint8_t* data, uint32_t length, NvmeCqe* q);
  void Complete(NvmeCqe* q) const;  // success as the running firmware answers it
  void SetStatus(uint8_t subCode, uint16_t error);
  bool PageCommand(const NvmeSqe& c, uint8_t* data, uint32_t length, bool write, NvmeCqe* q);
  uint16_t ChunkOfMpisp(uint32_t sector, bool last, const uint8_t* data, uint32_t length);
  void Boot();
  void AfterChange(bool pageCommand = false);
  void SaveFlash();
  bool ProgramPages(const PageAddress& first, const std::vector<uint8_t>& data, uint8_t spareMark,
                    uint32_t fillToPage);
  // Programs `pages` pages from `first` on, page i as fill(i, bytes) writes it over zeros, then
  // zero pages up to fillToPage: one page in memory at a time.
  bool ProgramPagesFrom(const PageAddress& first, uint32_t pages, uint8_t spareMark, uint32_t fillToPage,
                        const std::function<void(uint32_t, uint8_t*)>& fill);
  bool EraseUnitBlock(uint32_t channel, uint32_t ce, uint32_t die, uint32_t block);
  void SaveStores();
  const std::vector<uint8_t>& Image() const;
  std::vector<uint8_t>& OwnImage();
  void InstallCheckedImage(std::shared_ptr<std::vector<uint8_t>> package);
  void ImageGrew();  // kind and revision from the image as it now is
  void ClearIspReceive();
  // A mask of the drive's Vendor state (all bits when the key is not there).
  uint32_t StateMask(const char* key) const;

  NvmeDrive& drive_;
  // The state values the standard commands consult, as of drive state generation `generation`
  // (0: not read yet); Identify is sent often, and a value changes only with the state.
  struct StateFlags {
    uint64_t generation = 0;
    bool kindA1 = true;        // "DriveKind" is not "A2"
    bool noSecurity = false;   // "NoSecurity" = 1
    bool eui64InOrder = false; // "Eui64InOrder" = 1
  };
  const StateFlags& Flags() const;
  mutable StateFlags flags_;
  uint64_t seed_;
  std::string defaultSerial_, defaultModel_;
  FlashModel flash_;
  RunMode mode_ = RunMode::Rom;
  // RAM (lost at reset and power-off).
  std::vector<uint8_t> mpispRx_;
  std::vector<uint8_t> ispRx_;
  // An ISP packet stream: gathering up to the digested range, installed once that checked out
  // (later packets extend the installed image), or refused by the digest.
  enum class IspReceive : uint8_t { Gathering, Installed, Refused };
  IspReceive ispState_ = IspReceive::Gathering;
  uint64_t ispDigestedEnd_ = 0;
  std::vector<uint8_t> efuseRx_;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ram_;  // sector address -> 512 bytes
  // Persistent stores.
  // The installed ISP or RDT package; once saved (imageShared_) the drive's stores hold the same
  // bytes, so a change makes a copy first.
  std::shared_ptr<std::vector<uint8_t>> image_;
  bool imageShared_ = false;
  bool imageValid_ = false;
  bool imageRdt_ = false;
  std::string imageRevision_;
  bool rdtPending_ = false;
  std::vector<uint8_t> bootIsp_;
  std::vector<uint8_t> spiRom_;
  std::vector<uint8_t> efuse_;
  bool productionFlag_ = false;
  std::string psid_, msid_;
  int slcPercent_ = 0;
  uint32_t tperSessions_ = 0;  // TPer session numbers handed out (RAM)
  uint32_t pretestBad_ = 0;
  uint8_t status_[512] = {};
  bool storesDirty_ = false;
  bool blobsDirty_ = false;
  bool loaded_ = false;
};

// The controller of a drive whose vendor handler is the controller model; null otherwise.
Controller* ControllerOf(NvmeDrive& drive);

}  // namespace sim
