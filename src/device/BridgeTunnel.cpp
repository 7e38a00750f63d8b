// The maker's USB bridge: the NVMe tunnel and the GPIO requests (slot power line, location,
// serial number), both over the bridge's SCSI WRITE BUFFER and READ BUFFER.
#include "device/BridgeTunnel.h"

#include <cstring>

#include "device/NvmeEncoders.h"
#include "device/RequestBuffer.h"
#include "device/StorageDevice.h"

// Runs one NVMe command in three steps told apart by buffer number: the command block goes to
// buffer 0, the data passes through buffer 1, and the status block comes from buffer 2. A failed
// step ends the command at once, and rec->completion is filled only from the last one. The
// metadata length is ignored.
bool BridgeTunnel::Send(NvmePassThroughRecord* rec, uint32_t dataLength, uint32_t, bool admin,
                        bool tolerateLockFailure) {
  StorageDevice& base = device_;
  const NvmeCommand& cmd = rec->command;
  const NvmeDirection dir = DirectionOfOpcode(cmd.Opcode());
  const bool moves = dataLength && (dir == NvmeDirection::ToDevice || dir == NvmeDirection::FromDevice);
  // An opcode whose direction is neither to nor from the device counts as having no data even when
  // dataLength is not zero. The buffer is then two sectors, the size of the dummy read below.
  const uint32_t sectors = moves ? BridgeSectors(dataLength) : 2;
  RequestBuffer dataBuf;
  if (!dataBuf.Allocate(size_t(sectors) * kSectorBytes)) return Fail(plat::kErrorNotEnoughMemory);

  DeviceOpenScope open(base, DeviceOpenScope::kPath, tolerateLockFailure);
  if (!open.Ok()) return false;

  BridgeCommandBlock block;
  BuildBridgeCommandBlock(cmd, base.GetDeviceTimeout(), admin, block);
  if (!base.WriteBuffer(kBridgeBufferMode, 0, kBridgeBlockSize / kSectorBytes, &block)) return false;

  uint8_t* data = DataOf(rec);
  if (moves && dir == NvmeDirection::ToDevice) {
    // A partial last sector goes padded with zeros.
    std::memcpy(dataBuf.Data(), data, dataLength);
    if (!base.WriteBuffer(kBridgeBufferMode, 1, sectors, dataBuf.Data())) return false;
  } else if (moves) {
    if (!base.ReadBuffer(kBridgeBufferMode, 1, sectors, dataBuf.Data())) return false;
    // Only dataLength bytes go back, so the rounding up to whole sectors cannot overrun the
    // caller's buffer.
    std::memcpy(data, dataBuf.Data(), dataLength);
  } else {
    // A command without data still reads buffer 1 before the status; what comes back is dropped.
    if (!base.ReadBuffer(kBridgeBufferMode, 1, 2, dataBuf.Data())) return false;
  }

  uint8_t status[kBridgeBlockSize];
  if (!base.ReadBuffer(kBridgeBufferMode, 2, kBridgeBlockSize / kSectorBytes, status)) return false;
  if (!ParseBridgeStatus(status, rec->completion)) return Fail(plat::kErrorIoDevice);
  return true;
}

// ---- GPIO requests of StorageDevice (also asked of a drive before its tunnel is chosen) ----

bool StorageDevice::BridgeGpioWrite(uint8_t item, uint16_t value) {
  // The item block must go to buffer 0 before the value block goes to buffer 1. No reply is read,
  // so true means just that both writes succeeded.
  DeviceOpenScope open(*this, DeviceOpenScope::kPath);
  if (!open.Ok()) return false;
  uint8_t block[kBridgeBlockSize];
  BuildGpioItemBlock(item, timeout_, block);
  if (!WriteBuffer(kBridgeBufferMode, 0, 2, block)) return false;
  BuildGpioValueBlock(value, block);
  return WriteBuffer(kBridgeBufferMode, 1, 2, block);
}

bool StorageDevice::BridgeGpioRead(uint8_t item, uint8_t* out1024) {
  if (!out1024) return false;
  const bool opened = !IsOpen();
  if (opened) {
    bool ok = false;
    // A closed device gets up to five tries in a row, and the first success ends them. Only a
    // device opened here is closed again below.
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) ok = Open(true);
    if (!ok) return false;
  }
  uint8_t block[kBridgeBlockSize];
  BuildGpioItemBlock(item, timeout_, block);
  // The chain stops at its first failure. As the reply is checked after it has been read, out1024
  // may hold foreign bytes when the result is false.
  bool ok = WriteBuffer(kBridgeBufferMode, 0, 2, block) && ReadBuffer(kBridgeBufferMode, 1, 2, out1024) &&
            IsGpioReply(out1024);
  if (opened) Close();
  return ok;
}

bool StorageDevice::BridgeGpioReadByte(uint8_t item, uint8_t* value) {
  uint8_t reply[kBridgeBlockSize];
  if (!BridgeGpioRead(item, reply)) return false;
  // A null value turns the call into a plain test of whether the bridge answers.
  if (value) *value = reply[bridge_gpio::kValueOffset];
  return true;
}

bool StorageDevice::BridgeGpioReadLocation(uint8_t item, uint8_t* out512) {
  if (!out512) return false;
  DeviceOpenScope open(*this, DeviceOpenScope::kPath);
  if (!open.Ok()) return false;
  uint8_t block[kBridgeBlockSize];
  BuildGpioItemBlock(item, timeout_, block);
  if (!WriteBuffer(kBridgeBufferMode, 0, 2, block)) return false;
  // One sector is enough here, against the two that BridgeGpioRead fetches. location_ changes only
  // once the reply has passed its check.
  if (!ReadBuffer(kBridgeBufferMode, 1, 1, out512)) return false;
  if (!IsGpioReply(out512)) return false;
  std::memcpy(&location_, out512 + bridge_gpio::kValueOffset, 4);
  return true;
}

bool StorageDevice::ReadBridgeSerial(char* out30) {
  if (!out30 || !BehindBridge()) return false;
  uint8_t reply[kBridgeBlockSize];
  if (!BridgeGpioRead(bridge_gpio::kSerial, reply)) return false;
  // out30 stays untouched unless a valid reply came. The last copied byte gives way to the NUL,
  // which leaves at most kSerialLength - 1 characters.
  std::memcpy(out30, reply + bridge_gpio::kSerialOffset, bridge_gpio::kSerialLength);
  out30[bridge_gpio::kSerialLength - 1] = 0;  // keep it a text
  return true;
}
