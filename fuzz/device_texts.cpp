// What the device layer reads off drives and the system's device tree where it has a
// parser of its own: PCI location texts, USB mass-storage instance ids, the bridge's
// status block, and the tests on the 1024-byte drive information block.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "device/AspiLib.h"
#include "device/NvmeEncoders.h"
#include "foundation/ByteUtils.h"

FABKIT_FUZZ_HARNESS(device_texts) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  (void)AspiLib::ParsePciLocation(text.c_str());
  char serial[31];
  std::memset(serial, 0x55, sizeof serial);
  AspiLib::UsbStorSerial(text, serial);
  if (serial[30] != 0x55 || ::strnlen(serial, 30) == 30) std::abort();

  // Blocks read off a drive have their fixed sizes; short input is padded with zeros.
  std::vector<uint8_t> block(kBridgeBlockSize, 0);
  std::memcpy(block.data(), data, size < block.size() ? size : block.size());
  NvmeCompletion completion{};
  (void)ParseBridgeStatus(block.data(), completion);

  std::vector<uint8_t> info(kDriveInfoSize, 0);
  std::memcpy(info.data(), data, size < info.size() ? size : info.size());
  (void)IsRdtFirmware(info.data());
  (void)HasDriveInfoBit3(info.data());
  (void)HasDriveInfoBit0(info.data());

  std::vector<uint8_t> rle(size * 2 + 2);
  const int32_t n = RunLengthEncode(data, static_cast<int32_t>(size), rle.data(), static_cast<int32_t>(rle.size()));
  if (n > static_cast<int32_t>(rle.size())) std::abort();
  return 0;
}
