#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "link/exchange_log.h"
#include "link/visca_link.h"
#include "model/command_table.h"
#include "support/recorded_message.h"

namespace pelmar::testing {

using Bytes = std::vector<std::uint8_t>;

// A camera link as the panel holds one: its command table, its settings and
// a recorder of the boxes it shows, over whatever port a test attaches. It
// names no system, so the Windows tests build it too.
struct LinkHarness {
  // The latest reply the link recorded; datagrams it dropped are no reply.
  // Raises when there is none, which fails the test that asked.
  const link::ExchangeRecord& LastReply() const {
    for (std::size_t i = link.log().size(); i-- > 0;) {
      const link::ExchangeRecord& record = link.log().at(i);
      if (record.direction == link::Direction::Received &&
          record.outcome != link::RecordOutcome::Dropped) {
        return record;
      }
    }
    throw std::logic_error("no reply recorded");
  }
  Bytes LastReplyBytes() const {
    const auto bytes = LastReply().data();
    return Bytes(bytes.begin(), bytes.end());
  }

  // On the heap: the table is large.
  std::unique_ptr<model::CommandTable> tablePtr = std::make_unique<model::CommandTable>();
  model::CommandTable& table = *tablePtr;
  link::LinkSettings settings;
  MessageRecorder messages;
  link::ViscaLink link{table, settings, messages};
};

}  // namespace pelmar::testing
