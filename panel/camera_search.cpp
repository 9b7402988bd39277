// What a search found, and how long its broadcast may take to come round.
#include "panel/camera_search.h"

#include <algorithm>

#include "link/visca_link.h"

namespace pelmar::panel {

std::chrono::milliseconds SearchBroadcastWait(std::int32_t speed) {
  // Ten bit times a byte; the five bytes cross the line once to the first
  // camera, are passed on by every camera of a full chain and come back.
  const std::int64_t lineMicros =
      10LL * 1'000'000 * 5 * (protocol::kMaxChainCameras + 1) / std::max<std::int32_t>(speed, 1);
  return std::chrono::milliseconds(lineMicros / 1000 + 150);
}

bool FoundCamera::slow() const {
  return replyTime > link::ViscaLink::kReplyWait;
}

int CameraSearch::CameraCount() const {
  int count = 0;
  for (const SearchHit& hit : hits) count += hit.cameraCount;
  return count;
}

const SearchHit* CameraSearch::FirstHitWithCamera() const {
  const auto hit =
      std::find_if(hits.begin(), hits.end(), [](const SearchHit& h) { return h.cameraCount > 0; });
  return hit == hits.end() ? nullptr : &*hit;
}

const FoundCamera* CameraSearch::FirstCamera() const {
  const SearchHit* hit = FirstHitWithCamera();
  return hit ? &hit->cameras[0] : nullptr;
}

}  // namespace pelmar::panel
