// The two actions on a daisy chain of cameras: set their addresses, clear
// their interfaces. Both broadcast to the whole chain and report what came
// back round it.
#include "panel/chain_actions.h"

#include <array>
#include <cstdio>
#include <span>
#include <string_view>

namespace pelmar::panel {
namespace {

// A box's text, composed in place: a broadcast allocates nothing either.
class BoxText {
 public:
  void Add(std::string_view text) {
    for (const char c : text) Put(c);
  }
  void AddNumber(int n) {
    std::array<char, 16> digits{};
    const int length = std::snprintf(digits.data(), digits.size(), "%d", n);
    Add({digits.data(), static_cast<std::size_t>(length > 0 ? length : 0)});
  }
  void AddBytes(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i != 0) Put(' ');
      Put(kHex[bytes[i] >> 4]);
      Put(kHex[bytes[i] & 0x0F]);
    }
  }
  std::string_view view() const { return {text_.data(), length_}; }

 private:
  void Put(char c) {
    if (length_ < text_.size()) text_[length_++] = c;
  }
  // Room for a whole read's bytes in hex behind a sentence.
  std::array<char, 128 + 3 * protocol::kMessageBufferSize> text_{};
  std::size_t length_ = 0;
};

// A camera on VISCA over IP has an address of its own: a broadcast there has
// no chain to go round. Said instead of sending it.
constexpr std::string_view kNoChainOnUdp =
    "A udp: camera has a network address of its own and is not daisy-chained: "
    "there is no chain to broadcast to. Use udp-raw: or tcp: for a bridge to a serial chain.";

}  // namespace

bool ChainActions::ChainReachableOrSay() {
  if (!panel_.PortIsOpenOrSay()) return false;
  if (panel_.link().port().ReachesChain()) return true;
  panel_.messages().ShowMessage(kNoChainOnUdp, std::nullopt, model::MessageIcon::Information);
  return false;
}

bool ChainActions::OnSetCameraAddresses() {
  if (!ChainReachableOrSay()) return false;
  link::ViscaLink& link = panel_.link();
  const link::BroadcastResult result = link.SendBroadcast(protocol::Broadcast::AddressSet);
  BoxText text;
  switch (result.outcome) {
    case link::BroadcastResult::Outcome::Answered:
      text.AddNumber(result.cameras);
      text.Add(" camera(s) found: addresses 1 to ");
      text.AddNumber(result.cameras);
      // Network Changes seen up to now, in front of the reply among them,
      // came before these addresses: they are answered.
      addressSets_ = {addressSets_.answered + 1, link.networkChangesSeen()};
      panel_.messages().ShowMessage(text.view(), std::nullopt, model::MessageIcon::Information);
      return true;
    case link::BroadcastResult::Outcome::NoneAddressed:
      ShowError(panel_, "The Address Set came back as it went: no camera took an address");
      return false;
    default:
      ShowBroadcastFailure(result, "Address Set");
      return false;
  }
}

bool ChainActions::OnClearCameraInterfaces() {
  if (!ChainReachableOrSay()) return false;
  const link::BroadcastResult result =
      panel_.link().SendBroadcast(protocol::Broadcast::InterfaceClear);
  if (result.outcome == link::BroadcastResult::Outcome::Answered) {
    panel_.messages().ShowMessage("The chain answered: the cameras' interfaces are cleared",
                                  std::nullopt, model::MessageIcon::Information);
    return true;
  }
  ShowBroadcastFailure(result, "IF_Clear");
  return false;
}

void ChainActions::ShowBroadcastFailure(const link::BroadcastResult& result,
                                        std::string_view name) {
  BoxText text;
  switch (result.outcome) {
    case link::BroadcastResult::Outcome::NetworkChange:
      text.Add("The chain changed (network change) and the ");
      text.Add(name);
      text.Add(" did not come back: set the addresses again");
      break;
    case link::BroadcastResult::Outcome::NoAnswer:
      text.Add("No camera answered the ");
      text.Add(name);
      break;
    default:  // only an Address Set comes back as it went; for another, that is not its reply
      text.Add("The answer was not an ");
      text.Add(name);
      text.Add(" reply: ");
      text.AddBytes(result.bytes);
      break;
  }
  ShowError(panel_, text.view());
}

}  // namespace pelmar::panel
