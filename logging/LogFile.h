#pragma once
// Low-level append used by the file output of the logging state.

#include <string>

// Appends `line` and CR LF to the file `path`, creating it when missing, with
// an exclusive lock held for the write. The bytes are written as they are (no
// byte-order mark, no conversion). Returns false when the file cannot be
// opened or written; logging never reports that further.
bool AppendLineToLogFile(const std::string& path, const std::string& line);
