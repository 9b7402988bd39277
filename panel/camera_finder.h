#pragma once

#include <optional>
#include <string>
#include <vector>

#include "panel/camera_search.h"
#include "panel/lost_port.h"
#include "panel/panel_access.h"
#include "transport/port_choice.h"

namespace pelmar::panel {

// Find Camera: looks for cameras on the port the port box names, with
// messages that change nothing in a camera, and offers what answered.
class CameraFinder {
 public:
  CameraFinder(PanelAccess& panel, LostPort& lostPort) : panel_(panel), lostPort_(lostPort) {}
  CameraFinder(const CameraFinder&) = delete;
  CameraFinder& operator=(const CameraFinder&) = delete;

  // Nothing searched yet.
  void StartUp() { lastSearch_.reset(); }

  // On a line at each speed of kSearchSpeeds until one answers, on the
  // network in each form (only the one named, when a port is). The port
  // goes back as the panel had it, whatever ends the search, a device fault
  // included. Nothing, after a box, when the box names no port, the port
  // could not be opened at all (the box names the device tried) or a fault
  // ended the search: the fault's box, and when the device of the panel's
  // own line went, the loss said once.
  std::optional<CameraSearch> FindCamera(SearchProgress& progress);
  // The window's action: FindCamera, then its result in a box, which, when a
  // camera answered, asks whether to use it (UseFoundCamera).
  void OnFindCamera(SearchProgress& progress);
  // Puts what a search found in the speed box (the port box, for a network
  // camera) and its first camera in the address box, and opens the port.
  void UseFoundCamera(const CameraSearch& search);

  // The latest search's result, for the camera report.
  const std::optional<CameraSearch>& lastSearch() const { return lastSearch_; }

 private:
  void SearchLine(const transport::PortChoice& choice, SearchProgress& progress,
                  CameraSearch& search);
  void SearchNetwork(const std::vector<std::string>& tries, SearchProgress& progress,
                     CameraSearch& search);
  // Asks addresses `from` to 7 for their version, into `hit`.
  void AskAddresses(SearchHit& hit, int from, SearchProgress& progress, int done, int total,
                    CameraSearch& search);

  PanelAccess& panel_;
  LostPort& lostPort_;
  std::optional<CameraSearch> lastSearch_;
};

}  // namespace pelmar::panel
