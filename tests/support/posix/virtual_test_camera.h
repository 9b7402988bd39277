/*
 * Wraps a heap-allocated virtual camera so that suites written against the abstract test camera
 * can run over a real pty or socket. Most calls go straight through to the wrapped camera, which
 * holds all the state. Opening goes the other way round: the link is handed to a port helper
 * together with the camera, at the speed asked for.
 */
#pragma once

#include <chrono>
#include <memory>

#include "sim/posix/virtual_camera.h"
#include "support/posix/camera_ports.h"
#include "support/test_camera.h"

namespace pelmar::testing {

// The virtual camera on a pty or a loopback socket, as a test camera.
class VirtualTestCamera final : public TestCamera {
 public:
  // A pty is what the camera's two-argument constructor gives; for a socket the transport goes
  // along as a third argument.
  VirtualTestCamera(sim::Transport transport, int address, const sim::Behaviour& behaviour)
      : camera_(transport == sim::Transport::Pty
                    ? std::make_unique<sim::VirtualCamera>(address, behaviour)
                    : std::make_unique<sim::VirtualCamera>(address, behaviour, transport)) {}

  void SetBehaviour(const sim::Behaviour& behaviour) override { camera_->SetBehaviour(behaviour); }
  void MakeChain(int cameras) override { camera_->MakeChain(cameras); }
  void SetInquiryValue(const Bytes& inquiryTail, const Bytes& payload) override {
    camera_->SetInquiryValue(inquiryTail, payload);
  }
  void RefuseInquiry(const Bytes& inquiryTail) override { camera_->RefuseInquiry(inquiryTail); }
  void SetVersion(const sim::VersionBytes& version) override { camera_->SetVersion(version); }
  void SendNetworkChange() override { camera_->SendNetworkChange(); }
  void SendRaw(const Bytes& bytes) override { camera_->SendRaw(bytes); }
  void Disconnect() override { camera_->Disconnect(); }
  std::vector<Bytes> Received() const override { return camera_->Received(); }
  void ClearReceived() override { camera_->ClearReceived(); }
  bool WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const override {
    return camera_->WaitForReceived(count, timeout);
  }
  bool WaitUntilAnswered(std::size_t count, std::chrono::milliseconds timeout) override {
    return camera_->WaitUntilAnswered(count, timeout);
  }
  void OpenIn(link::ViscaLink& link, int speed = 9600) override {
    OpenPortOf(link, *camera_, speed);
  }
  std::string PortText() const override { return camera_->portText(); }
  // Opens nothing and leaves the holder alone: false tells the caller that the system opens this
  // camera's port itself.
  bool OpenAt(const transport::PortChoice& /*choice*/, transport::PortHolder& /*holder*/,
              std::int32_t /*baudRate*/ = 9600) override {
    return false;
  }

  // For tests that need more than the shared interface; the reference is good only while this
  // object lives.
  sim::VirtualCamera& camera() { return *camera_; }

 private:
  std::unique_ptr<sim::VirtualCamera> camera_;
};

}  // namespace pelmar::testing
