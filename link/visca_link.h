#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "link/exchange_log.h"
#include "link/exchange_result.h"
#include "link/line_turns.h"
#include "model/command_table.h"
#include "model/message_sink.h"
#include "protocol/broadcast.h"
#include "protocol/camera_version.h"
#include "protocol/message.h"
#include "protocol/reply_parser.h"
#include "protocol/visca_message.h"
#include "transport/camera_port.h"
#include "transport/serial_exception.h"

namespace pelmar::link {

// What every exchange reads at the moment it runs; the panel owns it.
struct LinkSettings {
  std::int32_t cameraAddress = 0;
  std::int32_t replySupport = 0;
  // Read the reply as it arrives and end the exchange once the camera has
  // answered, never later than the fixed wait; off, every exchange waits the
  // fixed time and reads once.
  bool fastReplies = false;
};

// The camera link: a port (a closed one until the first is opened) and one
// fixed buffer each way; it never knows which transport the port is. Every
// message, of whatever kind, goes by Exchange: it is written, its answer is
// waited for and read as its answer form says (exchange.cpp), and both are
// recorded.
class ViscaLink : public transport::PortHolder, private transport::PortObserver {
 public:
  static constexpr std::chrono::milliseconds kReplyWait{100};
  // Reads of the receive buffer looked at before a purge, at most: a port
  // that never stops sending cannot hold the action, and what lies beyond
  // them is discarded unseen, as everything was before.
  static constexpr int kReadsBeforePurge = 4;

  ViscaLink(const model::CommandTable& table, const LinkSettings& settings,
            model::MessageSink& messages);
  ~ViscaLink();

  transport::CameraPort& port() { return *port_; }
  const transport::CameraPort& port() const { return *port_; }
  // Puts `port` in the place of the one held, which goes (closed); gives it
  // back so that the caller can open it there.
  template <typename Port>
  Port& Attach(std::unique_ptr<Port> port) {
    Port& attached = *port;
    Replace(std::move(port));
    return attached;
  }
  void Hold(std::unique_ptr<transport::CameraPort> port) override { Replace(std::move(port)); }
  // Every message written and every reply read, for the traffic view.
  ExchangeLog& log() { return log_; }
  const ExchangeLog& log() const { return log_; }

  // Purges the line (PurgeNoticingNetworkChanges), writes `message`, waits
  // for its answer as its answer form says (a fixed wait, or with fast
  // replies until the camera has answered; a broadcast until it has come
  // back round; a version reply until it is whole), reads and judges it, and
  // records both. A command's reply is read only with reply support; a
  // broadcast's and a version reply show nothing.
  ExchangeResult Exchange(const protocol::Message& message);

  // Sends slot 0..29 at its current position (slider slots) or its fixed
  // value (buttons); with reply support, reads and checks the reply.
  void SendCommand(int slotIndex);
  // Asks the camera for slider slot 0..19's value; 0 when there was none.
  std::uint16_t InquireValue(int slotIndex);

  // Sends a broadcast to every camera of the chain and reads until it has come
  // back round, something else has, or kBroadcastWait has passed since it left the line. Its answer
  // is the point of it, so it reads with reply support off too; it shows
  // nothing itself.
  BroadcastResult SendBroadcast(protocol::Broadcast which);
  // The same, waiting at most `wait`: a search that knows the line's speed
  // need not wait for the slowest line there is.
  BroadcastResult SendBroadcast(protocol::Broadcast which, std::chrono::milliseconds wait);

  // Asks the camera at `cameraAddress` (1 to 7, whatever the panel's address)
  // what it is, and reads until its reply is whole or the fixed wait is over.
  // Like a broadcast it reads with reply support off too and shows nothing.
  // A port still choosing among a name's addresses is asked at each in turn
  // until the camera answers at one. A search that knows a camera is there
  // may wait longer (`wait`) for one slower than the protocol.
  VersionResult InquireVersion(int cameraAddress,
                               std::optional<std::chrono::milliseconds> wait = std::nullopt);

  // Discards what has arrived and not been read, as every exchange does
  // before it writes (and the sweep before each row): stale input never
  // reaches an exchange. A Network Change among it is recorded first, as a
  // record of its own, and counted in networkChangesSeen().
  void PurgeNoticingNetworkChanges();
  // The Network Changes the link has seen since it was made: found before a
  // purge, passed over in a reply, walked to in a reply, or come back from a
  // broadcast. Whoever asks compares it with what it saw before.
  std::uint64_t networkChangesSeen() const { return networkChangesSeen_; }

  // Records, for the traffic view and the trace, that the port's device went
  // away (`error`: the failure that said so) and the port was closed, or
  // that it came back and the port `name` was opened again. Their words name
  // the port by its whole name, however long.
  void RecordPortGone(std::string_view name, const transport::CSerialException& error);
  void RecordPortBack(std::string_view name, std::int32_t baudRate);
  // Records what the operator did that sends nothing and shows no box (a
  // report saved, sharing started or stopped), so that the traffic view and
  // the trace say it.
  void RecordNote(std::string_view words);

  // Who else takes turns on the line (a share server), or nobody (none: the
  // exchanges are exactly as they were without one). Not owned.
  void SetLineTurns(LineTurns* turns) { turns_ = turns; }

