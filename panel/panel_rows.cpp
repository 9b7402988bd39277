#include <algorithm>

#include "panel/control_ids.h"
#include "panel/decimal_text.h"
#include "panel/panel.h"

namespace pelmar::panel {

void Panel::FillSliderRow(int slot, std::string_view nameText, std::string_view valueText,
                          std::uint16_t count) {
  if (slot < 0 || slot >= model::kSliderSlots) return;
  const SliderRowControls& row = kSliderRows[static_cast<std::size_t>(slot)];
  view_.SetControlText(row.nameBox, nameText);
  view_.SetControlText(row.valueBox, valueText);
  view_.SetTrackbarRange(row.trackbar, 0, static_cast<int>(count) - 1);
  view_.SetTrackbarPosition(row.trackbar, table_->sliderPositions[static_cast<std::size_t>(slot)]);
}

void Panel::SetButtonCaption(int index, std::string_view text) {
  if (index < 0 || index >= model::kButtonSlots) return;
  view_.SetControlText(kCommandButtons[static_cast<std::size_t>(index)], text);
}

void Panel::BlankPanel() {
  for (int s = 0; s < model::kSliderSlots; ++s) FillSliderRow(s, "---", "---", 1);
  for (int b = 0; b < model::kButtonSlots; ++b) SetButtonCaption(b, "---");
}

void Panel::SyncPanel() {
  if (const auto address = ParseLeadingDecimal(view_.GetControlText(kAddressBox))) {
    settings_.cameraAddress = *address;
  }
  model::CommandTable& t = *table_;
  if (!t.commandFileChosen) return;

  for (int s = 0; s < t.sliderCount; ++s) {
    const model::CommandSlot& slot = t.slots[static_cast<std::size_t>(s)];
    std::int32_t& position = t.sliderPositions[static_cast<std::size_t>(s)];
    const std::uint16_t n = slot.numValues;
    std::string valueText;
    if (settings_.replySupport) {
      link_.port().PurgeInput();
      const std::uint16_t reply = slot.numInqBytes == 0 ? 0 : link_.InquireValue(s);
      if (slot.isRange()) {
        const std::int64_t base = slot.values[0];
        const std::int64_t last = base + n - 1;  // no 16-bit overflow
        if (slot.numInqBytes == 0 || reply < base) {
          position = 0;
        } else if (reply > last) {
          position = n == 0 ? 0 : n - 1;
        } else {
          position = static_cast<std::int32_t>(reply - base);
        }
        valueText = ValueText(slot, position);
      } else if (slot.numInqBytes == 0) {
        position = 0;
        valueText = slot.labels[0].data();
      } else {
        const auto first = slot.values.begin();
        const auto match = std::find(first, first + std::min<int>(n, model::kMaxListValues), reply);
        if (match != first + std::min<int>(n, model::kMaxListValues)) {
          position = static_cast<std::int32_t>(match - first);
          valueText = slot.labels[static_cast<std::size_t>(position)].data();
        } else {
          valueText = "---";  // the position stays where it was
        }
      }
    } else if (t.freshLoad) {
      position = 0;
      valueText = ValueText(slot, 0);
    } else {
      // Only after a failed load with reply support off: the row shows the
      // value at the position it keeps.
      valueText = ValueText(slot, position);
    }
    FillSliderRow(s, slot.name.data(), valueText, n);
  }
  for (int b = 0; b < t.buttonCount; ++b) {
    SetButtonCaption(b, t.slots[static_cast<std::size_t>(model::kFirstButtonSlot + b)].name.data());
  }
  if (settings_.replySupport) t.freshLoad = 0;
}

}  // namespace pelmar::panel
