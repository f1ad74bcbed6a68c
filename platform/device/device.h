// Texts that describe the running application and device, sent at sign-in and given to crash reports.
#pragma once

#include <string>

namespace platform::device {

struct DeviceTexts {
  std::string application_version;       // the version the package declares
  std::string device_model;              // "Dell Inc. XPS 13 9310", "Pixel 7"
  std::string operating_system;          // "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"
  std::string operating_system_family;   // "Linux", "Windows", "MacOSX", "Other"
  std::string platform = "LinuxPlayer";  // the running platform's name ("Android" on a phone)
};

class Device {
 public:
  virtual ~Device() = default;
  virtual const DeviceTexts& texts() const = 0;
};

// Reads the machine it runs on: os-release, uname and the firmware's product names. `root` lets a
// test point it at a folder that looks like /.
class DesktopDevice final : public Device {
 public:
  explicit DesktopDevice(const std::string& root = "/");
  const DeviceTexts& texts() const override { return texts_; }

 private:
  DeviceTexts texts_;
};

// Fixed texts for headless runs and bots.
class HeadlessDevice final : public Device {
 public:
  HeadlessDevice();
  explicit HeadlessDevice(DeviceTexts texts) : texts_(std::move(texts)) {}
  const DeviceTexts& texts() const override { return texts_; }
  DeviceTexts& mutable_texts() { return texts_; }

 private:
  DeviceTexts texts_;
};

}  // namespace platform::device
