#pragma once

namespace pelmar::panel {

// Told when an action takes the panel's line away from the port and speed
// the panel has set (a search trying other speeds and ports, an Open or a
// reopen between its close and its open), and when the line is as the panel
// has it again: open, closed, or its device gone. Meanwhile nobody else may
// read or write the port: it may be at another speed, or another port.
class LineWatch {
 public:
  virtual void LineAway() = 0;
  // Raises nothing and shows no box: it comes inside the action.
  virtual void LineBack() = 0;

 protected:
  ~LineWatch() = default;
};

}  // namespace pelmar::panel
