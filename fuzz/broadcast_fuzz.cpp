// What comes back to a broadcast, two ways. First the walk alone, on every
// prefix of the input as bytes arriving one at a time: it never reads past
// what arrived, never changes its mind once it has decided, and the trace's
// words cover every byte. Then the chain's two actions on a panel whose port
// hands out a fuzzed answer in fuzzed pieces (or fails): one box per action,
// the right words in it, and every reply that shows an error box marked as a
// fault in the trace and the traffic view.
//
// The port is in memory rather than a pseudo-terminal: the pieces an
// exchange reads then follow the input alone, not the scheduler, so that a
// finding replays, and no thread is needed to answer.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/trace_line.h"
#include "link/traffic_decoder.h"
#include "link/traffic_lines.h"
#include "panel/action_boundary.h"
#include "panel/control_ids.h"
#include "panel/memory_view.h"
#include "panel/panel.h"
#include "panel/station.h"
#include "protocol/broadcast.h"

namespace {

using namespace pelmar;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::size_t WholeLength(protocol::Broadcast which) {
  return which == protocol::Broadcast::AddressSet ? protocol::kAddressSetLength : 5;
}

// The decoder's messages lie end to end over all the bytes, in order.
void CheckCoversEveryByte(const std::vector<link::DecodedMessage>& messages, std::size_t size) {
  std::size_t at = 0;
  for (const link::DecodedMessage& m : messages) {
    Check(m.offset == at && !m.words.empty());
    at += m.length;
  }
  Check(at == size);
}

void WalkEveryPrefix(std::span<const std::uint8_t> bytes, protocol::Broadcast which) {
  protocol::MessageBuffer sent{};
  const std::size_t sentLength = protocol::BuildBroadcast(which, sent);
  std::optional<protocol::BroadcastReply> decided;
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    // A copy of exactly the bytes arrived so far, so that AddressSanitizer
    // sees any read past them.
    const std::vector<std::uint8_t> arrived(bytes.begin(), bytes.begin() + n);
    const protocol::BroadcastReply reply = protocol::WalkBroadcastReply(arrived, which);
    Check(reply.offset <= n);
    Check(reply.offset == reply.networkChanges * protocol::kNetworkChangeLength);
    for (std::size_t i = 0; i < reply.offset; i += protocol::kNetworkChangeLength) {
      Check(protocol::IsNetworkChange(std::span(arrived).subspan(i)));
    }
    switch (reply.status) {
      case protocol::BroadcastReplyStatus::Answered:
      case protocol::BroadcastReplyStatus::NoneAddressed: {
        Check(reply.length == WholeLength(which) && reply.offset + reply.length <= n);
        Check(arrived[reply.offset] == protocol::kBroadcastHeader &&
              arrived[reply.offset + reply.length - 1] == protocol::kTerminator);
        const bool none = reply.status == protocol::BroadcastReplyStatus::NoneAddressed;
        if (which == protocol::Broadcast::AddressSet) {
          Check(none ? reply.cameras == 0
                     : reply.cameras >= 1 && reply.cameras <= protocol::kMaxChainCameras);
          Check(arrived[reply.offset + 2] == reply.cameras + 1);
        } else {
          Check(!none && reply.cameras == 0);
          Check(std::equal(arrived.begin() + static_cast<std::ptrdiff_t>(reply.offset),
                           arrived.begin() + static_cast<std::ptrdiff_t>(reply.offset + 5),
                           sent.begin()));
        }
        break;
      }
      case protocol::BroadcastReplyStatus::NotTheReply:
        Check(reply.offset < n && reply.length == 0 && reply.cameras == 0);
        break;
      case protocol::BroadcastReplyStatus::Incomplete:
        Check(reply.length == 0 && reply.cameras == 0);
        break;
    }
    // The exchange ends at the first decision: more bytes never change it.
    if (decided) {
      Check(reply.status == decided->status && reply.offset == decided->offset &&
            reply.length == decided->length && reply.cameras == decided->cameras &&
            reply.networkChanges == decided->networkChanges);
    } else if (reply.status != protocol::BroadcastReplyStatus::Incomplete) {
      decided = reply;
    }

    const std::vector<link::DecodedMessage> words = link::DecodeBroadcastReply(arrived, which);
    CheckCoversEveryByte(words, n);
    const bool whole = reply.status == protocol::BroadcastReplyStatus::Answered &&
                       reply.offset + reply.length == n;
    const bool networkChangesAlone =
        n != 0 && reply.status == protocol::BroadcastReplyStatus::Incomplete && reply.offset == n;
    Check(link::AnyFault(words) == !(whole || networkChangesAlone));
    // The camera's side of the same bytes.
    Check(!link::FormatCameraTraceLine({}, "cam", link::Direction::Received, arrived,
                                       {sent.data(), sentLength})
               .empty());
  }
}

