#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "link/exchange_log.h"
#include "link/visca_link.h"
#include "model/command_table.h"
#include "support/link_harness.h"
#include "support/recorded_message.h"
#include "support/sample_slots.h"
#include "transport/camera_port.h"

namespace pelmar::testing {

inline const Bytes kPowerOn{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
inline const Bytes kAckAndCompletion{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF};

// A link with the power-on button in slot 20, and raw exchanges on the port
// last attached to it, for the end-to-end tests of a COM port and of the
// network forms. `Base` is the GoogleTest fixture kind the test needs.
template <class Base>
class CameraLinkTest : public Base, public LinkHarness {
 protected:
  // Attaches `made` as "Open" would, before it is opened.
  template <class Port>
  Port& Attach(std::unique_ptr<Port> made) {
    if (table.buttonCount == 0) table.addButton(PowerOnButton());
    settings.cameraAddress = 1;
    settings.replySupport = 1;
    Port& port = link.Attach(std::move(made));
    attached = &port;
    return port;
  }

  // Writes the power-on command after a purge, as the link does, and reads
  // what has come `wait` later.
  Bytes Exchange(std::chrono::milliseconds wait = std::chrono::milliseconds(100)) {
    attached->PurgeInput();
    attached->Write(kPowerOn.data(), kPowerOn.size());
    std::this_thread::sleep_for(wait);
    return ReadNow();
  }
  Bytes ReadNow() {
    std::uint8_t buffer[128];
    return Bytes(buffer, buffer + attached->Read(buffer, sizeof buffer));
  }

  // On a camera that answers 250 ms after each message: the exchange sees
  // nothing, and the next one's purge drops the late answer, so the link
  // says no reply came.
  void ExpectTheLateReplyPurgedByTheNextExchange() {
    EXPECT_TRUE(Exchange().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    attached->PurgeInput();
    EXPECT_TRUE(ReadNow().empty());
    link.SendCommand(20);
    EXPECT_EQ(messages.messages,
              std::vector<RecordedMessage>{ErrorBox("No VISCA response message")});
  }

  pelmar::transport::CameraPort* attached = nullptr;
};

}  // namespace pelmar::testing
