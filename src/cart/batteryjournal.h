// The journal that makes a battery file written in place safe. Where the file's folder takes no new
// file (a shared or read-only ROM folder), the file cannot be replaced through a temporary file
// beside it and is overwritten where it stands; a crash in the middle would leave new bytes before
// old ones. So the complete new contents are first kept in a journal in a folder of our own, synced,
// and only then is the file touched; the journal goes once the file holds them. A journal found
// when the file is next read means the write was cut short: it is finished from the journal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace yub {

// The folder for journals and for the backups of files that are written in place:
// $XDG_STATE_HOME/yub (~/.local/state/yub), else a folder of this user's in the temporary folder.
std::filesystem::path batteryjournalfolder();

// The journal of a battery file (named after its absolute path, so files of the same name in two
// folders never share one).
std::filesystem::path batteryjournalfile(const std::filesystem::path& target);

// Keeps the new contents of target in its journal, synced; 0 when done, else the errno that stopped it.
int writebatteryjournal(const std::filesystem::path& target, const uint8_t* data, size_t length);

// Removes the journal of target, once target holds what it says.
void dropbatteryjournal(const std::filesystem::path& target);

// Finishes a write to target that a crash cut short, from its journal; a damaged journal is
// removed. True when target was written.
bool replaybatteryjournal(const std::filesystem::path& target);

} // namespace yub
