// Whole command files: any bytes must load without a crash, and the table
// must keep its limits afterwards.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "model/command_file_loader.h"
#include "protocol/visca_message.h"

namespace {

using namespace pelmar;

// Discards whatever the loader reports, so a file full of refused lines loads without anything to
// show it on.
class NullHost : public model::LoaderHost {
 public:
  void ShowMessage(std::string_view, model::Caption, model::MessageIcon) override {}
  void SetFileNameText(std::string_view) override {}
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Kept across inputs, so each load runs over the rows the last one left.
  static auto* table = new model::CommandTable;
  const int fd = memfd_create("commands", MFD_CLOEXEC);
  if (fd < 0) return 0;
  // A write may take fewer bytes than asked; a failed one just leaves a shorter file to load.
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  char path[64];
  // Opening this path starts reading at offset 0, though fd itself now stands at the end; fd must
  // stay open until the load returns.
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  NullHost host;
  const model::LoadOutcome outcome = model::LoadCommandFile(*table, path, host);
  close(fd);
  Check(outcome == model::LoadOutcome::Loaded);
  Check(table->sliderCount >= 0 && table->sliderCount <= model::kSliderSlots);
  Check(table->buttonCount >= 0 && table->buttonCount <= model::kButtonSlots);

  protocol::MessageBuffer out{};
  auto checkSlot = [&](const model::CommandSlot& slot) {
    Check(slot.numCmdBytes <= 5 && slot.numInqBytes <= 5);
    Check(slot.width == 1 || slot.width == 2 || slot.width == 4);
    // Only lists are bounded here: a range may count thousands of positions.
    Check(slot.isButton() || slot.isRange() || slot.numValues <= model::kMaxListValues);
    for (std::int32_t position : {0, 1, 13, 14, 65535, -1}) {
      const std::size_t length = protocol::BuildCommandMessage(slot, position, 1, out);
      // At most address, 5 command bytes, 4 value bytes and terminator: 1 + 5 + 4 + 1 = 11.
      Check(length >= 3 && length <= 11);
    }
    Check(protocol::BuildInquiryMessage(slot, 1, out) <= 7);
  };
  for (int s = 0; s < table->sliderCount; ++s) checkSlot(table->slots[static_cast<std::size_t>(s)]);
  // Buttons start at a fixed slot, however few sliders were loaded.
  for (int b = 0; b < table->buttonCount; ++b) {
    checkSlot(table->slots[static_cast<std::size_t>(model::kFirstButtonSlot + b)]);
  }
  return 0;
}
