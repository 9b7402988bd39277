#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/broadcast.h"
#include "protocol/camera_version.h"

namespace pelmar::panel {

// The line speeds a search tries, the most common first.
inline constexpr std::array<std::int32_t, 6> kSearchSpeeds{9600, 19200, 38400, 115200, 4800, 2400};

// How long a search waits for camera 1 once the IF_Clear has come back
// round, and for each next camera of a chain whose cameras answer slowly:
// a camera slower than the protocol's fixed wait answers within it, a chain
// never addressed does not. At most one such wait goes unanswered in a
// search, so that it still ends within a few seconds.
inline constexpr std::chrono::milliseconds kSlowCameraWait{1000};

struct FoundCamera {
  int address = 0;
  // A camera may answer its address with an error or a reply of its own
  // instead of a version: it is there all the same.
  bool versionKnown = false;
  protocol::CameraVersion version;
  // How long its answer took once the inquiry had left the line.
  std::chrono::milliseconds replyTime{0};
  // Slower than the fixed wait of the panel's own exchanges, which read
  // none of its replies.
  bool slow() const;
};

// A port, and on a line a speed, at which something answered.
struct SearchHit {
  std::string portText;    // what to type in the port box to reach it
  std::int32_t speed = 0;  // 0 on the network
  std::array<FoundCamera, protocol::kMaxChainCameras> cameras{};
  int cameraCount = 0;
};

// What a search for the camera found.
struct CameraSearch {
  std::string searched;  // the port as the operator named it
  std::string portName;  // the serial device searched ("/dev/ttyUSB0", "COM3")
  bool network = false;
  bool cancelled = false;
  // Serial: the line could not be opened even once.
  bool neverOpened = false;
  // Serial: the speed found, if any (a search stops there); network: each
  // form that answered.
  std::vector<SearchHit> hits;
  // What was tried: the speeds, or the network forms as port texts.
  std::vector<std::string> tried;
  // Network forms that could not be tried, each with the system's reason.
  std::vector<std::string> failures;

  int CameraCount() const;
  // The first camera found, if any.
  const FoundCamera* FirstCamera() const;
  const SearchHit* FirstHitWithCamera() const;
};

// Told of each step of a search before it is taken; the search ends there,
// cancelled, when it answers false.
class SearchProgress {
 public:
  virtual bool Continue(std::string_view step, int done, int total) = 0;
  // Told once the search is over and the port is back, before anything is
  // shown of its result.
  virtual void Finished() {}

 protected:
  ~SearchProgress() = default;
};

// The result in words, for a box and for the camera report: where the
// cameras answered and what each says of itself, or what nothing answering
// leaves to check.
std::string SearchResultText(const CameraSearch& search);
// The question that offers to use what was found: its speed (or port) and
// the first camera's address.
std::string UseQuestion(const CameraSearch& search);
// One line: "3 cameras at 115200 baud", "no camera answered".
std::string SearchSummary(const CameraSearch& search);
// "1\t0001\t0001\t0100\t02" for each camera: address, vendor, model, ROM,
// sockets.
std::vector<std::string> FoundCameraLines(const CameraSearch& search);

// How long an IF_Clear may take to come round a full chain at `speed`: every
// camera passes it on whole, then each one's turnaround.
std::chrono::milliseconds SearchBroadcastWait(std::int32_t speed);

}  // namespace pelmar::panel
