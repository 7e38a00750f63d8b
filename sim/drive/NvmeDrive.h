#pragma once
// One simulated NVMe drive: the standard admin commands the station sends (Identify, Get Log
// Page, Firmware Image Download and Commit, Format NVM, Security Send and Receive, Namespace
// Management and Attachment, Get and Set Features), the I/O commands (Read, Write, Flush,
// Write Zeroes, Dataset Management), the SCSI view that the operating system gives of the
// drive (namespace 1), and its persistent state under "<machine root>/drives/<id>/":
//   state.ini   identity, firmware slots, namespaces, SMART counters, features
//   media.*     the written blocks (MediaStore)
//   *.bin       blobs of the firmware slots, security payloads and the vendor handler
// Faults of Station.ini are applied to each command before it runs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/core/Faults.h"
#include "sim/core/IniText.h"
#include "sim/core/MediaStore.h"
#include "sim/core/SaveQueue.h"
#include "sim/core/Scsi.h"
#include "sim/core/StationConfig.h"
#include "sim/drive/Nvme.h"
#include "sim/drive/VendorCommand.h"

namespace sim {

// What became of one NVMe command: carried (with its completion) or not.
struct NvmeOutcome {
  TransportError error = TransportError::None;
  NvmeCqe cqe;
  bool Carried() const { return error == TransportError::None; }
};

class NvmeDrive : public ScsiTarget, public Saveable {
 public:
  static constexpr uint32_t kMaxNamespaces = 8;
  static constexpr uint16_t kPciVendor = 0x1FAB;
  static constexpr uint16_t kPciDevice = 0x4817;

  explicit NvmeDrive(const DriveConfig& config);
  ~NvmeDrive() override;

  // Loads the drive's state from its folder (creating it); an empty folder keeps it in memory.
  bool Open(const std::string& folder, std::string* error);
  // Writes the state and folds the block journal; called at machine release.
  void Save();
  // With a queue, changed state files are written by the queue's thread a short time after the
  // change, outside the drive's lock; without one (the default) at once.
  void SetSaveQueue(SaveQueue* queue);
  // Writes the state files changed since the last flush (Saveable).
  void Flush() override;

  // Carries out one command. For a command that moves data to the host (opcode bit 1) the
  // buffer reads as zeros wherever the command does not fill it; other buffers are only read.
  NvmeOutcome Execute(NvmeQueue queue, const NvmeSqe& cmd, uint8_t* data, uint32_t length,
                      const ExecContext& ctx);
  ScsiResult ExecuteScsi(const ScsiCommand& cmd, const ExecContext& ctx) override;

  // Applies the faults for a command that is not an NVMe command (SCSI, control requests,
  // bridge items). Returns the fault that gives a status (or None); *error is set when the
  // request must fail (cancelled, timed out, drive gone).
  FaultRule ApplyFault(const CommandKey& key, const ExecContext& ctx, TransportError* error);

  // Presence on the bus: powered and not dropped (asked on every request, so inline).
  bool Present() const {
    return powered_.load(std::memory_order_acquire) && !dropped_.load(std::memory_order_acquire);
  }
  bool Powered() const { return powered_.load(std::memory_order_acquire); }
  void SetPowered(bool on);
  void Drop();
  bool Dropped() const { return dropped_.load(std::memory_order_acquire); }

  const DriveConfig& Config() const { return config_; }
  std::string Serial() const;
  std::string Model() const;
  std::string FirmwareRevision() const;
  // The serial-number changer and firmware installs change what Identify reports.
  void SetIdentity(const std::string& serial, const std::string& model, const std::string& firmware);
  // Blocks of namespace 1 while it is attached, else 0 (the SCSI view's capacity).
  uint64_t VisibleBlocks() const;
  uint64_t TotalBlocks() const { return config_.blocks; }

  // Zeroes the SMART counters (the controller's Clear SMART) and saves them.
  void ClearSmart();
  // The host traffic counters the SMART page reports, in 512-byte blocks.
  uint64_t BlocksRead() const { return blocksRead_; }
  uint64_t BlocksWritten() const { return blocksWritten_; }

  // Handler state: values in state.ini (section "Vendor" by default) and whole-file blobs.
  std::string StateValue(const std::string& key, const std::string& section = "Vendor") const;
  void SetStateValue(const std::string& key, const std::string& value,
                     const std::string& section = "Vendor");
  // Changes whenever a state value may have changed (a set value, a state read at open), so a
  // handler can keep what it derived from one.
  uint64_t StateGeneration() const { return stateGeneration_.load(std::memory_order_acquire); }
  // Commands answered late by a delay rule, since the drive was built.
  uint64_t DelayedCommands() const { return delayedCommands_.load(std::memory_order_relaxed); }
  bool SaveBlob(const std::string& name, const std::vector<uint8_t>& bytes);
  // The same bytes kept once: the drive's copy is the caller's, which stays unchanged.
  bool SaveBlob(const std::string& name, std::shared_ptr<const std::vector<uint8_t>> bytes);
  // A large state saved as a maker of its bytes over a snapshot the maker holds: the bytes are
  // made when the file is written (or the blob is loaded before that) and not kept.
  using BlobMaker = std::function<std::vector<uint8_t>()>;
  bool SaveBlobMade(const std::string& name, BlobMaker make);
  bool LoadBlob(const std::string& name, std::vector<uint8_t>* bytes) const;
  std::shared_ptr<const std::vector<uint8_t>> LoadBlob(const std::string& name) const;

