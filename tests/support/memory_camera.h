#pragma once

// The virtual camera's logic (sim/camera_logic.h, sim/camera_chain.h) behind
// the port interface, in memory: no pty, no socket, no thread and no system
// call, so that the suites built on it run on every system. Whether a write
// of an answer comes within an exchange is decided, not measured: each is due
// at the offset the logic gives it, and those due within the answer window
// (the link's reply wait) arrive in the exchange at their time, waited for
// as on a line; those due later come only once the exchange is over, at the
// next message, purge or WaitUntilAnswered, however slow the machine is.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/broadcast.h"
#include "protocol/reply_parser.h"
#include "protocol/visca_message.h"
#include "sim/camera_chain.h"
#include "sim/camera_logic.h"
#include "support/test_camera.h"
#include "transport/camera_port.h"
#include "transport/serial_exception.h"

namespace pelmar::testing {

class InMemoryCamera final : public TestCamera {
 public:
  explicit InMemoryCamera(int address = 1, const sim::Behaviour& behaviour = {})
      : line_(std::make_shared<Line>(address, behaviour)) {}

  void SetBehaviour(const sim::Behaviour& behaviour) override { line_->behaviour = behaviour; }
  void MakeChain(int cameras) override {
    line_->chain.emplace(cameras);
    for (int address = 1; address <= cameras; ++address) {
      line_->chain->camera(address).SetVersion(line_->version);
    }
  }
  void SetInquiryValue(const Bytes& inquiryTail, const Bytes& payload) override {
    line_->OwnLogic().SetInquiryValue(inquiryTail, payload);
  }
  void RefuseInquiry(const Bytes& inquiryTail) override {
    line_->OwnLogic().RefuseInquiry(inquiryTail);
  }
  void SetVersion(const sim::VersionBytes& version) override {
    line_->version = version;
    line_->logic.SetVersion(version);
    if (line_->chain) {
      for (int address = 1; address <= line_->chain->cameras(); ++address) {
        line_->chain->camera(address).SetVersion(version);
      }
    }
  }
  void SendNetworkChange() override { line_->Arrive(line_->NetworkChangeMessage()); }
  void SendRaw(const Bytes& bytes) override { line_->Arrive(bytes); }
  void Disconnect() override { line_->gone = true; }

  std::vector<Bytes> Received() const override { return line_->received; }
  void ClearReceived() override {
    line_->received.clear();
    line_->pending.clear();
  }
  // Whatever was written to it has been taken in already.
  bool WaitForReceived(std::size_t count, std::chrono::milliseconds /*timeout*/) const override {
    return line_->received.size() >= count;
  }
  // Nothing is in flight but what is held for later: it comes now.
  bool WaitUntilAnswered(std::size_t count, std::chrono::milliseconds /*timeout*/) override {
    line_->DeliverHeld();
    return line_->received.size() >= count;
  }

  void OpenIn(link::ViscaLink& link, int speed = 9600) override {
    link.Attach(std::make_unique<Port>(line_, speed));
  }
  // A path no system has, so that the panel's own opener could never reach
  // a device by it; each camera its own, for a test with more than one.
  std::string PortText() const override { return portText_; }
  bool OpenAt(const transport::PortChoice& choice, transport::PortHolder& holder,
              std::int32_t baudRate = 9600) override {
    if (choice.kind != transport::PortChoice::Kind::Path || choice.text != portText_) return false;
    holder.Hold(std::make_unique<Port>(line_, baudRate));
    return true;
  }

  // How long after a message its answer may come and still be in the
  // exchange; the link's reply wait unless a test sets a longer one.
  void SetAnswerWindow(std::chrono::milliseconds window) { line_->window = window; }

  // Whether its ports offer their line to a share server, as a serial port
  // does: by a handle that is no system's, which no wait can watch. A test
  // that drives the server looks at the line itself instead (its port's
  // WaitForInput), as Windows looks at a COM port, and marks it ready.
  void OfferLine() { line_->offered = true; }
  static constexpr std::intptr_t kLineHandle = std::numeric_limits<std::intptr_t>::max();

 private:
  // The camera's side, shared with the ports opened to it, which may
  // outlive the camera in a link.
  struct Line {
    Line(int address, const sim::Behaviour& b) : logic(address), behaviour(b) {}

    sim::CameraLogic& OwnLogic() {
      if (chain && ownAddress() <= chain->cameras()) return chain->camera(ownAddress());
      return logic;
    }
    int ownAddress() const { return madeAt; }
    Bytes NetworkChangeMessage() const {
      const int from = chain ? chain->NetworkChangeAddress() : logic.address();
      return {static_cast<std::uint8_t>(protocol::ExpectedReplyHeader(from)),
              protocol::kNetworkChangeKind, protocol::kTerminator};
    }

    void Arrive(const Bytes& bytes) { arrived.insert(arrived.end(), bytes.begin(), bytes.end()); }
    void DeliverHeld() {
      for (const Held& write : held) Arrive(write.bytes);
      held.clear();
    }
    // The writes due within the window whose time has come: a read at the
    // end of the fixed wait meets them all, one as the reply arrives only
    // those sent by then.
    void DeliverDue() {
      const auto now = std::chrono::steady_clock::now();
      while (!held.empty() && held.front().due < window && writtenAt + held.front().due <= now) {
        Arrive(held.front().bytes);
        held.pop_front();
      }
    }

