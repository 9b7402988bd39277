// The "ports" listing on Windows: the probe says which COM ports are there,
// the system's device information what each one is.
#include "transport/serial/win32/port_description.h"

#include <windows.h>
// SetupAPI after windows.h, which it builds on.
#include <setupapi.h>

#include "system/win32/wide_text.h"

namespace pelmar::transport {
namespace {

// The Ports (COM & LPT) device class and the COM port device interface, as
// the DDK's devguid.h and ntddser.h number them.
constexpr GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x2B, 0xE1, 0x05, 0x18}};

// A text up to its first NUL: a REG_MULTI_SZ's first string, or a REG_SZ
// without the terminators the system may or may not have stored.
std::wstring FirstString(std::wstring text) {
  const std::size_t end = text.find(L'\0');
  if (end != std::wstring::npos) text.resize(end);
  return text;
}

std::wstring DeviceProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
  DWORD type = 0;
  DWORD size = 0;
  SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, nullptr, 0, &size);
  if (size == 0 || (type != REG_SZ && type != REG_MULTI_SZ)) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!SetupDiGetDeviceRegistryPropertyW(
          devices, &device, property, &type, reinterpret_cast<BYTE*>(text.data()),
          static_cast<DWORD>(text.size() * sizeof(wchar_t)), nullptr)) {
    return {};
  }
  return FirstString(std::move(text));
}

// The port's name the driver registered ("COM3"; "LPT1" for a printer port).
std::wstring PortNameOf(HDEVINFO devices, SP_DEVINFO_DATA& device) {
  const HKEY key =
      SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  if (key == INVALID_HANDLE_VALUE) return {};
  std::wstring name(64, L'\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  const LSTATUS status = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                          reinterpret_cast<BYTE*>(name.data()), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return {};
  name.resize(size / sizeof(wchar_t));
  return FirstString(std::move(name));
}

bool SameComName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

void AddDevices(const GUID& kind, DWORD flags, std::vector<ComDeviceRecord>& records) {
  const HDEVINFO devices = SetupDiGetClassDevsW(&kind, nullptr, nullptr, DIGCF_PRESENT | flags);
  if (devices == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
    ComDeviceRecord record;
    record.portName = PortNameOf(devices, device);
    if (record.portName.size() < 4 || !SameComName(record.portName.substr(0, 3), L"COM")) {
      continue;
    }
    bool known = false;
    for (const ComDeviceRecord& other : records) {
      known = known || SameComName(other.portName, record.portName);
    }
    if (known) continue;
    record.friendlyName = DeviceProperty(devices, device, SPDRP_FRIENDLYNAME);
    record.maker = DeviceProperty(devices, device, SPDRP_MFG);
    record.hardwareId = DeviceProperty(devices, device, SPDRP_HARDWAREID);
    records.push_back(std::move(record));
  }
  SetupDiDestroyDeviceInfoList(devices);
}

// The maker first, as Linux names a USB adapter, unless the name already
// starts with it ("Prolific USB-to-Serial Comm Port" made by "Prolific").
std::string DescriptionOf(const ComDeviceRecord& record) {
  const std::string name = system::Utf8FromWide(record.friendlyName);
  const std::string maker = system::Utf8FromWide(record.maker);
  if (maker.empty() || name.starts_with(maker)) return name;
  if (name.empty()) return maker;
  return maker + " " + name;
}

}  // namespace

std::vector<ComDeviceRecord> SystemComDevices() {
  std::vector<ComDeviceRecord> records;
  AddDevices(kPortsClass, 0, records);
  // Some adapters' drivers register only the interface.
  AddDevices(kComPortInterface, DIGCF_DEVICEINTERFACE, records);
  return records;
}

std::vector<PortDescription> DescribePresentPorts(CommConfigQuery query, ComDeviceLister devices) {
  const std::vector<ComDeviceRecord> records = devices();
  std::vector<PortDescription> ports;
  for (int n : ListPresentPorts(query)) {
    PortDescription port;
    port.number = n;
    port.device = "COM" + std::to_string(n);
    const std::wstring name = system::WideFromUtf8(port.device);
    for (const ComDeviceRecord& record : records) {
      if (!SameComName(record.portName, name)) continue;
      port.description = DescriptionOf(record);
      port.adapterId = system::Utf8FromWide(record.hardwareId);
      break;
    }
    ports.push_back(std::move(port));
  }
  return ports;
}

std::vector<PortDescription> DescribePresentPorts() {
  return DescribePresentPorts(SystemCommConfigQuery, SystemComDevices);
}

// Windows opens its ports by number only: a path names no port here.
std::optional<PortDescription> DescribeDevicePath(const std::string&) {
  return std::nullopt;
}

}  // namespace pelmar::transport
