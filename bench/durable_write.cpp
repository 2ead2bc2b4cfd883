// The durable-write floor of a fresh install: copies every file of a list from the page cache into
// a new folder the way the engine must put objects in place. Each file is written into a partial
// file in one download folder, flushed to the disk with fsync, then renamed to its path (folders
// created on the way). 48 threads take the files in the order given, one at a time.
//
//   durable_write LIST DEST [--threads N] [--block BYTES] [--write-back BYTES]
//
// LIST holds one file a line: the source path, a tab, the relative path under DEST. The source
// should be in the page cache, so that what is measured is the write and the flush. Prints the
// wall time, the bytes and the files written. With --write-back, write-back of each file is
// started (sync_file_range) every BYTES while it is written, so that its fsync has less left.
//
// Not part of the launcher: a measuring tool of bench/run.sh.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velmora/base/unique_fd.h"

namespace {

using velmora::UniqueFd;

struct Entry {
  std::string source;
  std::string relative;
};

std::mutex error_mutex;
std::atomic<bool> failed{false};

void report(const std::string& what, const std::string& path) {
  const std::lock_guard lock(error_mutex);
  std::fprintf(stderr, "durable_write: %s %s: %s\n", what.c_str(), path.c_str(), std::strerror(errno));
  failed = true;
}

bool write_all(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// One file: read from the page cache, written to the partial file, flushed, renamed into place.
std::uint64_t put_in_place(const Entry& entry, const std::filesystem::path& dest,
                           const std::filesystem::path& part_path, std::vector<char>& buffer,
                           std::size_t write_back) {
  const UniqueFd source(::open(entry.source.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) {
    report("open", entry.source);
    return 0;
  }
  const UniqueFd part(::open(part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (part.get() < 0) {
    report("create", part_path);
    return 0;
  }
  off_t offset = 0;
  off_t started = 0;
  for (;;) {
    const ssize_t n = ::pread(source.get(), buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      report("read", entry.source);
      return 0;
    }
    if (n == 0) {
      break;
    }
    if (!write_all(part.get(), buffer.data(), static_cast<std::size_t>(n), offset)) {
      report("write", part_path);
      return 0;
    }
    offset += n;
    if (write_back != 0 && static_cast<std::size_t>(offset - started) >= write_back) {
      ::sync_file_range(part.get(), started, offset - started, SYNC_FILE_RANGE_WRITE);
      started = offset;
    }
  }
  if (::fsync(part.get()) != 0) {
    report("fsync", part_path);
    return 0;
  }
  const std::filesystem::path target = dest / entry.relative;
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) {
    errno = error.value();
    report("mkdir", target.parent_path());
    return 0;
  }
  if (::rename(part_path.c_str(), target.c_str()) != 0) {
    report("rename", target);
    return 0;
  }
  return static_cast<std::uint64_t>(offset);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: durable_write LIST DEST [--threads N] [--block BYTES] [--write-back BYTES]\n");
    return 2;
  }
  const std::string list_path = argv[1];
  const std::filesystem::path dest = argv[2];
  std::size_t threads = 48;
  std::size_t block = 262'144;
  std::size_t write_back = 0;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--threads") {
      threads = std::strtoul(argv[i + 1], nullptr, 10);
    } else if (option == "--block") {
      block = std::strtoul(argv[i + 1], nullptr, 10);
    } else if (option == "--write-back") {
      write_back = std::strtoul(argv[i + 1], nullptr, 10);
    } else {
      std::fprintf(stderr, "durable_write: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (threads == 0 || block == 0) {
    std::fprintf(stderr, "durable_write: --threads and --block must be above 0\n");
    return 2;
  }

  std::vector<Entry> entries;
  {
    std::ifstream list(list_path);
    std::string line;
    while (std::getline(list, line)) {
      const auto tab = line.find('\t');
      if (tab == std::string::npos) {
        std::fprintf(stderr, "durable_write: line without a tab in %s\n", list_path.c_str());
        return 2;
      }
      entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
  }
  const std::filesystem::path parts = dest / ".parts";
  std::filesystem::create_directories(parts);

  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> bytes{0};
  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        // One buffer per thread for every file, as the engine's download slots keep theirs.
        std::vector<char> buffer(block);
        for (;;) {
          const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
          if (index >= entries.size() || failed) {
            return;
          }
          const std::filesystem::path part = parts / (std::to_string(index) + ".part");
          bytes.fetch_add(put_in_place(entries[index], dest, part, buffer, write_back),
                          std::memory_order_relaxed);
        }
      });
    }
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::filesystem::remove(parts);
  std::printf("wall %.3f s, %llu bytes, %zu files, %zu threads\n", wall.count(),
              static_cast<unsigned long long>(bytes.load()), entries.size(), threads);
  return failed ? 1 : 0;
}
