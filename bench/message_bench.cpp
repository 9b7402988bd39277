// Per-call cost of composing messages, walking replies and loading a file.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "model/command_file_loader.h"
#include "protocol/reply_parser.h"
#include "protocol/visca_message.h"
#include "support/sample_slots.h"

namespace {

using namespace pelmar;

// Each benchmark prepares its slot, reply bytes or file once, before the timed loop, so that only
// the call under test is measured. Results go through DoNotOptimize, since a result nobody reads
// could let the compiler drop the call. The parser and the loader report through a host whose
// methods do nothing, which keeps the cost of showing a message out of the figures.
class NullSink : public model::LoaderHost {
 public:
  void ShowMessage(std::string_view, model::Caption, model::MessageIcon) override {}
  void SetFileNameText(std::string_view) override {}
};

void BM_BuildCommandMessage(benchmark::State& state) {
  const model::CommandSlot slot = testing::ZoomSlot();
  protocol::MessageBuffer out{};
  std::int32_t position = 0;
  for (auto _ : state) {
    // The mask keeps the position within 0 to 16383 while it changes on every pass: after 0x3FFF,
    // 0x4000 & 0x3FFF gives 0 again.
    benchmark::DoNotOptimize(protocol::BuildCommandMessage(slot, position++ & 0x3FFF, 1, out));
    // Makes the compiler treat the bytes written to the buffer as read, so the stores are not
    // optimised away.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildCommandMessage);

void BM_BuildInquiryMessage(benchmark::State& state) {
  const model::CommandSlot slot = testing::ZoomSlot();
  protocol::MessageBuffer out{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(protocol::BuildInquiryMessage(slot, 1, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildInquiryMessage);

void BM_ParseReplyCommand(benchmark::State& state) {
  // Two messages in one buffer, each ended by FF: the acknowledgement 90 41 FF, then the
  // completion 90 51 FF.
  const std::array<std::uint8_t, 6> reply{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF};
  NullSink sink;
  for (auto _ : state) {
    benchmark::DoNotOptimize(protocol::ParseReply(reply, protocol::ReplyMode::Command, 1, sink));
  }
}
BENCHMARK(BM_ParseReplyCommand);

void BM_ParseReplyInquiry(benchmark::State& state) {
  const std::array<std::uint8_t, 7> reply{0x90, 0x50, 0x01, 0x02, 0x03, 0x04, 0xFF};
  NullSink sink;
  for (auto _ : state) {
    benchmark::DoNotOptimize(protocol::ParseReply(reply, protocol::ReplyMode::Inquiry, 1, sink));
  }
}
BENCHMARK(BM_ParseReplyInquiry);

void BM_ParseReplyError(benchmark::State& state) {
  const std::array<std::uint8_t, 4> reply{0x90, 0x61, 0x41, 0xFF};
  NullSink sink;
  for (auto _ : state) {
    benchmark::DoNotOptimize(protocol::ParseReply(reply, protocol::ReplyMode::Command, 1, sink));
  }
}
BENCHMARK(BM_ParseReplyError);

// A file of 128 definition lines: 20 sliders of both kinds, 10 buttons, and
// lines beyond what the table holds, as real files grow.
void BM_LoadCommandFile128Lines(benchmark::State& state) {
  char path[] = "/tmp/pelmar-bench-XXXXXX.csv";
  // The 4 is the length of ".csv"; mkstemps writes the unique name into the array itself, so path
  // must be writable.
  const int fd = mkstemps(path, 4);
  std::string text = "// name,enable,#cmd_bytes,#inq_bytes,cmd1..cmd5,width,#values,Type,values\n";
  for (int i = 0; i < 128; ++i) {
    // Over 0 to 127 the remainders give 43, 43 and 42 lines of the three kinds.
    if (i % 3 == 0) {
      text += "Zoom " + std::to_string(i) + ",1,3,3,01,04,47,00,00,4,16385,1,0000\n";
    } else if (i % 3 == 1) {
      text +=
          "WB " + std::to_string(i) +
          ",1,3,3,01,04,35,00,00,1,5,0,0,1,2,3,5,,,,,,,,,,Auto,Indoor,Outdoor,One Push,Manual\n";
    } else {
      text += "Button " + std::to_string(i) + ",1,3,0,01,04,00,00,00,1,1,0,02\n";
    }
  }
  std::FILE* f = fdopen(fd, "w");
  std::fwrite(text.data(), 1, text.size(), f);
  // Closing flushes the text and also closes fd, which the stream took over; it must come before
  // the loads, which open the file by its path.
  std::fclose(f);
  auto table = std::make_unique<model::CommandTable>();
  NullSink sink;
  for (auto _ : state) {
    // Every pass loads into the same table, so only the first meets a new one.
    benchmark::DoNotOptimize(model::LoadCommandFile(*table, path, sink));
  }
  std::remove(path);
}
BENCHMARK(BM_LoadCommandFile128Lines)->Unit(benchmark::kMicrosecond);

}  // namespace