// A port in memory: it gives back, after each message written, the answer
// queued for it, one piece per read; or fails as a device that is gone.
class FuzzedPort final : public transport::CameraPort {
 public:
  bool IsOpen() const override { return open; }
  void Close() noexcept override { open = false; }
  void PurgeInput() override { arrived_.clear(); }
  std::size_t Write(const std::uint8_t*, std::size_t count) override {
    // A read that failed in the link's look before its purge was only a
    // look, and the link lets it pass: what the action meets comes from here on.
    raised = false;
    if (failWrite) Fail();
    arrived_.assign(next_.begin(), next_.end());
    next_.clear();
    reads_ = 0;
    return count;
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t maximum) override {
    if (failReadAt && reads_ == *failReadAt) Fail();
    ++reads_;
    if (arrived_.empty()) return 0;
    std::vector<std::uint8_t>& piece = arrived_.front();
    const std::size_t n = std::min(piece.size(), maximum);
    std::copy_n(piece.begin(), n, buffer);
    piece.erase(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    if (piece.empty()) arrived_.pop_front();
    return n;
  }
  bool ReachesChain() const override { return reachesChain; }

  // The answer to the next message, in pieces (an empty one: a read that
  // finds nothing yet).
  void QueueAnswer(std::deque<std::vector<std::uint8_t>> pieces) { next_ = std::move(pieces); }

  bool open = true;
  bool reachesChain = true;
  bool failWrite = false;
  std::optional<int> failReadAt;
  bool raised = false;

 private:
  [[noreturn]] void Fail() {
    raised = true;
    throw transport::CSerialException(EIO);
  }

  std::deque<std::vector<std::uint8_t>> next_;
  std::deque<std::vector<std::uint8_t>> arrived_;
  int reads_ = 0;
};

struct Box {
  std::string text;
  std::optional<std::string> caption;
  model::MessageIcon icon;
};

class BoxView : public panel::MemoryView {
 public:
  void ShowMessage(std::string_view text, model::Caption caption,
                   model::MessageIcon icon) override {
    Check(!text.empty());
    boxes.push_back(
        {std::string(text), caption ? std::optional<std::string>(*caption) : std::nullopt, icon});
  }
  std::vector<Box> boxes;
};

std::string CamerasFound(int cameras) {
  return std::to_string(cameras) + " camera(s) found: addresses 1 to " + std::to_string(cameras);
}

// The box of a broadcast that went out, against the reply it got.
void CheckBoxAgainstReply(const Box& box, const link::ExchangeRecord& reply,
                          protocol::Broadcast which) {
  const bool addressSet = which == protocol::Broadcast::AddressSet;
  Check(reply.direction == link::Direction::Received &&
        reply.kind ==
            (addressSet ? link::MessageKind::AddressSet : link::MessageKind::InterfaceClear));
  const std::vector<link::DecodedMessage> words = link::DecodeRecord(reply);
  CheckCoversEveryByte(words, reply.length);
  const std::string line = link::FormatTraceLine(reply);
  const std::vector<link::TrafficLine> lines = link::TrafficLines(reply);
  Check(lines.size() == words.size());
  const bool traffic =
      std::any_of(lines.begin(), lines.end(), [](const link::TrafficLine& l) { return l.fault; });
  Check(traffic == link::AnyFault(words) && (line.find("\t!\t") != std::string::npos) == traffic);

