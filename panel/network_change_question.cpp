#include "panel/network_change_question.h"

#include <string_view>

namespace pelmar::panel {
namespace {

constexpr std::string_view kSetAddressesAgain =
    "The camera chain has changed (Network Change). Set the camera addresses again?";

}  // namespace

void NetworkChangeQuestion::StartUp() {
  addressSetsNoted_ = chain_.addressSets().answered;
  addressesSet_ = false;
  networkChangesTold_ = panel_.link().networkChangesSeen();
}

void NetworkChangeQuestion::NoteAddressSets() {
  const ChainActions::AddressSets& sets = chain_.addressSets();
  if (sets.answered == addressSetsNoted_) return;
  addressSetsNoted_ = sets.answered;
  addressesSet_ = true;
  // Network Changes seen up to the Address Set, in front of the reply among
  // them, came before these addresses: they are answered.
  networkChangesTold_ = sets.networkChangesSeen;
}

void NetworkChangeQuestion::OfferAddressSetAfterNetworkChange() {
  NoteAddressSets();
  link::ViscaLink& link = panel_.link();
  const std::uint64_t seen = link.networkChangesSeen();
  if (seen == networkChangesTold_) return;
  // One question for however many came in one action.
  networkChangesTold_ = seen;
  if (!addressesSet_ || panel_.StopRequested() || !link.port().IsOpen()) return;
  // Asked once: No leaves it so until the operator sets addresses again.
  addressesSet_ = false;
  if (!panel_.view().AskYesNo(kSetAddressesAgain)) return;
  chain_.OnSetCameraAddresses();
  NoteAddressSets();
  // What this Address Set saw itself is no new burst.
  networkChangesTold_ = link.networkChangesSeen();
}

}  // namespace pelmar::panel
