#include "model/command_table.h"

namespace pelmar::model {

void CommandTable::clear() {
  sliderCount = 0;
  buttonCount = 0;
}

void CommandTable::addSlider(const CommandSlot& slot) {
  if (sliderCount >= kSliderSlots) return;
  slots[static_cast<std::size_t>(sliderCount)] = slot;
  ++sliderCount;
}

void CommandTable::addButton(const CommandSlot& slot) {
  if (buttonCount >= kButtonSlots) return;
  slots[static_cast<std::size_t>(kFirstButtonSlot + buttonCount)] = slot;
  ++buttonCount;
}

}  // namespace pelmar::model
