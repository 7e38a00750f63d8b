#pragma once
// Types of the device tree, shared by the storage functions and their backend.
#include <cstdint>

namespace plat {

// A node of the device tree; kNoNode (0) is none. Nodes stay valid while the backend lives.
using DevNode = uint32_t;
inline constexpr DevNode kNoNode = 0;

// The device sets the scan lists.
enum class DeviceClass : uint32_t {
  DiskInterface = 1,      // present disk interfaces {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}
  UsbHostController = 2,  // USB host controllers, in their order "HCD0", "HCD1", ...
  PciDevice = 3,          // present devices of the "PCI" enumerator, all classes
};

// Text properties of a node.
enum class DeviceText : uint32_t {
  Description = 1,   // device description ("Standard NVM Express Controller")
  HardwareId = 2,    // first hardware id ("PCI\VEN_1E4B&DEV_1202...", "USB\VID_2109&PID_0817")
  InstanceId = 3,    // device instance id ("USBSTOR\DISK&VEN_ZYR&...\1234ABCD&0")
  LocationInfo = 4,  // location text ("PCI bus 3, device 0, function 0", "Port_#0003.Hub_#0001")
  InterfacePath = 5,  // disk interfaces: the path that opens the disk
  DriverKey = 6,      // driver key name (host controllers and hubs)
  DeviceName = 7,     // host controllers "\\.\HCD0"; hubs their hub name
  FriendlyName = 8,   // disk interfaces: "<vendor> <product>" ("NVMe QN4817LV NVMe S")
};

// Number properties of a node.
enum class DeviceValue : uint32_t {
  Address = 1,         // bus address (for a USB device: its port on the parent hub)
  IsHub = 2,           // 1 for a USB hub (root hubs too)
  UsbPortCount = 3,    // hubs: number of downstream ports
  UsbPort = 4,         // USB devices and hubs: port on the parent hub, 1-based
  UsbVendorId = 5,     // device descriptor idVendor
  UsbProductId = 6,    // device descriptor idProduct
  UsbManufacturerIndex = 7,  // string descriptor indexes of the device descriptor
  UsbProductIndex = 8,
  UsbSerialIndex = 9,
};

}  // namespace plat
