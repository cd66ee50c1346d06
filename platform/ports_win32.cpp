// The serial ports on Windows: the registry's map of serial devices to COM
// ports (HARDWARE\DEVICEMAP\SERIALCOMM), and the COM names the system's
// device namespace holds besides.
#include "ports.h"
#include "text_win32.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <map>

namespace platform {
namespace {

using win32::narrow;

// COM3 before COM10: the ports by their numbers.
struct ByNumber {
  bool operator()(const std::wstring &a, const std::wstring &b) const {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }
};
using Ports = std::map<std::wstring, std::wstring, ByNumber>;

bool isComName(const std::wstring &name) {
  return name.size() > 3 && name.compare(0, 3, L"COM") == 0 &&
         std::all_of(name.begin() + 3, name.end(),
                     [](wchar_t c) { return std::iswdigit(c) != 0; });
}

// Device name (\Device\Serial0, \Device\VCP0 for a USB adapter) to COM
// name, as the drivers registered them.
void fromRegistry(Ports &ports) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  for (DWORD i = 0;; ++i) {
    wchar_t device[256];
    DWORD deviceLength = 256;
    wchar_t com[64] = {};
    DWORD comBytes = sizeof com - sizeof(wchar_t); // room for the end
    DWORD type = 0;
    if (RegEnumValueW(key, i, device, &deviceLength, nullptr, &type,
                      reinterpret_cast<BYTE *>(com),
                      &comBytes) != ERROR_SUCCESS)
      break;
    if (type == REG_SZ && isComName(com))
      ports[com] = device;
  }
  RegCloseKey(key);
}

// Every COM name in the device namespace, with its target.
void fromDosDevices(Ports &ports) {
  std::wstring names(1 << 16, L'\0');
  while (QueryDosDeviceW(nullptr, names.data(),
                         static_cast<DWORD>(names.size())) == 0) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || names.size() >= 1 << 24)
      return;
    names.resize(names.size() * 2);
  }
  for (const wchar_t *name = names.c_str(); *name != L'\0';
       name += wcslen(name) + 1) {
    if (!isComName(name) || ports.count(name) != 0)
      continue;
    wchar_t target[512] = {};
    ports[name] = QueryDosDeviceW(name, target, 511) != 0 ? target : L"";
  }
}

} // namespace

std::vector<PortEntry> serialPorts() {
  Ports ports;
  fromRegistry(ports);
  fromDosDevices(ports);
  std::vector<PortEntry> out;
  for (const auto &[com, device] : ports)
    out.push_back({narrow(com), narrow(device)});
  return out;
}

} // namespace platform
