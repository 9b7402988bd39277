#pragma once

#include <cstdint>
#include <string_view>

#include "model/command_table.h"
#include "model/message_sink.h"

namespace pelmar::model {

// What the loader needs of the panel that calls it.
class LoaderHost : public MessageSink {
 public:
  virtual void SetFileNameText(std::string_view path) = 0;
  // Called before each definition line is parsed, so that a host can tie the
  // messages that follow to the file's line number.
  virtual void BeginDefinitionLine(std::uint64_t /*fileLine*/) {}
  // The panel drops a definition for which no slot is left without a word;
  // a checking tool still wants to point at its line.
  virtual void NoteDroppedDefinition(std::uint64_t /*fileLine*/, DroppedDefinition /*kind*/) {}
};

enum class LoadOutcome {
  Loaded,      // the file was opened and read, whatever its lines held
  OpenFailed,  // reported; nothing changed
  ReadFailed,  // reported; the table is as it was, the file-name box shows the path
};

LoadOutcome LoadCommandFile(CommandTable& table, const char* path, LoaderHost& host);

}  // namespace pelmar::model
