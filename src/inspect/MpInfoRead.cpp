/*
 * Reads one MP-info page by way of a firmware image that is first loaded into the drive.
 * ReadMpInfoUnderRdt gathers what it needs before it resets anything: the parameter table, then
 * the image file in memory. Only then does it reset the CPU, send the image through
 * DownloadMpispChunks, read the page and reset again.
 */
#include "inspect/MpInfoRead.h"

#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "device/QN4812.h"
#include "device/VendorCommands.h"
#include "foundation/FileUtils.h"
#include "foundation/MsgBox.h"
#include "platform/os/PauseLedger.h"
#include "worker/FlashAddressing.h"

bool DownloadMpispChunks(QN4812* device, const uint8_t* image, uint32_t length) {
  if (!device || !image || length == 0) return false;
  uint32_t sector = 0;
  const uint8_t* at = image;
  uint32_t left = length;
  // The comparison is strict so that a last piece always remains for the flagged call below: 32768
  // bytes go out as sector 0 and then as sector 32 with the last-piece bit.
  while (left > kMpispChunkBytes) {
    if (device->DownloadMpispPacket(at, kMpispChunkBytes, sector, false) != 0) return false;
    sector += kMpispChunkSectors;
    at += kMpispChunkBytes;
    left -= kMpispChunkBytes;
  }
  return device->DownloadMpispPacket(at, left, sector | kMpispLastChunk, true) == 0;
}

MpInfoReadResult ReadMpInfoUnderRdt(QN4812* device, uint8_t* buffer8192, TForm* owner) {
  if (!device || !buffer8192) return MpInfoReadResult::Failed;
  std::vector<uint8_t> table(paramtable::kTableReadLength, 0);
  if (device->ReadDriveInfo(table.data(), uint32_t(table.size())) != 0 || !ParamTableValid(table.data()))
    return MpInfoReadResult::Failed;

  const std::string path = ExeFolder() + kMpispImageFile;
  const uint64_t size = FileSizeOfString(path);
  if (size == 0) return MpInfoReadResult::Failed;
  if (size > kMpispImageMax) {
    ShowErrorBoxWithOwner(owner, "MpIsp not found");
    return MpInfoReadResult::Reported;
  }
  std::vector<uint8_t> image;
  try {
    image.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    ShowErrorBoxWithOwner(owner, "Buffer allocate fail for retrieve MpInfo");
    return MpInfoReadResult::Reported;
  }
  // A short read counts as a failure too, so a partly filled image is never sent.
  if (ReadFileToBuffer(path, image.data(), uint32_t(image.size())) != int32_t(size)) {
    ShowErrorBoxWithOwner(owner, "MpIsp not found");
    return MpInfoReadResult::Reported;
  }

  // From here to the second reset there must be no early return, or the drive would be left
  // without its normal restart.
  device->ResetCpu(1);
  // Only a drive that took the whole MPISP firmware is asked for the page.
  const bool read = DownloadMpispChunks(device, image.data(), uint32_t(image.size())) &&
                    ReadMpInfoPage(device, table.data(), buffer8192);
  device->ResetCpu(0);
  plat::NotePause(kRestartSettleMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(kRestartSettleMs));
  return read ? MpInfoReadResult::Read : MpInfoReadResult::Failed;
}
