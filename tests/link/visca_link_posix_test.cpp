// The camera link on a real line: a camera that keeps line time, and the
// line's own speed, which no camera in memory has.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "support/posix/link_fixture.h"
#include "support/sample_slots.h"

namespace pelmar::link {

using namespace protocol;
using namespace transport;
namespace {

using namespace std::chrono_literals;

class ViscaLinkOnALine : public pelmar::testing::LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    table.addSlider(pelmar::testing::ZoomSlot());
  }
};

TEST_F(ViscaLinkOnALine, APacedCameraAnswersNoSoonerThanTheLineCarriesTheBytes) {
  UsePacedCamera(2400);
  // Written straight to the line, so only the camera's pacing counts.
  const std::uint8_t command[6] = {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(::write(static_cast<int>(serial->systemHandle()), command, sizeof command), 6);
  std::uint8_t reply[16];
  std::size_t got = 0;
  while (got < 6 && std::chrono::steady_clock::now() - start < 2s) {
    got += link.port().Read(reply + got, sizeof reply - got);
  }
  ASSERT_EQ(got, 6u);
  // 6 bytes in and 6 bytes out at 2400 baud: 12 x 4.17 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST_F(ViscaLinkOnALine, AnExchangeAtTheSlowestSpeedGetsItsReplyWithinTheWait) {
  // 9 bytes out at 1200 baud take 75 ms and 6 back another 50 ms: the reply
  // fits the 100 ms wait only if the wait starts once the command has left.
  UsePacedCamera(1200);
  settings.replySupport = 1;
  table.sliderPositions[0] = 0x0400;
  link.SendCommand(0);
  EXPECT_TRUE(messages.messages.empty()) << messages.messages.front();
  EXPECT_EQ(link.InquireValue(0), 0x0400);
  EXPECT_TRUE(messages.messages.empty());
}

}  // namespace
}  // namespace pelmar::link
