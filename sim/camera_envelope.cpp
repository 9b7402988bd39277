/*
 * Sorts a datagram by its header's type and length for the simulated camera. The payload it gives
 * is a view into the caller's buffer, which must outlive the result.
 */
#include "sim/camera_envelope.h"

#include <optional>

#include "protocol/visca_over_ip.h"

namespace pelmar::sim {

CameraDatagram ReadCameraDatagram(std::span<const std::uint8_t> datagram) {
  CameraDatagram read;
  const std::optional<protocol::IpHeader> header = protocol::DecodeIpHeader(datagram);
  // Returning here leaves the kind Malformed and the payload empty. A decoded header proves 8
  // bytes, so the subtraction cannot wrap.
  if (!header || header->payloadLength != datagram.size() - protocol::kIpHeaderSize) return read;
  read.sequence = header->sequence;
  read.payload = datagram.subspan(protocol::kIpHeaderSize);
  if (header->payloadType == protocol::kControlCommandType) {
    const bool reset = read.payload.size() == 1 && read.payload[0] == protocol::kSequenceReset;
    read.kind = reset ? CameraDatagram::Kind::SequenceReset : CameraDatagram::Kind::Other;
  } else if (header->payloadType == protocol::kViscaCommandType ||
             header->payloadType == protocol::kViscaInquiryType) {
    read.kind = CameraDatagram::Kind::Visca;
  } else {
    read.kind = CameraDatagram::Kind::Other;
  }
  return read;
}

}  // namespace pelmar::sim
