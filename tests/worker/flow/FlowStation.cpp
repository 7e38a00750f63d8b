/*
 * Builds a complete production station inside the test process and drives port workers through it.
 * The constructor points the process-wide program folder, machine root and modal answerer at
 * scratch folders. ReadSettings fills the global settings, Bring exports and attaches the drives,
 * Prepare freezes one port's inputs in runs_, and RunAll hands that snapshot to a worker. The
 * calls need this order, since later ones use what earlier ones left; a step that fails returns
 * false with its reason in error_.
 */
#include "worker/flow/FlowStation.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "config/ConfigFile.h"
#include "config/SnIndicator.h"
#include "config/SystemIni.h"
#include "config/TestProcedure.h"
#include "firmware/FirmwareImageSet.h"
#include "firmware/LinuxExport.h"
#include "firmware/MpInfoBuilder.h"
#include "foundation/FileUtils.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "platform/ui/Forms.h"
#include "pretestlib/Qualbox.h"
#include "worker/ControllerFlows.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortDump.h"
#include "worker/PortPrep.h"
#include "worker/QcCheck.h"
#include "worker/RdtReadFlows.h"
#include "worker/RunState.h"

namespace fs = std::filesystem;

namespace flowtest {

std::string StationIni(const std::string& populated, const std::string& extra) {
  // The extra text follows the Flash line directly, so bare key lines land in [Defaults] unless
  // the text opens a section of its own.
  return "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=" + populated +
         "\nDriver=Miniport\nSystemLetter=C\n\n[Defaults]\nModel=QN4817LV NVMe SSD 512GB\n"
         "Firmware=SIM10000\nCapacity=512GB\nFlash=Micron_B16A_256Gb_TLC\n" + extra;
}

FlowStation::FlowStation(const std::string& stationIni) {
  // The records exist from here on, so Record(port) can be used before the first Prepare.
  for (auto& r : records_) r = std::make_unique<PortRecord>();
  // A backend left by an earlier station is dropped before the root changes, so the next use opens
  // this station's machine.
  plat::ReleaseStorageBackend();
  root_.Write("Station.ini", stationIni);
  // The laid-out station's program files, never its state; the settings as the kit gives
  // them. The machine is this station's own.
  fktest::CopyFreshStation(program_.path());
  fs::remove_all(program_.path() / "machine");
  fs::remove_all(program_.path() / "variants");
  savedProgram_ = plat::ProgramFolder();
  plat::SetProgramFolder(program_.str());
  plat::SetMachineRoot(root_.str());
  CreateOutputFolders();
  savedDump_ = PortDumpFolder;
  // Answering every box with OK keeps a worker from waiting on a dialog; the texts stay for Boxes
  // and for Bring's error.
  SetModalAnswerer([this](const TModalRequest& r) -> std::optional<TModalResult> {
    boxes_.push_back(r.caption + ": " + r.text);
    return mrOk;
  });
}

FlowStation::~FlowStation() {
  // The answerer captures this, so it must be gone before the members are.
  SetModalAnswerer({});
  ClosePretestPcieDrives();
  FreeQualbox();
  // The ports were attached to the list's devices, so they go before the list. The backend is
  // released while the scratch root still exists, because releasing it saves the machine there.
  ports_.reset();
  list_.reset();
  plat::ReleaseStorageBackend();
  FreeImageBuffers(FirmwareImages);
  PortDumpFolder = savedDump_;
  plat::SetProgramFolder(savedProgram_);
}

bool FlowStation::ReadSettings() {
  ReadSystemIni();
  TestProcedure = TestProcedureStruct{};
  ParameterPageView page;
  if (!ReadConfigIni(program_.str() + "Config/Default.ini", page)) {
    error_ = "configuration not read";
    return false;
  }
  return true;
}

bool FlowStation::Bring() {
  if (!plat::ActiveStorageBackend()) {
    error_ = "machine: " + plat::StorageBackendError();
    return false;
  }
  // The image buffers are global; a non-null IspPackage means they are allocated already, so a
  // second Bring keeps them.
  if (!FirmwareImages.IspPackage && !AllocateImageBuffers(FirmwareImages)) {
    error_ = "image buffers";
    return false;
  }
  if (!Export()) return false;
  list_ = std::make_unique<AspiLib>();
  ports_ = std::make_unique<std::array<QN4817LV, kPortCount>>();
  ScanMainList(*list_, false);
  // A device that refuses to attach uses up no port. If the second of three refuses, the first is
  // port 0 and the third port 1, so ports 0 to attached_ - 1 are filled without gaps, which
  // Prepare relies on.
  attached_ = 0;
  for (int i = 0; i < list_->GetCount() && attached_ < kPortCount; ++i)
    if ((*ports_)[attached_].Attach(list_->GetDevice(i))) ++attached_;
  // The firmware-side mode loads no library: the drives are driven over their own commands.
  if (SystemIni.EnableFWPretest) return true;
  if (!LoadQualbox()) {
    error_ = "pretest library not loaded";
    return false;
  }
  if (!ScanLibraryDevices(0)) {
    error_ = "library scan: " + std::to_string(int(LibraryDriveTable.Count)) + " drives";
    for (const auto& b : boxes_) error_ += "; " + b;
    uint8_t word[4] = {};
    if (QualboxProc.NVMePassThruVendorIOCTL)
      error_ += "; location read " + std::to_string(QualboxProc.NVMePassThruVendorIOCTL(0, word, 4, kCtrlReadLocationWord));
    return false;
  }
  return true;
}

bool FlowStation::Export() {
  LinuxExportInputs in;
  in.doRdt = TestProcedure.ProgramRDT != 0;
  // strnlen bounds the read, as a field filled to its last byte has no terminator.
  in.flashListText = std::string(TestProcedure.FlashPartNum, strnlen(TestProcedure.FlashPartNum, sizeof TestProcedure.FlashPartNum));
  in.fwRevisionText = std::string(TestProcedure.FWRevision, strnlen(TestProcedure.FWRevision, sizeof TestProcedure.FWRevision));
  if (!SaveFileForLinuxBin(in).ok) {
    error_ = "export failed";
    return false;
  }
  return true;
}

static std::string FlashPart() {
  return std::string(TestProcedure.FlashPartNum, strnlen(TestProcedure.FlashPartNum, sizeof TestProcedure.FlashPartNum));
}

RunInputs FlowStation::Inputs(int port) {
  const TestProcedureStruct& cfg = TestProcedure;
  RunInputs run;
  run.configuration = cfg;
  run.settings = SystemIni;
  std::copy(std::begin(SnIndicatorTable), std::end(SnIndicatorTable), run.snIndicator.begin());
  run.options.portsPerTester = 12;
  run.options.flashPartName = FlashPart();
  run.ports[size_t(port)].device = &(*ports_)[port];
  run.mpInfo.flashListText = FlashPart();
  run.mpInfo.snStart = std::string(cfg.SERIALBEGIN, strnlen(cfg.SERIALBEGIN, sizeof cfg.SERIALBEGIN));
  run.mpInfo.fwRevisionText = std::string(cfg.FWRevision, strnlen(cfg.FWRevision, sizeof cfg.FWRevision));
  // The edit comes last, so it can override anything read above.
  if (editInputs_) editInputs_(run);
  return run;
}

bool FlowStation::Prepare(int port) {
  if (port >= attached_) {
    error_ = "no drive on the port";
    return false;
  }
  PortRecord& rec = *records_[port];
  // Assigned in place, so nothing of an earlier run remains while references from Record(port)
  // stay valid.
  rec = PortRecord{};
  BindPortRecord(rec, uint32_t(port), nullptr, panels_[size_t(port)], &labels_[port]);
  // The worker later gets this same snapshot; settings changed after this point reach it only
  // through another Prepare.
  auto run = std::make_shared<const RunInputs>(Inputs(port));
  runs_[size_t(port)] = run;
  SetPortOptionFlags(rec, *run);
  SerialLedger ledger;  // each port from the configuration's first serial number
  if (InitPortParameters(rec, *run, ledger).result != kMpInfoReady) {
    error_ = "port parameters";
    return false;
  }
  // The library keeps its own numbering, so the port's drive is matched by location id, not by
  // port number.
  const int index = LibraryIndexOfLocationId((*ports_)[port].GetLocationId());
  rec.LibDrive = run->settings.EnableFWPretest ? nullptr : LibraryDriveHandle(index);
  if (!rec.LibDrive && !run->settings.EnableFWPretest) {
    error_ = "no library handle for the port";
    return false;
  }
  StartPortRecord(rec);
  return true;
}

uint8_t FlowStation::Run(int port) { return RunAll({port}).front(); }

// Every port given here must have been prepared, since the worker receives runs_ as Prepare left
// it.
std::vector<uint8_t> FlowStation::RunAll(const std::vector<int>& ports) {
  InstallProductionFlow();
  InstallControllerFlows();
  InstallQcOnlyFlow();
  InstallRdtReadFlows();
  std::vector<InitZyrDiskThread*> workers;
  for (int port : ports) {
    // The workers are created suspended and all set up first, so that they start together.
    auto* w = new InitZyrDiskThread(true);
    w->TimeIsUp = 0;
    SetThreadPort(w, records_[port].get());
    w->GiveRun(runs_[size_t(port)], services_[size_t(port)]);
    SetRunningPortBit(uint32_t(port));
    // Published before Start, so a panel called by the running worker already finds it.
    running_[size_t(port)].store(w);
    workers.push_back(w);
  }
  for (auto* w : workers) w->Start();
  std::vector<uint8_t> results;
  for (size_t i = 0; i < workers.size(); ++i) {
    InitZyrDiskThread* w = workers[i];
    w->WaitFor();  // serves the workers' synchronised calls meanwhile
    results.push_back(w->Result);
    const size_t port = size_t(ports[i]);
    // The pointer is withdrawn and the results copied out before the worker is deleted.
    running_[port].store(nullptr);
    qcFailText_[port] = w->QcFailText;
    infoBlockSectors_[port] = w->InfoBlockSectors;
    delete w;
  }
  return results;
}

}  // namespace flowtest
