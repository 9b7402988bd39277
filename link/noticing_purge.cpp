// The purge before every exchange. What has arrived unasked is discarded, as
// it always was, so that nothing stale reaches the exchange; but it is looked
// at first, so that a Network Change that a camera sent between two
// exchanges (one powered up, a chain cabled anew) is told instead of lost.
#include <algorithm>
#include <span>

#include "link/visca_link.h"
#include "protocol/broadcast.h"

namespace pelmar::link {

void ViscaLink::PurgeNoticingNetworkChanges() {
  // What the purge would discard may be a controller's completion: the
  // share server takes it first, and ends the turn it has on the line.
  if (turns_) turns_->YieldToPanel();
  lookingBeforePurge_ = true;
  try {
    // Whether the next read begins at a message's start: the first does, as
    // the exchange before read up to a message's end (or read nothing), and
    // each later one does when the read before ended at a terminator.
    bool atMessageStart = true;
    for (int read = 0; read < kReadsBeforePurge; ++read) {
      // With nothing waiting, this one read, giving 0, is all the look costs.
      const std::size_t received = port_->Read(receive_.data(), receive_.size());
      const std::span<const std::uint8_t> bytes(receive_.data(), received);
      // A read that begins inside a message is looked at from that
      // message's end on. A Network Change cut in two by the end of a read
      // is not seen: its first bytes end one read, and the next begins
      // inside it, where nothing is taken for a message's start.
      std::size_t from = 0;
      if (!atMessageStart) {
        from = static_cast<std::size_t>(
                   std::find(bytes.begin(), bytes.end(), protocol::kTerminator) - bytes.begin()) +
               1;
      }
      for (std::size_t at = protocol::FindNetworkChange(bytes, std::min(from, bytes.size()));
           at < bytes.size();
           at = protocol::FindNetworkChange(bytes, at + protocol::kNetworkChangeLength)) {
        RecordPassedOver(protocol::PassedOver::NetworkChange,
                         bytes.subspan(at, protocol::kNetworkChangeLength), true);
      }
      if (received < receive_.size()) break;
      atMessageStart = bytes.back() == protocol::kTerminator;
    }
  } catch (const transport::CSerialException&) {
    // Only a look: a port that fails to read here fails, or not, at the
    // purge and the write that follow, exactly as it did before anything
    // looked, and the exchange reports that as it always has.
  }
  lookingBeforePurge_ = false;
  port_->PurgeInput();
}

}  // namespace pelmar::link
