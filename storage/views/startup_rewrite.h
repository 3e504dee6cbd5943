// Replacing a text file of the storage manager (settings files, view lists)
// as a whole: the new text goes to a temporary file in the target's own
// directory, is flushed to disk and renamed over the target in one step.
// Until then the target is untouched; on any failure the temporary file is
// removed and the target stays as it was.
#pragma once

#include <string>
#include <string_view>

// Outcomes of a replacement.
enum class ozmiReplaceResult {
  kOk = 0,
  kNoTemporary,  // no temporary file could be made beside the target
  kWriteFailed,  // writing, flushing or syncing failed (a full disk)
  kRenameFailed, // the temporary file could not take the target's place
  kBusy,         // another writer held the file's rewrite lock past the wait
};

// Replaces the file at the engine path with the contents.
ozmiReplaceResult ozmiReplaceFile(const std::string& target, std::string_view contents);
