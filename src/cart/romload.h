// Turning a file name into a cartridge: plain ROM files, zip and gzip archives, the header check and
// the load messages. Nothing here throws for bad input: a failure is a message and no cartridge.
#pragma once
#include "cart/cartsettings.h"
#include "cart/mbcbase.h"
#include "cart/romheader.h"
#include <filesystem>
#include <memory>
#include <string>

namespace yub {

// Loads a ROM file (or the ROM inside a zip or gzip file). Clears messages first; every doubt and
// failure is a line of it. settings may be null (defaults); the cartridge keeps the pointer. A
// patch file (IPS, UPS, BPS) is applied to the image before its header is checked; one that
// cannot be applied fails the load with the reason.
std::unique_ptr<tcartmbcbase> loadromfile(const std::filesystem::path& name, std::string& messages,
                                          const tcartsettings* settings = nullptr, tmapper* chosen = nullptr,
                                          const std::filesystem::path& patch = {});

// The same for a file's bytes already in memory; archive says whether they are a zip or gzip file.
// Appends to messages.
std::unique_ptr<tcartmbcbase> loadromdata(const uint8_t* data, size_t size, bool archive,
                                          std::string& messages, const tcartsettings* settings = nullptr,
                                          tmapper* chosen = nullptr);

// Re-creates the cartridge of an image already in memory (hard reset, thumbnails): the header check
// and a copy of the image. Appends to messages.
std::unique_ptr<tcartmbcbase> loadromimage(const uint8_t* image, size_t length, std::string& messages,
                                           const tcartsettings* settings = nullptr,
                                           tmapper* chosen = nullptr);

// Whether a file name is read as an archive: its extension contains a Z (".zip", ".gz", ".7z"...).
bool isarchivename(const std::filesystem::path& name);

} // namespace yub
