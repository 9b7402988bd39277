// A message of a kind no row sends goes the one road every message goes:
// built in protocol/, exchanged, recorded and put into words by the link as
// it is, against the virtual camera on a pty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/traffic_decoder.h"
#include "protocol/camera_moves.h"
#include "support/posix/link_fixture.h"

namespace pelmar::link {
namespace {

using pelmar::testing::Bytes;

// The fixture turns the link's log into text, so a test can compare a whole exchange, sent record
// and reply record, with a list of strings. Each test notes the log's size before it calls
// Exchange and reads only the records added after that, since the log is not cleared between
// exchanges. The settings are changed on the fixture between exchanges, and the same open link
// follows them.
class MessageExchangeTest : public pelmar::testing::LinkFixture {
 protected:
  // The words of the link's records from the `from`-th on, one per record.
  std::vector<std::string> WordsFrom(std::size_t from) const {
    std::vector<std::string> words;
    for (std::size_t i = from; i < link.log().size(); ++i) {
      std::string line;
      for (const DecodedMessage& m : DecodeRecord(link.log().at(i))) {
        // One reply record can hold several messages: an acknowledge and a completion become "ACK
        // socket 1; Completion socket 1".
        if (!line.empty()) line += "; ";
        line += m.words;
      }
      // Pushed even when nothing was decoded, so that words[i] stays the text of record from + i.
      words.push_back(line);
    }
    return words;
  }
};

TEST_F(MessageExchangeTest, AZoomVariableCommandIsExchangedAndRecordedInItsOwnWords) {
  struct Case {
    const char* what;
    bool fastReplies;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"a fixed wait",
       false,
       {"zoom variable command, value 0x0025", "ACK socket 1; Completion socket 1"}},
      {"fast replies",
       true,
       {"zoom variable command, value 0x0025",
        "ACK socket 1; Completion socket 1; ended: completion"}},
  };
  settings.replySupport = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings.fastReplies = c.fastReplies;
    // The camera keeps what it received across passes; without this the second pass would find two
    // commands below.
    camera->ClearReceived();
    const std::size_t from = link.log().size();
    // Drive and speed share one byte: tele at speed 5 goes out as 0x25, which is also the value
    // recorded.
    const ExchangeResult result =
        link.Exchange(protocol::ZoomVariable(protocol::LensDrive::TeleOrFar, 5, 1));
    ASSERT_TRUE(result.walk);
    EXPECT_EQ(result.walk->outcome, protocol::ReplyOutcome::Passed);
    EXPECT_EQ(camera->Received(), (std::vector<Bytes>{{0x81, 0x01, 0x04, 0x07, 0x25, 0xFF}}));
    EXPECT_EQ(WordsFrom(from), c.words);
    // Stops the test here if a record is missing, before at(from + 1) is reached.
    ASSERT_EQ(link.log().size(), from + 2);
    const ExchangeRecord& sent = link.log().at(from);
    const ExchangeRecord& reply = link.log().at(from + 1);
    EXPECT_EQ(sent.kind, MessageKind::ZoomVariable);
    EXPECT_EQ(sent.direction, Direction::Sent);
    EXPECT_EQ(sent.value, 0x25);
    // No table row sent this message, so its record carries -1 for the slot.
    EXPECT_EQ(sent.slot, -1);
    EXPECT_EQ(reply.kind, MessageKind::ZoomVariable);
    EXPECT_EQ(reply.outcome, RecordOutcome::Passed);
    EXPECT_EQ(reply.exchange, sent.exchange);
    EXPECT_TRUE(messages.messages.empty());
  }
}

TEST_F(MessageExchangeTest, AZoomVariableCommandWithoutReplySupportIsNotRead) {
  settings.replySupport = 0;
  const std::size_t from = link.log().size();
  const ExchangeResult result =
      link.Exchange(protocol::ZoomVariable(protocol::LensDrive::Stop, 0, 1));
  EXPECT_FALSE(result.walk);
  // With no reply read, Exchange can return before the camera's own thread has taken in the bytes,
  // so the test waits for them.
  ASSERT_TRUE(camera->WaitForReceived(1, std::chrono::seconds(10)));
  EXPECT_EQ(camera->Received(), (std::vector<Bytes>{{0x81, 0x01, 0x04, 0x07, 0x00, 0xFF}}));
  EXPECT_EQ(WordsFrom(from), (std::vector<std::string>{"zoom variable command, value 0x0000"}));
}

TEST_F(MessageExchangeTest, AZoomPositionInquiryReadsItsValueWhateverTheReplySupport) {
  settings.replySupport = 0;
  // Each byte carries one hex digit, highest first: 03 0F 00 01 reads as 0x3F01.
  camera->SetInquiryValue({0x04, 0x47}, {0x03, 0x0F, 0x00, 0x01});
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast replies" : "a fixed wait");
    settings.fastReplies = fast;
    const std::size_t from = link.log().size();
    const ExchangeResult result = link.Exchange(protocol::ZoomPositionInquiry(1));
    EXPECT_EQ(result.value(), 0x3F01);
    const std::vector<std::string> words = WordsFrom(from);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], "zoom position inquiry to camera 1");
    EXPECT_EQ(words[1],
              fast ? "Inquiry reply, value 0x3F01; ended: value" : "Inquiry reply, value 0x3F01");
    EXPECT_EQ(link.log().at(from + 1).outcome, RecordOutcome::Value);
  }
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(MessageExchangeTest, AnUnansweredCommandOfAnewKindIsToldAsAnyCommandIs) {
  settings.replySupport = 1;
  camera->SetBehaviour({sim::ReplyStyle::Silent});
  const std::size_t from = link.log().size();
  // The recorded value holds the action in its high byte and the memory number in its low byte:
  // recall of 3 gives 0x0203.
  link.Exchange(protocol::MemoryCommand(protocol::MemoryAction::Recall, 3, 1));
  EXPECT_EQ(messages.messages, (std::vector<pelmar::testing::RecordedMessage>{
                                   pelmar::testing::ErrorBox("No VISCA response message")}));
  EXPECT_EQ(WordsFrom(from),
            (std::vector<std::string>{"memory command, value 0x0203", "nothing within 100 ms"}));
}

}  // namespace
}  // namespace pelmar::link
