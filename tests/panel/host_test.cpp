// The host contract, on the real hosts: the Qt window's (its event loop,
// without a window) and pelmar-cli's (its one poll). Several clients at once,
// each told only of its own handles, its own wake-up and what it hears, on
// real pipes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "panel/host.h"
#include "support/temp_file.h"
#include "system/posix/file_descriptor.h"
#include "tools/cli_host.h"
#include "ui/qt/event_host.h"

namespace pelmar::panel {
namespace {

using namespace std::chrono_literals;
using Clock = Host::Clock;

// A pipe whose read end a client watches.
class Pipe {
 public:
  Pipe() {
    std::array<int, 2> ends{};
    // Never blocking: a client told of a handle that has nothing must not
    // hang the test.
    if (::pipe2(ends.data(), O_NONBLOCK) == 0) {
      read_ = system::FileDescriptor(ends[0]);
      write_ = system::FileDescriptor(ends[1]);
    }
  }
  std::intptr_t handle() const { return read_.get(); }
  void Send() const { ASSERT_EQ(::write(write_.get(), "x", 1), 1); }

 private:
  system::FileDescriptor read_;
  system::FileDescriptor write_;
};

// A client that records what it was told; input is read away, a byte at a
// time, so that a handle is ready once for each byte sent.
class Recorder final : public HostClient {
 public:
  void OnInput(std::intptr_t handle) override {
    char byte = 0;
    if (::read(static_cast<int>(handle), &byte, 1) != 1) ++toldOfNothing;
    inputs.push_back(handle);
  }
  void OnWake() override { ++wakes; }
  void OnDevicesChanged() override { ++deviceChanges; }

  std::vector<std::intptr_t> inputs;
  int toldOfNothing = 0;
  int wakes = 0;
  int deviceChanges = 0;
};

struct QtRig {
  qt::EventHost host{{}};
  testing::TempFile devices{"", "ttyUSB0"};
  QtRig() { host.SetDeviceFolders({QString::fromStdString(devices.dir())}); }
  void PumpOnce() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }
  // A device node appears in the watched folder.
  void ChangeDevices() { std::ofstream(devices.dir() + "/ttyUSB1").put('\n'); }
};

struct CliRig {
  tools::CliHost host;
  void PumpOnce() { host.WaitOnce(); }
  // pelmar-cli looks while someone hears: nothing needs to change.
  void ChangeDevices() {}
};

template <typename Rig>
class HostContract : public ::testing::Test {
 protected:
  HostContract() {
    // The pump's end when what a test waits for never comes: the guard's
    // own wake-up, through the same host.
    rig.host.WakeAt(guard, Clock::now() + 10s);
  }
  ~HostContract() override {
    rig.host.Forget(guard);
    rig.host.Forget(a);
    rig.host.Forget(b);
  }
  // Runs the host's loop until `done`; false when the guard woke first.
  template <typename Done>
  bool PumpUntil(Done&& done) {
    while (!done()) {
      if (guard.wakes != 0) return false;
      rig.PumpOnce();
    }
    return true;
  }
  void WatchOne(Recorder& client, const Pipe& pipe) {
    const std::intptr_t handle = pipe.handle();
    Watched watched;
    watched.handles = std::span(&handle, 1);
    rig.host.Watch(client, watched);
  }

  Rig rig;
  Recorder guard;
  Recorder a;
  Recorder b;
};

using Rigs = ::testing::Types<QtRig, CliRig>;
class RigNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, QtRig> ? "QtEventLoop" : "PelmarCliWait";
  }
};
TYPED_TEST_SUITE(HostContract, Rigs, RigNames);

TYPED_TEST(HostContract, EachClientIsToldOnlyOfInputOnItsOwnHandle) {
  const Pipe first;
  const Pipe second;
  this->WatchOne(this->a, first);
  this->WatchOne(this->b, second);
  second.Send();
  ASSERT_TRUE(this->PumpUntil([&] { return !this->b.inputs.empty(); }))
      << "the second client's handle was not watched";
  EXPECT_EQ(this->b.inputs, std::vector<std::intptr_t>{second.handle()});
  EXPECT_TRUE(this->a.inputs.empty()) << "told of another client's handle";
  first.Send();
  ASSERT_TRUE(this->PumpUntil([&] { return !this->a.inputs.empty(); }))
      << "the first client's watch was lost to the second's";
  EXPECT_EQ(this->a.inputs, std::vector<std::intptr_t>{first.handle()});
  EXPECT_EQ(this->b.inputs.size(), 1u);
}

TYPED_TEST(HostContract, AHandleTwoWatchReachesBothUntilOneForgetsItself) {
  const Pipe shared;
  const Pipe own;
  this->WatchOne(this->a, shared);
  // B watches the same handle and one of its own.
  const std::array<std::intptr_t, 2> handles{own.handle(), shared.handle()};
  Watched watched;
  watched.handles = handles;
  this->rig.host.Watch(this->b, watched);
  // One byte each, so that the one who reads first leaves the other's.
  shared.Send();
  shared.Send();
  ASSERT_TRUE(this->PumpUntil([&] { return !this->a.inputs.empty() && !this->b.inputs.empty(); }));
  EXPECT_EQ(this->a.inputs, std::vector<std::intptr_t>{shared.handle()});
  EXPECT_EQ(this->b.inputs, std::vector<std::intptr_t>{shared.handle()});
  this->rig.host.Forget(this->a);
  shared.Send();
  own.Send();
  ASSERT_TRUE(this->PumpUntil([&] { return this->b.inputs.size() == 3; }));
  EXPECT_EQ(this->a.inputs.size(), 1u) << "a forgotten client was told";
}

TYPED_TEST(HostContract, EachClientIsWokenOnlyAtItsOwnTime) {
  this->rig.host.WakeAt(this->a, Clock::now());
  this->rig.host.WakeAt(this->b, Clock::now() + 1h);
  ASSERT_TRUE(this->PumpUntil([&] { return this->a.wakes != 0; }))
      << "the first client's wake-up was lost to the second's";
  EXPECT_EQ(this->a.wakes, 1);
  EXPECT_EQ(this->b.wakes, 0) << "woken at another client's time";
  // The one wake-up is spent; the next is asked for anew, the other's kept.
  this->rig.host.WakeAt(this->b, Clock::now());
  ASSERT_TRUE(this->PumpUntil([&] { return this->b.wakes != 0; }));
  EXPECT_EQ(this->a.wakes, 1) << "woken again without asking";
  EXPECT_EQ(this->b.wakes, 1);
}

TYPED_TEST(HostContract, OnlyAClientThatHearsTheDevicesIsToldTheyChanged) {
  this->rig.host.HearDeviceChanges(this->a, true);
  this->rig.host.HearDeviceChanges(this->b, false);
  this->rig.ChangeDevices();
  ASSERT_TRUE(this->PumpUntil([&] { return this->a.deviceChanges != 0; }));
  EXPECT_EQ(this->b.deviceChanges, 0);
}

}  // namespace
}  // namespace pelmar::panel

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
