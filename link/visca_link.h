#pragma once

#include <chrono>
#include <cstdint>

#include "link/exchange_log.h"
#include "link/reply_parser.h"
#include "link/serial_port.h"
#include "link/visca_message.h"
#include "model/command_table.h"
#include "model/message_sink.h"

namespace pelmar::link {

// What every exchange reads at the moment it runs; the panel owns it.
struct LinkSettings {
  std::int32_t cameraAddress = 0;
  std::int32_t replySupport = 0;
};

// The camera link: the serial port and one fixed buffer each way. An exchange
// writes, waits a fixed time and reads whatever has arrived by then.
class ViscaLink {
 public:
  static constexpr std::chrono::milliseconds kReplyWait{100};

  ViscaLink(const model::CommandTable& table, const LinkSettings& settings,
            model::MessageSink& messages)
      : table_(table), settings_(settings), messages_(messages) {}

  CSerialPort& port() { return port_; }
  // Every message written and every reply read, for the traffic view.
  ExchangeLog& log() { return log_; }
  const ExchangeLog& log() const { return log_; }

  // Sends slot 0..29 at its current position (slider slots) or its fixed
  // value (buttons); with reply support, reads and checks the reply.
  void SendCommand(int slotIndex);
  // Asks the camera for slider slot 0..19's value; 0 when there was none.
  std::uint16_t InquireValue(int slotIndex);

  // Only for harnesses that drive thousands of exchanges (fuzzing): the
  // protocol's wait is fixed at kReplyWait for everything else.
  void SetReplyWaitForTesting(std::chrono::milliseconds wait) { replyWait_ = wait; }

 private:
  void WriteAndWait(std::size_t length, int slotIndex, MessageKind kind, std::uint16_t value);
  // Reads what has arrived; the walk's result comes in the call to Record.
  std::size_t ReadReply();
  void RecordReply(std::size_t received, MessageKind kind, int slotIndex, const ReplyWalk* walk);

  const model::CommandTable& table_;
  const LinkSettings& settings_;
  model::MessageSink& messages_;
  CSerialPort port_;
  MessageBuffer transmit_{};
  MessageBuffer receive_{};
  std::chrono::milliseconds replyWait_ = kReplyWait;
  ExchangeLog log_;
  ExchangeRecord::Clock::time_point writtenAt_{};
  ExchangeRecord::Clock::time_point readAt_{};
};

}  // namespace pelmar::link
