/*
 * Builds the device texts once, in the constructors, so that texts() just returns a stored struct.
 * DesktopDevice combines os-release, uname and firmware files under the given root; a source that
 * cannot be read leaves an empty string, and later steps choose a fallback for it. HeadlessDevice
 * fills in constants.
 */
#include "platform/device/device.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include "mafia/build_settings.h"

namespace platform::device {
namespace {

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// PRETTY_NAME="Debian GNU/Linux 12 (bookworm)" -> Debian GNU/Linux 12 (bookworm)
std::string OsReleaseName(const std::string& root) {
  // The second file is tried when the first is missing or has no PRETTY_NAME line.
  for (const char* file : {"etc/os-release", "usr/lib/os-release"}) {
    std::ifstream in(root + file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      // 12 is the length of "PRETTY_NAME=".
      std::string value = line.substr(12);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
        value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  return {};
}

}  // namespace

DesktopDevice::DesktopDevice(const std::string& root_in) {
  // File paths are appended directly, so "/tmp/x" becomes "/tmp/x/"; an empty root stays empty and
  // makes them relative.
  std::string root = root_in.empty() || root_in.back() == '/' ? root_in : root_in + "/";
  texts_.application_version = mafia::build::kAppVersion;
  texts_.operating_system_family = "Linux";

  utsname u{};
  std::string kernel, machine;
  if (uname(&u) == 0) {
    kernel = std::string(u.sysname) + " " + u.release;
    machine = u.machine;
  }
  std::string os = OsReleaseName(root);
  texts_.operating_system = os.empty() ? kernel : (kernel.empty() ? os : os + ", " + kernel);

  std::string vendor = FirstLine(root + "sys/devices/virtual/dmi/id/sys_vendor");
  std::string product = FirstLine(root + "sys/devices/virtual/dmi/id/product_name");
  // Vendor "Foo" with product "Foo 10" gives "Foo 10", not "Foo Foo 10". Without a product the
  // uname machine is used, as in "Desktop x86_64".
  if (!product.empty())
    texts_.device_model = vendor.empty() || product.rfind(vendor, 0) == 0 ? product : vendor + " " + product;
  else
    texts_.device_model = machine.empty() ? "Desktop" : "Desktop " + machine;
}

HeadlessDevice::HeadlessDevice() {
  texts_.application_version = mafia::build::kAppVersion;
  texts_.device_model = "Headless";
  texts_.operating_system = "Linux";
  texts_.operating_system_family = "Linux";
}

}  // namespace platform::device
