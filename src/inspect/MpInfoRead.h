#pragma once
// The MP-info block read back from a drive. A drive running its run-time firmware answers
// the vendor read; one running the reliability-test (RDT) firmware gets the MPISP firmware
// loaded and the block is read straight from its flash page, then is restarted into its own
// firmware again.
#include <cstdint>
#include <string>

class QN4812;
class TForm;

inline constexpr uint32_t kMpispChunkBytes = 16384;
inline constexpr uint32_t kMpispChunkSectors = kMpispChunkBytes / 512;
inline constexpr uint32_t kMpispImageMax = 262144;
inline constexpr char kMpispImageFile[] = "Firmware\\MPISP4817.bin";
// The wait after the normal restart, for the drive's own firmware to come up.
inline constexpr uint32_t kRestartSettleMs = 2000;

// Loads the image in pieces of 16384 bytes: sector 0, 32, 64, ...; the last piece has bit
// 31 of its sector set. False at the first piece the drive refuses (or without an image).
bool DownloadMpispChunks(QN4812* device, const uint8_t* image, uint32_t length);

enum class MpInfoReadResult {
  Read,      // the buffer holds the block
  Failed,    // nothing read; the buffer is as it was
  Reported,  // nothing read, and the operator was already told why (an error box)
};

// The RDT path. Reads the parameter table (it must carry "QN4817PARA"), loads
// "Firmware\MPISP4817.bin" (at most 262144 bytes) after a restart into the ROM, reads
// page 0 of the MP-info block into `buffer8192`, restarts the drive normally and waits for
// it. Once the ROM restart was sent the normal restart always follows.
MpInfoReadResult ReadMpInfoUnderRdt(QN4812* device, uint8_t* buffer8192, TForm* owner);
