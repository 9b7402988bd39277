#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/command_file_loader.h"
#include "model/command_table.h"
#include "support/recorded_message.h"

namespace pelmar::testing {

// Loads `path`, which must not open, and checks the one box that says so,
// with the cause's code, and that the table and the file name stay as they
// were.
inline void ExpectOpenFailure(const std::string& path, std::uint32_t code) {
  auto table = std::make_unique<model::CommandTable>();
  MessageRecorder host;
  EXPECT_EQ(model::LoadCommandFile(*table, path.c_str(), host), model::LoadOutcome::OpenFailed);
  EXPECT_EQ(host.messages,
            (std::vector<RecordedMessage>{
                {"Can't open file " + path + ", error = " + std::to_string(code) + "\n",
                 std::nullopt, model::MessageIcon::None}}));
  EXPECT_FALSE(host.fileName.has_value());
  EXPECT_EQ(table->freshLoad, 0);
}

}  // namespace pelmar::testing
