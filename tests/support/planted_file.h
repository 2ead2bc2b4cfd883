// Things that are not what the launcher expects to find in place of one of its own small files: a
// FIFO that nobody writes to, a link to /dev/zero, a regular file over the reader's cap (sparse,
// so it costs no disk), a folder. The table every "cannot be read" test runs through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>

namespace velmora::testing {

enum class Planted { Fifo, DevZeroLink, Oversize, Folder };

struct PlantedCase {
  const char* name;
  Planted kind;
};

inline constexpr PlantedCase kPlantedCases[] = {
    {"Fifo", Planted::Fifo},
    {"DevZeroLink", Planted::DevZeroLink},
    {"Oversize", Planted::Oversize},
    {"Folder", Planted::Folder},
};

inline void PrintTo(const PlantedCase& c, std::ostream* os) {
  *os << c.name;
}

// Puts `kind` at `path`, creating the folders on the way; an oversize file has `cap` + 1 bytes.
// Aborts the test program when the file system refuses (no test can go on without it).
void plant(const std::filesystem::path& path, Planted kind, std::uint64_t cap);

// Leaves a Unix socket at `path`: bound, then closed, as a program that ended leaves one.
void bind_socket(const std::filesystem::path& path);

}  // namespace velmora::testing