  void SetVendorHandler(std::unique_ptr<VendorCommandHandler> handler);
  VendorCommandHandler* Vendor() const { return vendor_.get(); }
  MediaStore& Media() { return media_; }
  // The drive's lock, for clients that reach its vendor handler directly (the stand-in pretest
  // library calls the controller model under it).
  std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock<std::recursive_mutex>(mutex_); }

  // Namespace blocks, read and written as the I/O commands do (nsid 1 for the SCSI view).
  bool ReadBlocks(uint32_t nsid, uint64_t lba, uint32_t count, uint8_t* out);
  bool WriteBlocks(uint32_t nsid, uint64_t lba, uint32_t count, const uint8_t* data);

 private:
  struct Namespace {
    uint64_t blocks = 0;
    bool attached = false;
    bool slc = false;
  };

  NvmeOutcome Run(NvmeQueue queue, const NvmeSqe& cmd, uint8_t* data, uint32_t length);
  void Admin(const NvmeSqe& c, uint8_t* data, uint32_t length, NvmeCqe* q);
  void Io(const NvmeSqe& c, uint8_t* data, uint32_t length, NvmeCqe* q);
  bool BlockCommand(uint8_t opcode, uint32_t nsid, uint64_t lba, uint32_t count, uint8_t* data);
  void Identify(const NvmeSqe& c, uint8_t* data, uint32_t length, NvmeCqe* q);
  void GetLogPage(const NvmeSqe& c, uint8_t* data, uint32_t length, NvmeCqe* q);
  void FirmwareDownload(const NvmeSqe& c, const uint8_t* data, uint32_t length, NvmeCqe* q);
  void FirmwareCommit(const NvmeSqe& c, NvmeCqe* q);
  void Format(const NvmeSqe& c, NvmeCqe* q);
  void Security(const NvmeSqe& c, uint8_t* data, uint32_t length, NvmeCqe* q);
  void NamespaceManagement(const NvmeSqe& c, const uint8_t* data, uint32_t length, NvmeCqe* q);
  void NamespaceAttachment(const NvmeSqe& c, const uint8_t* data, uint32_t length, NvmeCqe* q);
  ScsiResult Scsi(const ScsiCommand& cmd);

  void LoadStateLocked();
  bool MarkLocked(const std::string* blob);
  bool FlushNow();
  void ApplyStationValuesLocked();
  void SaveStateLocked();
  uint64_t AllocatedBlocksLocked() const;
  void TrimNamespaceLocked(uint32_t nsid);
  std::string BlobPath(const std::string& name) const;

  const DriveConfig config_;
  FaultSet faults_;
  mutable std::recursive_mutex mutex_;
  std::string folder_;
  IniText state_;
  std::atomic<uint64_t> stateGeneration_{1};
  std::atomic<uint64_t> delayedCommands_{0};
  MediaStore media_;
  std::unique_ptr<VendorCommandHandler> vendor_;

  std::string serial_, model_, firmware_;
  std::map<uint32_t, Namespace> namespaces_;
  std::string slotRevision_[8];
  uint8_t activeSlot_ = 1;
  std::vector<uint8_t> download_;  // firmware image being downloaded (lost at power off)
  std::map<uint32_t, uint32_t> features_;
  // What the files hold (or will hold once flushed): shared so a flush takes them without a copy.
  // Blobs as last saved or read; one of at least kKeptBlobBytes goes once its file is written
  // and is not kept when read from its file.
  static constexpr size_t kKeptBlobBytes = 256 * 1024;
  mutable std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> blobs_;
  std::map<std::string, std::shared_ptr<const BlobMaker>> makers_;  // saved, file not yet written
  SaveQueue* saves_ = nullptr;
  bool stateDirty_ = false;
  std::set<std::string> dirtyBlobs_;
  uint64_t flushSeq_ = 0;
  std::mutex flushMutex_;                    // one writer of the files at a time, never with mutex_
  std::map<std::string, uint64_t> written_;  // under flushMutex_: the snapshot each file holds
  uint64_t blocksRead_ = 0, blocksWritten_ = 0, readCommands_ = 0, writeCommands_ = 0;
  uint64_t powerCycles_ = 1, powerOnHours_ = 0, unsafeShutdowns_ = 0;
  // Written under mutex_, read without it (presence is asked on every request).
  std::atomic<bool> powered_{true};
  std::atomic<bool> dropped_{false};
};

}  // namespace sim
