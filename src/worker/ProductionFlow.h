#pragma once
// The production flow over the pretest library: the MPISP download, the pretest chain that
// scans and maps the flash, the installation of the ISP firmware, the information block and
// the MP-info block, the reset into the installed firmware and its check, the optional
// eFuse, PSID/MSID and production-flag steps, the checks after production and the final
// device information of the port panel. Every step sets its step code as it starts and
// records a failure in the port's FailureCode; the flow ends with the result text.
//
// Library calls pass the port's drive handle first and its status table (work buffer 0)
// last; a procedure returns 1 for success.
#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/FirmwareImageSet.h"
#include "platform/ui/Graphics.h"

class InitZyrDiskThread;
struct PortRecord;
class QN4817LV;

// ---- Registration ----

// Puts the production flow into the worker's flow table (the default flow of a port).
void InstallProductionFlow();

// ---- The flow and its steps (1 pass, 0 fail with the FailureCode set) ----

uint8_t HostPretestFlow(InitZyrDiskThread& worker);
uint8_t MpispStep(InitZyrDiskThread& worker);
uint8_t PretestChain(InitZyrDiskThread& worker);
uint8_t DownloadIspStep(InitZyrDiskThread& worker);
uint8_t InfoBlockStep(InitZyrDiskThread& worker);
uint8_t WriteMpInfoStep(InitZyrDiskThread& worker);
uint8_t ResetCpuStep(InitZyrDiskThread& worker);
uint8_t CheckIspModeStep(InitZyrDiskThread& worker);

// The MPISP download over the controller's own commands: flash-ID read (kReadFlashId), a
// drive in MPISP or ISP mode is reset into ROM, then the image in chunks (kDownloadMpisp).
// chunkSize in bytes, 0 or less for 16 KB. 1 done.
uint8_t DownloadMPISPBySmallPacket(InitZyrDiskThread& worker, const uint8_t* image, int32_t length,
                                   int32_t chunkSize);
// The RDT report kept in the information block of the system-block dump (work buffer 11)
// copied into work buffer 8 and checked: 1 pass; 0 with kRdtResultNoExist (no report, or a
// report place outside the dump), kReadDriveInfo, or the report's own failure class.
uint8_t CheckISPReadRDTResultForRefRDTBad(InitZyrDiskThread& worker, uint8_t dumpFlags);

// Seals the MPISP image: SHA-256 of the range named by bytes 660 (offset) and 664 (length)
// into bytes 672..703. False, image unchanged, when the range or the digest place does not
// lie within the image capacity.
bool SealMpispImage(uint8_t* image, size_t capacity);
// The port's MPISP image sealed; only an image whose digest changes becomes the port's own.
bool SealMpispImage(PortImage<kMpispCapacity>& image);

// End of the information block in the 16 MB system-block dump: the "ISP Rev:" mark searched
// from (information byte 118 x byte 67 x 512) in 1024-byte steps, plus 0x10000; never more
// than the dump.
inline constexpr int kSysBlockDumpSize = 0x1000000;
int FindInfoBlockEnd(const uint8_t* dump, const uint8_t* sysInfo, int limit);

// Set bits of a bad-block bit map as 4-byte addresses after a 4-byte header that counts all
// set bits (most significant byte first); entries while they fit into outSize. Returns the
// count of set bits.
uint32_t BitmapToAddressList(const uint8_t* map, size_t length, uint8_t* out, size_t outSize);

// ---- Bad-block statistics, speed check, too-much-bad log ----

void SumBadBlocksByChCe(InitZyrDiskThread& worker, const uint8_t* countTable);
void ComputeSpareCount(InitZyrDiskThread& worker, const uint8_t* flashSummary);
uint8_t CheckProgSpeed(InitZyrDiskThread& worker);  // 0: kTestWritePerformanceNotEnough
void WriteTooMuchBadLog(InitZyrDiskThread& worker);
std::string TooMuchBadText(const PortRecord& rec);
std::string TooMuchBadLogPath(const PortRecord& rec);  // "" when the serial cannot name a file

// ---- Grade distinction ----

uint8_t CheckSameGrade(InitZyrDiskThread& worker);

// ---- Device information step and port labels ----

// Worker thread: StepCode 63, the drive read on the worker, the port's labels (its record's
// Labels) and the record set through Synchronize.
void UpdateDeviceInfo(InitZyrDiskThread& worker);
// The same reading and labels without the step code (a failed read is recorded as there).
void RefreshDeviceLabels(InitZyrDiskThread& worker);

// The texts of the labels.
int ShownPortNumber(const PortRecord& rec);
std::string DeviceInfoText(int shownPort, const char* fwRevision, const char* model, const char* serial);
std::string DiskCaptionText(const char* model, int shownPort, uint64_t ncap);
void RunModeLabel(uint8_t mode, bool rdtFirmware, TColor* colour, std::string* text);

// ---- Run result file of an unattended run ----

// "InitCardResult.log" in the program folder, written anew as each port of the run ends:
// "Fail" once any port of the run failed, "Success" while every port that ended so far
// passed. A port of another run (runNumber, RunInputs) begins it again; the workers report
// under one lock.
void ReportRunResult(uint64_t runNumber, bool pass);

// ---- RDT report text of a port ----

// <SN>_RDT.txt with the serial number the port's device object holds.
void WriteRDTReportTextOfDevice(QN4817LV* device, const uint8_t* report, const char* extraLine);
