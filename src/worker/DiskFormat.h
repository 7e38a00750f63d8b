#pragma once
// Formatting a finished drive: one primary partition with a file system and a drive letter,
// made by the system's partitioning tool from a script per port. The letters come from the
// snapshot of the logical drives that Start takes; every letter handed out is marked in it,
// under the named mutex "ThreadFormat", which the workers' format step and the main window
// share, so two drives never receive the same letter. The mutex is held only for the letter
// (and, in the worker, the bridge power cycle), never across a synchronised call or the run
// of the tool.
#include <cstdint>
#include <string>

#include "worker/FlowServices.h"

class QN4817LV;
class InitZyrDiskThread;

inline constexpr int kFormatFat32 = 0;
inline constexpr int kFormatNtfs = 1;
inline constexpr int kFormatExfat = 2;
inline constexpr size_t kFormatLabelMax = 8;  // the characters of EDT_FormatLabel

// Bit n: drive letter 'A' + n is in use. Touch it only through the functions below.
extern uint32_t DriveLetterSnapshot;
void SetDriveLetterSnapshot(uint32_t mask);
uint32_t ReadDriveLetterSnapshot();

// The first letter of C: to Z: that the mask leaves free, in lower case; 0 when none.
char FirstFreeLetter(uint32_t mask);
// The same on the snapshot, marking the letter used; 0 when C: to Z: are all in use.
char ReserveDriveLetter();

// Holds "ThreadFormat" (waiting without limit) for its scope.
class FormatMutexHold {
 public:
  FormatMutexHold();
  ~FormatMutexHold();
  FormatMutexHold(const FormatMutexHold&) = delete;
  FormatMutexHold& operator=(const FormatMutexHold&) = delete;
};

// A label may go into the script: empty, or at most 8 letters, digits, '_' and '-', so that
// no text can add a line or a parameter to it.
bool FormatLabelUsable(const std::string& label);

// The six lines of the script, each ending in CR LF; empty when the file-system code is not
// 0..2. An empty label gives line 5 without its label part.
std::string DiskpartScript(int deviceNumber, int fileSystem, char letter, const std::string& label = "");
// "Port<port>_format.txt", in the program folder.
std::string DiskpartScriptName(uint32_t port);

enum class DiskpartResult { Done, ScriptNotWritten, ToolNotStarted, ToolFailed };
// Writes the script (binary) and runs the tool hidden, "/s" and the script's full name,
// waiting for its end without a time limit; Done only when the tool ended with 0.
DiskpartResult RunDiskpartScript(uint32_t port, const std::string& script, int* exitCode = nullptr);

// Before a script selects disk N: N is known, is not the system disk, and the drive there
// answers the serial number that the port's own device object reads now. *why says what
// failed.
bool DiskIsPortDrive(QN4817LV& device, int deviceNumber, bool useInboxDriver, std::string* why);

// The worker's format step (USB-bridge tester): 1 when the script was written and the tool
// ran, 0 when the code is not 0..2 or the script cannot be created. A format that is
// skipped or fails shows its red text and leaves it in the worker's FormatFailText, which
// the result text carries; the flow's result does not depend on it.
int FormatTargetDisk(InitZyrDiskThread& w, int deviceNumber, int fileSystem, uint32_t portIndex, char letter);

// Binds the two format hooks of the flows' services.
void AddFormatSteps(FlowServices& services);
