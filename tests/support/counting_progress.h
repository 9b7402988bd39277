/*
 * Records the step texts and finish calls a search reports, for a test to check afterwards.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "panel/camera_search.h"

namespace pelmar::testing {

// Answers every step, counting them; cancels at step `cancelAt` (0: never).
class CountingProgress final : public panel::SearchProgress {
 public:
  explicit CountingProgress(int cancelAt = 0) : cancelAt_(cancelAt) {}
  bool Continue(std::string_view step, int, int) override {
    steps.emplace_back(step);
    // The refused step is already recorded: with cancelAt 2, the second call returns false and
    // leaves two steps.
    return cancelAt_ == 0 || static_cast<int>(steps.size()) < cancelAt_;
  }
  void Finished() override { ++finished; }

  std::vector<std::string> steps;
  int finished = 0;

 private:
  int cancelAt_;
};

}  // namespace pelmar::testing
