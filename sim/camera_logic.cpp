/*
 * Works out what a camera writes back for each message. Take sends broadcasts to
 * BroadcastAnswerInStyle and the rest to AnswerInStyle, which drops messages for other addresses,
 * remembers commands, has AnswerTo build the normal answer and then reshapes or replaces it for
 * the style. Inquiries read what earlier commands and SetInquiryValue left in memory_, so the
 * order of calls decides the answers.
 */
#include "sim/camera_logic.h"

#include <algorithm>

#include "protocol/broadcast.h"
#include "protocol/camera_version.h"
#include "protocol/reply_parser.h"
#include "protocol/visca_message.h"

namespace pelmar::sim {
namespace {

using protocol::kTerminator;

constexpr std::size_t kMaxMemory = 256;  // remembered commands

}  // namespace

std::uint8_t CameraLogic::replyHeader() const {
  return static_cast<std::uint8_t>(protocol::ExpectedReplyHeader(address_));
}

// The leading 0x01 fills the place of a command's first body byte, which AnswerTo skips when it
// matches, so a seeded value is found like a remembered command.
void CameraLogic::SetInquiryValue(const Bytes& inquiryTail, const Bytes& payload) {
  Bytes body{0x01};
  body.insert(body.end(), inquiryTail.begin(), inquiryTail.end());
  body.insert(body.end(), payload.begin(), payload.end());
  memory_.push_back(std::move(body));
}

void CameraLogic::RefuseInquiry(const Bytes& inquiryTail) {
  refused_.push_back(inquiryTail);
}

Bytes CameraLogic::AnswerTo(const Bytes& message) const {
  const std::uint8_t header = replyHeader();
  const bool inquiry = message.size() >= 3 && message[1] == protocol::kInquiryCategory;
  if (!inquiry) {
    return {header, protocol::kAcknowledgeSocket1, kTerminator,
            header, protocol::kCompletionSocket1,  kTerminator};
  }
  // An inquiry answers with the value bytes of the latest command that
  // carried the same bytes behind its first command byte.
  const Bytes tail(message.begin() + 2, message.end() - 1);
  // Looked up before the version and the memory, so a refusal wins even when a value for the same
  // tail is remembered.
  if (std::find(refused_.begin(), refused_.end(), tail) != refused_.end()) {
    return {header, protocol::kErrorReplyKind, protocol::kSyntaxError, kTerminator};
  }
  // The version is the camera's own, never a value a command set.
  if (protocol::IsVersionInquiry(message)) {
    Bytes reply{header, protocol::kInquiryCompletion};
    reply.insert(reply.end(), version_.begin(), version_.end());
    reply.push_back(kTerminator);
    return reply;
  }
  // Stays a single zero byte when no remembered command matches, so an unknown inquiry still gets
  // a completion.
  Bytes payload{0x00};
  for (auto it = memory_.rbegin(); it != memory_.rend(); ++it) {
    // Searched from the latest back. After the command 81 01 04 47 01 02 03 04 FF the body is 01
    // 04 47 01 02 03 04; the inquiry 81 09 04 47 FF has the tail 04 47, which matches from index 1
    // and leaves 01 02 03 04 as the value.
    if (it->size() >= 1 + tail.size() && std::equal(tail.begin(), tail.end(), it->begin() + 1)) {
      payload.assign(it->begin() + 1 + static_cast<std::ptrdiff_t>(tail.size()), it->end());
      break;
    }
  }
  Bytes reply{header, protocol::kInquiryCompletion};
  reply.insert(reply.end(), payload.begin(), payload.end());
  reply.push_back(kTerminator);
  return reply;
}

std::vector<AnswerWrite> BroadcastAnswerInStyle(const Bytes& answer,
                                                std::chrono::milliseconds after,
                                                const Behaviour& behaviour) {
  switch (behaviour.style) {
    case ReplyStyle::Silent:
      return {};
    case ReplyStyle::Scripted:
      if (behaviour.script.empty()) return {};
      return {{{}, behaviour.script.ToBytes(), true}};
    default:
      return {{after, answer}};
  }
}

std::vector<AnswerWrite> CameraLogic::Take(const Bytes& message, const Behaviour& behaviour) {
  if (const auto broadcast = protocol::BroadcastOf(message)) {
    Bytes answer = message;  // the IF_Clear comes back as it went
    if (*broadcast == protocol::Broadcast::AddressSet) {
      // The new address is taken whatever the style, even when a silent camera sends nothing back.
      address_ = message[2];
      answer[2] = static_cast<std::uint8_t>(message[2] + 1);
    }
    return BroadcastAnswerInStyle(answer, {}, behaviour);
  }
  // Only the first write is pushed back below: later ones count from the write before, so the gap
  // inside a split answer stays as it was.
  std::vector<AnswerWrite> writes = AnswerInStyle(message, behaviour);
  // The camera's time over the message comes before anything it sends.
  if (!writes.empty()) writes.front().after += behaviour.processingDelay;
  return writes;
}

std::vector<AnswerWrite> CameraLogic::AnswerInStyle(const Bytes& message,
                                                    const Behaviour& behaviour) {
  const bool forUs = !message.empty() && message[0] == (0x80 | address_);
  if (!forUs) return {};
  const bool command = message.size() >= 3 && message[1] != protocol::kInquiryCategory;
  // Remembered before the style is looked at, so a command taken in silent or error style still
  // sets the value a later inquiry reads.
  if (command) {
    // Bounded, so that a long soak does not grow the camera.
    if (memory_.size() >= kMaxMemory) memory_.erase(memory_.begin());
    // Drops the address byte and the terminator; the size check above keeps this range valid.
    memory_.emplace_back(message.begin() + 1, message.end() - 1);
  }
  Bytes answer = AnswerTo(message);
  const std::uint8_t header = replyHeader();
  switch (behaviour.style) {
    case ReplyStyle::Normal:
      // Six bytes are an acknowledge and a completion of three each, which the cut after byte 3
      // relies on.
      if (command && behaviour.completeAfter.count() > 0 && answer.size() == 6) {
        // The acknowledge at once, the completion once the work is done.
        return {{{}, Bytes(answer.begin(), answer.begin() + 3)},
                {behaviour.completeAfter, Bytes(answer.begin() + 3, answer.end())}};
      }
      return {{{}, answer}};
    case ReplyStyle::Silent:
    case ReplyStyle::Unaddressed:
      return {};
    case ReplyStyle::Late:
      return {{behaviour.delay, answer}};
    case ReplyStyle::ErrorReply:
      return {{{}, {header, protocol::kErrorReplyKind, behaviour.errorCode, kTerminator}}};
    case ReplyStyle::ForeignHeader:
      for (std::size_t i = 0; i < answer.size(); ++i) {
        // A header is the first byte or one right after a terminator. The foreign one is 0xA0, or
        // 0xB0 for the camera whose own is 0xA0.
        if (i == 0 || answer[i - 1] == kTerminator) answer[i] = header == 0xA0 ? 0xB0 : 0xA0;
      }
      return {{{}, answer}};
    case ReplyStyle::AckOnly:
      return {{{}, {header, protocol::kAcknowledgeSocket1, kTerminator}}};
    case ReplyStyle::Flood:
    case ReplyStyle::Oversized: {
      Bytes flood;
      // Grows by six bytes a turn and stops at exactly 300, so the last reply is whole.
      while (flood.size() < 300) {
        flood.insert(flood.end(), {header, protocol::kAcknowledgeSocket1, kTerminator, header,
                                   protocol::kCompletionSocket1, kTerminator});
      }
      return {{{}, flood, behaviour.style == ReplyStyle::Oversized}};
    }
    case ReplyStyle::Split: {
      // A split point of 0 or past the last byte falls back to half, so neither write is empty:
      // six bytes split at 3.
      const std::size_t at = behaviour.splitAt != 0 && behaviour.splitAt < answer.size()
                                 ? behaviour.splitAt
                                 : answer.size() / 2;
      const auto half = static_cast<std::ptrdiff_t>(at);
      return {{{}, Bytes(answer.begin(), answer.begin() + half)},
              {behaviour.delay, Bytes(answer.begin() + half, answer.end())}};
    }
    case ReplyStyle::Twice:
      return {{{}, answer}, {{}, answer}};
    case ReplyStyle::Scripted:
      if (behaviour.script.empty()) return {};
      return {{{}, behaviour.script.ToBytes(), true}};
  }
  return {};
}

}  // namespace pelmar::sim