  if (box.icon == model::MessageIcon::Information) {
    Check(reply.outcome == link::RecordOutcome::Passed);
    Check(box.text == (addressSet ? CamerasFound(reply.value)
                                  : "The chain answered: the cameras' interfaces are cleared"));
    if (addressSet) Check(reply.value >= 1 && reply.value <= protocol::kMaxChainCameras);
    return;
  }
  // Every reply that shows an error box is a fault where the trace shows it.
  Check(box.icon == model::MessageIcon::Error && box.caption == model::kErrorCaption);
  Check(reply.outcome != link::RecordOutcome::Passed && traffic);
  const std::string name = addressSet ? "Address Set" : "IF_Clear";
  const std::string notTheReply = "The answer was not an " + name + " reply: ";
  if (box.text.rfind(notTheReply, 0) == 0) {
    Check(box.text.substr(notTheReply.size()) == link::HexBytes(reply.data()));
    return;
  }
  Check(box.text == "No camera answered the " + name ||
        box.text == "The chain changed (network change) and the " + name +
                        " did not come back: set the addresses again" ||
        (addressSet && box.text == "The Address Set came back as it went: no camera took an "
                                   "address"));
}

void RunChainActions(FuzzedDataProvider& input) {
  // One panel for the whole run: a new one's records (a ring of 2048) cost
  // more than the input does. What the chain's actions depend on, the port,
  // its wait and the records, starts afresh with every input.
  static BoxView& view = *new BoxView;
  static panel::Station& station = []() -> panel::Station& {
    view.texts[panel::kAddressBox] = "1";
    view.texts[panel::kSpeedBox] = "9600";
    auto* made = new panel::Station(view);
    panel::RunPanelAction(*made, [&] { made->StartUp(); });
    return *made;
  }();
  panel::Panel& panel = station.panel;
  FuzzedPort& port = panel.link().Attach(std::make_unique<FuzzedPort>());
  // The broadcast's whole second would be fuzzing time spent waiting: at no
  // wait an exchange reads once, and a few milliseconds give a few reads.
  panel.link().SetBroadcastWaitForTesting(std::chrono::milliseconds(0));
  panel.link().log().Clear();
  const link::ExchangeLog& log = panel.link().log();

  for (int step = 0; step < 8 && input.remaining_bytes() > 0; ++step) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0:
        port.open = input.ConsumeBool();
        port.reachesChain = input.ConsumeBool();
        port.failWrite = input.ConsumeIntegralInRange(0, 15) == 0;
        port.failReadAt = input.ConsumeIntegralInRange(0, 7) == 0
                              ? std::optional<int>(input.ConsumeIntegralInRange(0, 3))
                              : std::nullopt;
        panel.link().SetBroadcastWaitForTesting(
            std::chrono::milliseconds(input.ConsumeIntegralInRange(0, 4)));
        break;
      case 1: {
        // Up to a little more than the link's buffer holds, so that a read
        // may fill it.
        const std::vector<std::uint8_t> answer =
            input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 140));
        std::deque<std::vector<std::uint8_t>> pieces;
        std::size_t at = 0;
        while (at < answer.size() || (pieces.size() < 2 && input.ConsumeBool())) {
          const std::size_t n =
              std::min(answer.size() - at, input.ConsumeIntegralInRange<std::size_t>(0, 160));
          pieces.emplace_back(answer.begin() + static_cast<std::ptrdiff_t>(at),
                              answer.begin() + static_cast<std::ptrdiff_t>(at + n));
          at += n;
          if (input.remaining_bytes() == 0 && at < answer.size()) {
            pieces.emplace_back(answer.begin() + static_cast<std::ptrdiff_t>(at), answer.end());
            at = answer.size();
          }
        }
        port.QueueAnswer(std::move(pieces));
        break;
      }
      default: {
        const protocol::Broadcast which = input.ConsumeBool() ? protocol::Broadcast::AddressSet
                                                              : protocol::Broadcast::InterfaceClear;
        const std::uint64_t recordsBefore = log.total();
        view.boxes.clear();
        port.raised = false;
        bool answered = false;
        // As the windows run it: the Network Change question after it asks
        // (the view answers no) and shows no box.
        panel::RunPanelAction(station, [&] {
          answered = which == protocol::Broadcast::AddressSet
                         ? station.chain.OnSetCameraAddresses()
                         : station.chain.OnClearCameraInterfaces();
        });
        // One box for every action, whatever came back.
        Check(view.boxes.size() == 1);
        const Box& box = view.boxes.front();
        Check(!answered || box.icon == model::MessageIcon::Information);
        const std::uint64_t records = log.total() - recordsBefore;
        if (!port.open || !port.reachesChain) {
          Check(records == 0 && !answered);
          break;
        }
        if (port.raised) {
          // The port's failure, in the system's words.
          Check(!answered && box.icon == model::MessageIcon::Error && !box.caption);
          break;
        }
        // The broadcast and its answer, after a record of each Network Change
        // that the look before the purge found in what an earlier answer
        // left on the line.
        Check(records >= 2 && records <= log.size());
        for (std::size_t i = log.size() - records; i < log.size() - 2; ++i) {
          Check(log.at(i).outcome == link::RecordOutcome::NetworkChange);
        }
        CheckBoxAgainstReply(box, log.at(log.size() - 1), which);
        Check(answered == (box.icon == model::MessageIcon::Information));
        break;
      }
    }
  }
  // Every record held reads as words, in the trace and the traffic view.
  for (std::size_t i = 0; i < log.size(); ++i) {
    Check(!link::FormatTraceLine(log.at(i)).empty());
    Check(!link::TrafficLines(log.at(i)).empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exchange reads into one buffer of 128 bytes; twice that reaches past it.
  const std::span<const std::uint8_t> bytes(data, std::min<std::size_t>(size, 256));
  WalkEveryPrefix(bytes, protocol::Broadcast::AddressSet);
  WalkEveryPrefix(bytes, protocol::Broadcast::InterfaceClear);

  FuzzedDataProvider input(data, size);
  RunChainActions(input);
  return 0;
}
