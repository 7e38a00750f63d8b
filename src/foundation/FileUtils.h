#pragma once
// Program folder, output folders, whole-file reading and writing and folder cleaning. Paths are the station's Windows-style paths (mapped
// with plat::ResolvePath); each call opens, uses and closes its file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/Clock.h"

// Program folder with its trailing separator; the buffer form clears the buffer first.
void ExeFolder(char* buffer, size_t size);
std::string ExeFolder();

// "Log File", "File For Linux Tool", "RDT File", "RDT File\DBG\", "TestResult",
// "Log File\CopyCompareFail", "Log File\Trace" under the program folder.
void CreateOutputFolders();
// Creates every missing folder along the path; true when it then exists as a folder.
bool CreateFolderPath(const std::string& path);
// True when Config\<fileName> in the program folder can be read.
bool ConfigFileExists(const std::string& fileName);

// Size in bytes; 0 when the file cannot be opened (same as an empty file).
uint64_t FileSizeOf(const std::string& path);
uint64_t FileSizeOfString(const std::string& path);

// Whole file into the buffer when it exists and fits: its size; else -1, buffer unchanged.
int32_t ReadFileToBuffer(const std::string& path, void* buffer, uint32_t capacity);

// These three replace the file through a temporary file and a rename: when the write
// fails the old file stays as it was.
bool WriteBufferToFile(const std::string& path, const void* data, uint32_t length);
// Bytes written (the length); 0 when the file cannot be written.
uint32_t WriteFileChunked(const std::string& path, const void* data, uint32_t length);
// 1 on success, 0 when the file cannot be written.
int WriteBinaryFile(const std::string& path, const void* data, uint32_t length);
// WriteBinaryFile for a file made again from its sources whenever needed (exports, tables):
// the caller does not wait for the disk.
int WriteRegeneratedFile(const std::string& path, const void* data, uint32_t length);

// Appends in text mode as the station's files are kept: every "\n" is stored as "\r\n"
// (so a text that already holds "\r\n" gets "\r\r\n", as before). Creates the file.
// 1 on success, 0 when it cannot be opened.
int AppendTextFile(const std::string& path, const std::string& text);

// Deletes every file in the folder and its subfolders; the folders stay. False when
// something could not be deleted.
bool DeleteFolderFiles(const std::string& folder);

// "LightSwitch\LS\<first *.csv>" -> the path of the ".bin" of the same name when it
// exists, else "".
std::string FindLightSwitchPair();

// True when the stored local date (year, month and day) is not today's.
bool IsNewDay(const plat::LocalTime& stored);
