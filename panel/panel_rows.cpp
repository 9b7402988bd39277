#include <algorithm>
#include <optional>

#include "model/decimal_text.h"
#include "panel/control_ids.h"
#include "panel/panel.h"

namespace pelmar::panel {
namespace {

// The trackbar position for a range reply: the reply brought into the row's
// range; 0 for a row the camera was not asked about. Compared without 16-bit
// overflow.
std::int32_t RangePosition(const model::CommandSlot& slot, bool asked, std::uint16_t reply) {
  const std::int64_t base = slot.values[0];
  const std::int64_t n = slot.numValues;
  if (!asked || reply < base) return 0;
  if (reply > base + n - 1) return n == 0 ? 0 : static_cast<std::int32_t>(n - 1);
  return static_cast<std::int32_t>(reply - base);
}

// The first list entry equal to the reply, if any.
std::optional<std::int32_t> ListIndexOf(const model::CommandSlot& slot, std::uint16_t reply) {
  const auto first = slot.values.begin();
  const auto last = first + std::min<int>(slot.numValues, model::kMaxListValues);
  const auto match = std::find(first, last, reply);
  if (match == last) return std::nullopt;
  return static_cast<std::int32_t>(match - first);
}

}  // namespace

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
  if (const auto address = model::ParseLeadingDecimal(view_.GetControlText(kAddressBox))) {
    settings_.cameraAddress = *address;
  }
  model::CommandTable& t = *table_;
  if (!t.commandFileChosen) return;

  for (int s = 0; s < t.sliderCount; ++s) {
    const model::CommandSlot& slot = t.slots[static_cast<std::size_t>(s)];
    std::int32_t& position = t.sliderPositions[static_cast<std::size_t>(s)];
    bool replyMatched = true;
    if (settings_.replySupport) {
      // Told to stop, the sweep ends here, between two exchanges; the rows
      // not yet asked about keep what they showed.
      if (StopRequested()) return;
      link_.PurgeNoticingNetworkChanges();
      const bool asked = slot.numInqBytes != 0;
      const std::uint16_t reply = asked ? link_.InquireValue(s) : 0;
      if (slot.isRange()) {
        position = RangePosition(slot, asked, reply);
      } else if (!asked) {
        position = 0;
      } else if (const auto index = ListIndexOf(slot, reply)) {
        position = *index;
      } else {
        replyMatched = false;  // the position stays where it was
      }
    } else if (t.freshLoad) {
      position = 0;
    }
    // Without reply support and without a fresh load (only after a failed
    // load) the row shows the value at the position it keeps.
    const std::string valueText = replyMatched ? ValueText(slot, position) : "---";
    FillSliderRow(s, model::ToUtf8(slot.name.data(), t.textEncoding), valueText, slot.numValues);
  }
  for (int b = 0; b < t.buttonCount; ++b) {
    const model::CommandSlot& slot = t.slots[static_cast<std::size_t>(model::kFirstButtonSlot + b)];
    SetButtonCaption(b, model::ToUtf8(slot.name.data(), t.textEncoding));
  }
  if (settings_.replySupport) t.freshLoad = 0;
}

}  // namespace pelmar::panel
