/*
 * Fills one slot array as two separate runs, where each run's count is also the offset of its next
 * free slot.
 */
#include "model/command_table.h"

namespace pelmar::model {

void CommandTable::clear() {
  sliderCount = 0;
  buttonCount = 0;
}

bool CommandTable::addSlider(const CommandSlot& slot) {
  if (sliderCount >= kSliderSlots) return false;
  slots[static_cast<std::size_t>(sliderCount)] = slot;
  ++sliderCount;
  return true;
}

bool CommandTable::addButton(const CommandSlot& slot) {
  if (buttonCount >= kButtonSlots) return false;
  // With two buttons stored, the next goes to slot 22.
  slots[static_cast<std::size_t>(kFirstButtonSlot + buttonCount)] = slot;
  ++buttonCount;
  return true;
}

}  // namespace pelmar::model
