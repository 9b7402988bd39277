#include "share/share_line.h"

#include <algorithm>

#include "protocol/broadcast.h"
#include "protocol/camera_version.h"
#include "protocol/reply_parser.h"

namespace pelmar::share {
namespace {

using link::Direction;
using link::ExchangeRecord;
using link::MessageKind;
using link::RecordOutcome;

std::size_t WholeMessageEnd(std::span<const std::uint8_t> bytes) {
  const auto terminator = std::find(bytes.begin(), bytes.end(), protocol::kTerminator);
  return terminator == bytes.end() ? 0 : static_cast<std::size_t>(terminator - bytes.begin()) + 1;
}

// Where the last whole message ends: 0 when none is whole.
std::size_t WholeMessagesEnd(std::span<const std::uint8_t> bytes) {
  const auto last = std::find(bytes.rbegin(), bytes.rend(), protocol::kTerminator);
  return static_cast<std::size_t>(bytes.rend() - last);
}

// A camera flooding the line is read a few buffers' worth before a write,
// and no more: the turn then follows what it sends, as any.
constexpr int kReadsBeforeWrite = 4;

// The first byte of the replies to `turn`: the camera's reply header (90 for
// address 1), or 88 for a broadcast's, which comes back as it went.
std::uint8_t ReplyStartOf(const Turn& turn) {
  if (turn.message[0] == protocol::kBroadcastHeader) return protocol::kBroadcastHeader;
  return static_cast<std::uint8_t>(0x80 | ((turn.message[0] & 0x07) << 4));
}

// A version inquiry's reply is no inquiry's value: the record says which it
// asked, so that its words are the version's.
MessageKind KindOf(const Turn& turn) {
  if (protocol::IsVersionInquiry(turn.bytes())) return MessageKind::SharedVersionInquiry;
  return turn.inquiry() ? MessageKind::SharedInquiry : MessageKind::SharedCommand;
}

}  // namespace

std::optional<ShareLine::Clock::time_point> ShareLine::deadline() const {
  if (!turn_) return std::nullopt;
  return deadline_;
}

ExchangeRecord* ShareLine::Record(Direction direction, std::span<const std::uint8_t> bytes,
                                  std::string_view controller, MessageKind kind) {
  const Clock::time_point now = Clock::now();
  ExchangeRecord* record = link_.log().Append(now);
  if (!record) return nullptr;
  record->direction = direction;
  record->kind = kind;
  record->slot = -1;
  record->slotName[0] = '\0';
  // The camera asked; a reply that answers no turn says its own (below).
  record->cameraAddress = static_cast<std::uint8_t>(turn_ ? turn_->message[0] & 0x07 : 0);
  if (direction == Direction::Received) record->sinceWrite = now - writtenAt_;
  record->wait = replyWait_;
  link::CopyCut(controller, record->sender);
  record->SetBytes(bytes);
  return record;
}

void ShareLine::Begin(const Turn& turn) {
  // What has arrived unread came before this message (the line may not have
  // been looked at while nothing was owed): it is read and sorted now, so
  // that none of it is taken for this message's answer.
  for (int read = 0; read < kReadsBeforeWrite; ++read) {
    if (received_ == receive_.size()) {
      RouteLater({receive_.data(), received_});
      received_ = 0;
      earlier_ = 0;
    }
    const std::size_t room = receive_.size() - received_;
    const std::size_t n = link_.port().Read(receive_.data() + received_, room);
    received_ += n;
    TakeLater();
    if (n < room) break;
  }
  earlier_ = received_;
  link_.log().NextExchange();
  turn_ = turn;
  arrival_.reset();
  if (turn.inquiry()) {
    arrival_.emplace(protocol::ReplyMode::Inquiry, turn.message[0] & 0x07);
  } else {
    arrival_.emplace(protocol::ReplyArrival::UntilAcknowledge(turn.message[0] & 0x07));
  }
  const std::span<const std::uint8_t> message = turn.bytes();
  std::copy(message.begin(), message.end(), transmit_.begin());
  writtenAt_ = Clock::now();
  ExchangeRecord* record =
      Record(Direction::Sent, message, delivery_.ControllerName(turn.controller), KindOf(turn));
  try {
    link_.port().Write(transmit_.data(), message.size());
  } catch (const transport::CSerialException& e) {
    if (record) {
      if (e.bytesTaken < message.size()) record->outcome = RecordOutcome::WriteFailed;
      record->portError = e.errorCode;
      record->portErrorSource = e.source;
    }
    turn_.reset();
    throw;
  }
  // The wait starts once the message has left the line, as the panel's does.
  deadline_ = Clock::now() + replyWait_;
  ForgetUnansweredOfTurn();
  FollowTurn();
}

void ShareLine::OnReadable() {
  if (received_ == receive_.size()) {
    // Bytes that are no messages filled the buffer: recorded and let go,
    // so that the line is read again.
    RouteLater({receive_.data(), received_});
    received_ = 0;
    earlier_ = 0;
  }
  std::size_t n = 0;
  try {
    n = link_.port().Read(receive_.data() + received_, receive_.size() - received_);
  } catch (const transport::CSerialException& e) {
    // Recorded as the panel's own read is, so that the traffic view shows
    // what ended the controllers' turns; whoever drives the server decides
    // what the failure means.
    if (ExchangeRecord* record =
            Record(Direction::Received, {receive_.data(), received_},
                   turn_ ? delivery_.ControllerName(turn_->controller) : std::string_view(),
                   turn_ ? KindOf(*turn_) : MessageKind::SharedCommand)) {
      record->outcome = RecordOutcome::ReadFailed;
      record->portError = e.errorCode;
      record->portErrorSource = e.source;
    }
    throw;
  }
  received_ += n;
  if (turn_) {
    FollowTurn();
  } else {
    TakeLater();
  }
}

void ShareLine::OnTime(Clock::time_point now) {
  if (!turn_ || now < deadline_) return;
  if (ExchangeRecord* record =
          Record(Direction::Received, {receive_.data(), received_},
                 delivery_.ControllerName(turn_->controller), KindOf(*turn_))) {
    record->outcome = RecordOutcome::NoResponse;
    record->end = protocol::ReplyEnd::Wait;
  }
  // The whole messages that came are no answer, and go with the turn. A
  // message still arriving may be its answer, later than its wait: it stays,
  // and whatever it turns out to be, it answers no turn still to come.
  Remove(0, WholeMessagesEnd({receive_.data(), received_}));
  earlier_ = received_;
  unanswered_ = Unanswered{ReplyStartOf(*turn_), turn_->controller, KindOf(*turn_)};
  turn_.reset();
  arrival_.reset();
}

bool ShareLine::HandOn(std::span<const std::uint8_t> message) {
  if (!routes_.Owner(message)) return false;
  RouteLater(message);
  return true;
}

void ShareLine::Abandon() {
  received_ = 0;
  earlier_ = 0;
  turn_.reset();
  arrival_.reset();
  unanswered_.reset();
}

void ShareLine::Purged() {
  received_ = 0;
  earlier_ = 0;
}

void ShareLine::Forget(ControllerId controller) {
  if (serves(controller)) turn_->controller = kNoController;
  if (unanswered_ && unanswered_->controller == controller) {
    unanswered_->controller = kNoController;
  }
}

bool ShareLine::AnswersUnanswered(std::span<const std::uint8_t> message) const {
  return unanswered_ && !message.empty() && message[0] == unanswered_->replyStart &&
         !protocol::IsNetworkChange(message) && !routes_.Owner(message);
}

void ShareLine::ForgetUnansweredOfTurn() {
  if (turn_ && earlier_ == 0 && unanswered_ && unanswered_->replyStart == ReplyStartOf(*turn_)) {
    unanswered_.reset();
  }
}

void ShareLine::FollowTurn() {
  while (turn_) {
    const std::span<const std::uint8_t> bytes(receive_.data(), received_);
    const std::size_t first = WholeMessageEnd(bytes);
    // A message begun before the turn's write answers an earlier one.
    if (earlier_ != 0) {
      if (first == 0) {
        if (received_ == receive_.size()) {
          RouteLater(bytes);
          received_ = 0;
          earlier_ = 0;
        }
        return;
      }
      RouteLater(bytes.first(first));
      Remove(0, first);
      ForgetUnansweredOfTurn();
      continue;
    }
    // A completion or error for a socket in use is the command's that runs
    // there, even where it could stand in an acknowledge's place; and the
    // answer of a turn that ended unanswered, from another camera than this
    // turn asks, is that turn's.
    if (first != 0 &&
        (routes_.Owner(bytes.first(first)) || AnswersUnanswered(bytes.first(first)))) {
      RouteLater(bytes.first(first));
      Remove(0, first);
      continue;
    }
    const protocol::ArrivalStep step = arrival_->Follow(bytes);
    if (step.passedOver != protocol::PassedOver::None) {
      RouteLater(bytes.subspan(step.offset, step.length));
      Remove(step.offset, step.length);
      continue;
    }
    if (step.end != protocol::ReplyEnd::None) {
      // A reply the walk cannot go past (a broadcast's, another camera's)
      // is handed on once it ends at an FF, not cut where a read ended.
      if (step.end == protocol::ReplyEnd::Undefined && !bytes.empty() &&
          bytes.back() != protocol::kTerminator && received_ < receive_.size()) {
        return;
      }
      // Its answer is all that came, however many reads it took.
      Finish(step.end,
             step.end == protocol::ReplyEnd::Undefined ? received_ : arrival_->answerEnd());
      return;
    }
    if (received_ == receive_.size()) {
      // A full buffer without an answer: what the camera sends is no reply
      // this rule can end, and the controller gets what came.
      Finish(protocol::ReplyEnd::Undefined, received_);
    }
    return;
  }
}

void ShareLine::Finish(protocol::ReplyEnd end, std::size_t answerEnd) {
  const Turn turn = *turn_;
  const std::span<const std::uint8_t> answer(receive_.data(), answerEnd);
  const int address = turn.message[0] & 0x07;
  const protocol::ReplyMode mode =
      turn.inquiry() ? protocol::ReplyMode::Inquiry : protocol::ReplyMode::Command;
  if (end == protocol::ReplyEnd::Acknowledge) {
    routes_.Acknowledged(answer[answer.size() - 3], answer[answer.size() - 2] & 0x0F,
                         {turn.controller, turn.sequence});
  }
  const MessageKind kind = KindOf(turn);
  if (ExchangeRecord* record =
          Record(Direction::Received, answer, delivery_.ControllerName(turn.controller), kind)) {
    if (kind == MessageKind::SharedVersionInquiry) {
      // Judged as Find Camera judges what came back to its own.
      const protocol::VersionReply reply = protocol::ReadVersionReply(answer, address);
      record->outcome = link::ToRecordOutcome(reply.status, answer.size());
      record->value = reply.version.model;
    } else {
      const protocol::ReplyWalk walk = protocol::WalkReply(answer, mode, address);
      record->outcome = link::ToRecordOutcome(walk.outcome);
      record->value = walk.value;
    }
    record->end = end;
  }
  delivery_.Deliver({turn.controller, turn.sequence}, answer);
  turn_.reset();
  arrival_.reset();
  Remove(0, answerEnd);
  TakeLater();
}

void ShareLine::TakeLater() {
  for (;;) {
    const std::size_t end = WholeMessageEnd({receive_.data(), received_});
    if (end == 0) return;
    RouteLater({receive_.data(), end});
    Remove(0, end);
  }
}

void ShareLine::RouteLater(std::span<const std::uint8_t> message) {
  const bool tooLate = AnswersUnanswered(message);
  const std::optional<RouteOwner> owner = routes_.Complete(message);
  const bool networkChange = protocol::IsNetworkChange(message);
  const std::string_view name = owner     ? delivery_.ControllerName(owner->controller)
                                : tooLate ? delivery_.ControllerName(unanswered_->controller)
                                          : std::string_view();
  // Recorded before it is handed on, while the bytes are where they were.
  if (ExchangeRecord* record = Record(Direction::Received, message, name,
                                      tooLate ? unanswered_->kind : MessageKind::SharedCommand)) {
    record->cameraAddress =
        static_cast<std::uint8_t>(message.empty() ? 0 : ((message[0] >> 4) - 8) & 0x07);
    record->outcome = networkChange ? RecordOutcome::NetworkChange
                      : owner       ? RecordOutcome::Late
                      : tooLate     ? RecordOutcome::Late
                                    : RecordOutcome::Unrecognised;
    // Late after its turn's wait, rather than after its acknowledge: the
    // trace says whose it was, and that it reached no one.
    if (tooLate) record->end = protocol::ReplyEnd::Wait;
  }
  if (owner) delivery_.Deliver(*owner, message);
  if (tooLate) {
    // One answer to the one message: what follows is no longer its.
    unanswered_.reset();
    delivery_.CountTooLate();
  }
}

void ShareLine::Remove(std::size_t offset, std::size_t length) {
  if (offset < earlier_) earlier_ = offset + length >= earlier_ ? offset : earlier_ - length;
  const auto from = receive_.begin() + static_cast<std::ptrdiff_t>(offset);
  std::copy(from + static_cast<std::ptrdiff_t>(length),
            receive_.begin() + static_cast<std::ptrdiff_t>(received_), from);
  received_ -= length;
}

}  // namespace pelmar::share