  // Only for harnesses that drive thousands of exchanges (fuzzing): the
  // protocol's wait is fixed at kReplyWait for everything else.
  void SetReplyWaitForTesting(std::chrono::milliseconds wait) { replyWait_ = wait; }
  // The same for a broadcast's wait, kBroadcastWait for everything else.
  void SetBroadcastWaitForTesting(std::chrono::milliseconds wait) { broadcastWait_ = wait; }

 private:
  // Exchange without the purge: a row's inquiry is asked by the Connect
  // sweep, which purges before each row itself.
  ExchangeResult ExchangeWithoutPurge(const protocol::Message& message);
  // A Completion's or a Value's exchange: a fixed wait and one read, or fast
  // replies.
  std::optional<protocol::ReplyWalk> ExchangeReply(const protocol::Message& message);
  // A RoundTrip's exchange (broadcast_exchange.cpp).
  BroadcastResult ExchangeRoundTrip(const protocol::Message& message);
  // A Version's exchange, to the one peer the port sends it to
  // (version_exchange.cpp).
  VersionResult ExchangeVersion(const protocol::Message& message);
  void WriteAndWait(const protocol::Message& message);
  // Records the message, copies it into the transmit buffer and writes it
  // (until it has left the line). Its records name the camera it asks; a
  // broadcast's, which asks no one camera, the panel's.
  void WriteRecorded(const protocol::Message& message);
  // Reads what has arrived, walks it and records it; nothing when nothing
  // came, which has been said.
  std::optional<protocol::ReplyWalk> ReadReply(protocol::ReplyMode mode,
                                               std::int32_t cameraAddress);
  // Walks the `received` bytes as from `cameraAddress` (when checked: "No
  // VISCA response message" when there are none, a box for an error or a
  // foreign header) and records them; nothing when nothing came or nothing
  // was checked. `passedOver`: messages that answer nothing came and were
  // taken out of the bytes; with nothing else, the fixed wait would have
  // read them without a box, and there is none.
  std::optional<protocol::ReplyWalk> JudgeReply(std::size_t received,
                                                ExchangeRecord::Clock::time_point readAt,
                                                protocol::ReplyMode mode,
                                                std::int32_t cameraAddress, bool checked,
                                                protocol::ReplyEnd end, bool passedOver = false);
  // Reads what has arrived after the `received` bytes of the exchange and
  // gives the count kept: whole messages that another who takes turns on
  // the line owns are handed to it and left out.
  std::size_t ReadMore(std::size_t received);
  // Records a read that raised, with what the exchange had read before it.
  void RecordReadFailure(const transport::CSerialException& error, std::size_t received);
  // Runs a port call that reads (a read, a wait for input); one that raises
  // is recorded as a failed read after the `received` bytes of the exchange,
  // then goes on to the operator's action, which reports it.
  template <typename Call>
  auto Reading(std::size_t received, Call&& call) {
    try {
      return call();
    } catch (const transport::CSerialException& e) {
      RecordReadFailure(e, received);
      throw;
    }
  }
  // Fast replies (fast_reply.cpp): writes the message, then reads the reply
  // as it arrives until it is answered or the fixed wait is over. An
  // unchecked reply is read only to see the command completed, and judged by
  // nobody.
  std::optional<protocol::ReplyWalk> ExchangeFast(const protocol::Message& message,
                                                  protocol::ReplyMode mode, bool checked);
  // Reads into the receive buffer until the reply is answered or `deadline`;
  // messages that answer nothing are recorded and taken out as they come
  // (`passedOver` says whether any did). Gives the bytes kept.
  std::size_t ReceiveUntilAnswered(protocol::ReplyMode mode, std::int32_t cameraAddress,
                                   int valueWidth, ExchangeRecord::Clock::time_point deadline,
                                   protocol::ReplyEnd& end, bool& passedOver);
  // `beforeExchange`: a Network Change found in what a purge discards.
  void RecordPassedOver(protocol::PassedOver what, std::span<const std::uint8_t> message,
                        bool beforeExchange = false);
  // A record of the exchange under way, its common fields filled in.
  ExchangeRecord* AppendRecord(Direction direction, ExchangeRecord::Clock::time_point at);
  void NoteDropped(const protocol::DroppedInput& dropped) override;
  void NoteControl(const protocol::ControlNote& note) override;
  void Replace(std::unique_ptr<transport::CameraPort> port);
  // A Control record of `event`, `name` the address or port it concerns.
  ExchangeRecord* AppendControlRecord(protocol::ControlEvent event, std::string_view name,
                                      Direction direction = Direction::Received);

  const model::CommandTable& table_;
  const LinkSettings& settings_;
  model::MessageSink& messages_;
  std::unique_ptr<transport::CameraPort> port_;
  protocol::MessageBuffer transmit_{};
  protocol::MessageBuffer receive_{};
  std::chrono::milliseconds replyWait_ = kReplyWait;
  std::chrono::milliseconds broadcastWait_ = protocol::kBroadcastWait;
  ExchangeLog log_;
  // The exchange under way, for the records of its message, its reply and
  // what its read drops.
  ExchangeRecord::Clock::time_point writtenAt_{};
  MessageKind currentKind_ = MessageKind::Command;
  int currentSlot_ = 0;
  // The address the exchange under way asked, when not the panel's.
  std::optional<int> addressAsked_;
  std::uint64_t networkChangesSeen_ = 0;
  // While what a purge will discard is looked at: the port's drops in it
  // were never shown and are not now.
  bool lookingBeforePurge_ = false;
  LineTurns* turns_ = nullptr;
};

}  // namespace pelmar::link