    // Takes in what the link wrote at `speed`, message by message, as the
    // camera's thread does with what the line brings.
    void Take(const std::uint8_t* bytes, std::size_t count, std::int32_t speed) {
      // What was still coming of the last answer has come by now.
      DeliverHeld();
      writtenAt = std::chrono::steady_clock::now();
      for (std::size_t i = 0; i < count; ++i) {
        pending.push_back(bytes[i]);
        if (bytes[i] != protocol::kTerminator) continue;
        Handle(pending, speed);
        pending.clear();
        if (gone) return;
      }
    }
    void Handle(const Bytes& message, std::int32_t speed) {
      received.push_back(message);
      if (behaviour.hangUpAfter != 0 && received.size() >= behaviour.hangUpAfter) {
        behaviour.hangUpAfter = 0;
        gone = true;
        return;
      }
      // At another speed than its own a camera sees framing errors, not
      // messages: what came is recorded, so that a test sees what was tried
      // at each speed, but nothing is answered.
      if (behaviour.lineSpeed != 0 && static_cast<std::uint32_t>(speed) != behaviour.lineSpeed) {
        return;
      }
      std::vector<sim::AnswerWrite> answer =
          chain ? chain->Take(message, behaviour, std::chrono::nanoseconds{})
                : logic.Take(message, behaviour);
      const bool changeFirst = behaviour.networkChange && !networkChangeSent;
      const bool changeHere =
          behaviour.networkChangeBefore != 0 && received.size() == behaviour.networkChangeBefore;
      if ((changeFirst || changeHere) && !answer.empty()) {
        networkChangeSent = networkChangeSent || changeFirst;
        answer.insert(answer.begin(), sim::AnswerWrite{{}, NetworkChangeMessage(), true});
      }
      std::chrono::milliseconds due{0};
      for (sim::AnswerWrite& write : answer) {
        due += write.after;
        if (due.count() == 0 && held.empty()) {
          Arrive(write.bytes);
        } else {
          held.push_back({due, std::move(write.bytes)});
        }
      }
    }

    struct Held {
      std::chrono::milliseconds due;  // after the message was written
      Bytes bytes;
    };

    sim::CameraLogic logic;
    int madeAt = logic.address();
    std::optional<sim::CameraChain> chain;
    sim::Behaviour behaviour;
    sim::VersionBytes version = sim::kDefaultVersion;
    std::vector<Bytes> received;
    Bytes pending;
    Bytes arrived;
    std::deque<Held> held;
    std::chrono::milliseconds window = link::ViscaLink::kReplyWait;
    std::chrono::steady_clock::time_point writtenAt{};
    bool networkChangeSent = false;
    bool gone = false;
    bool offered = false;
  };

  class Port final : public transport::CameraPort {
   public:
    Port(std::shared_ptr<Line> line, std::int32_t speed) : line_(std::move(line)), speed_(speed) {}

    bool IsOpen() const override { return open_; }
    void Close() noexcept override { open_ = false; }
    std::optional<std::intptr_t> ShareableLine() const override {
      if (!open_ || !line_->offered) return std::nullopt;
      return kLineHandle;
    }
    void PurgeInput() override {
      CheckUsable();
      line_->DeliverHeld();
      line_->arrived.clear();
    }
    std::size_t Write(const std::uint8_t* bytes, std::size_t count) override {
      CheckUsable();
      line_->Take(bytes, count, speed_);
      return count;
    }
    std::size_t Read(std::uint8_t* buffer, std::size_t maximum) override {
      CheckUsable();
      line_->DeliverDue();
      const std::size_t n = std::min(line_->arrived.size(), maximum);
      std::copy_n(line_->arrived.begin(), n, buffer);
      line_->arrived.erase(line_->arrived.begin(),
                           line_->arrived.begin() + static_cast<std::ptrdiff_t>(n));
      return n;
    }
    // A write due within the window comes at its time; with none, the wait
    // runs to its deadline as on a silent line.
    bool WaitForInput(std::chrono::steady_clock::time_point deadline) override {
      if (!open_) transport::ThrowPortNotOpen();
      // A device that has gone has a failure for the next read to raise.
      if (line_->gone || !line_->arrived.empty()) return true;
      if (!line_->held.empty() && line_->held.front().due < line_->window) {
        const auto due = line_->writtenAt + line_->held.front().due;
        if (due > deadline) return CameraPort::WaitForInput(deadline);
        // Some systems' sleeps (Windows' timer tick) end a little early.
        while (std::chrono::steady_clock::now() < due) std::this_thread::sleep_until(due);
        line_->Arrive(line_->held.front().bytes);
        line_->held.pop_front();
        return true;
      }
      return CameraPort::WaitForInput(deadline);
    }

   private:
    void CheckUsable() const {
      if (!open_) transport::ThrowPortNotOpen();
      if (line_->gone) throw transport::CSerialException(EIO);
    }

    std::shared_ptr<Line> line_;
    std::int32_t speed_;  // the line's, as the port was opened at it
    bool open_ = true;
  };

  std::shared_ptr<Line> line_;
  std::string portText_ = "/in-memory/camera" + std::to_string(NextCameraNumber());

  static int NextCameraNumber() {
    static int made = 0;
    return ++made;
  }
};

}  // namespace pelmar::testing
