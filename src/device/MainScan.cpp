// The main list's scan with the program-wide inbox-driver setting.
#include "config/SystemIni.h"
#include "device/AspiLib.h"

void ScanMainList(AspiLib& list, const std::function<void()>& whileWaiting) {
  ScanMainList(list, SystemIni.UseInboxDriver != 0, whileWaiting);
}
