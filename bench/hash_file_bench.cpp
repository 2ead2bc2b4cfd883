// hash_file throughput on one large file read from the page cache, and on many small files with a
// fresh or a reused read buffer.
//
// The large file is VELMORA_BENCH_FILE (default: $TMPDIR/velmora-bench/hash_file.bin), created once
// with VELMORA_BENCH_BYTES bytes (default 1 GiB) and kept for later runs and for
// hash_file_compare.sh.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "velmora/distribution/blob.h"

namespace {

namespace fs = std::filesystem;
using velmora::distribution::hash_file;
using velmora::distribution::HashBuffer;

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

fs::path bench_folder() {
  return fs::path(env_or("TMPDIR", "/tmp")) / "velmora-bench";
}

fs::path large_file() {
  return env_or("VELMORA_BENCH_FILE", (bench_folder() / "hash_file.bin").string());
}

std::uintmax_t large_size() {
  return std::stoull(env_or("VELMORA_BENCH_BYTES", std::to_string(1ULL << 30)));
}

// Writes `size` bytes of a cheap non-repeating pattern unless the file already has that size.
void ensure_file(const fs::path& path, std::uintmax_t size) {
  std::error_code error;
  if (fs::file_size(path, error) == size && !error) {
    return;
  }
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> block(1 << 15);
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (std::uintmax_t written = 0; written < size;) {
    for (std::uint64_t& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const std::uintmax_t bytes =
        std::min<std::uintmax_t>(size - written, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(bytes));
    written += bytes;
  }
}

void hash_or_fail(benchmark::State& state, const fs::path& path, HashBuffer* buffer) {
  const auto blob = buffer != nullptr ? hash_file(path, *buffer) : hash_file(path);
  if (!blob) {
    state.SkipWithError(("hash_file: " + blob.error().message()).c_str());
    return;
  }
  benchmark::DoNotOptimize(blob->sha256.data());
}

void BM_HashLargeFile(benchmark::State& state) {
  const fs::path path = large_file();
  HashBuffer buffer;
  for (auto _ : state) {
    hash_or_fail(state, path, &buffer);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_HashLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// 4 KiB files: arg 0 allocates a buffer per file, arg 1 reuses one.
constexpr int kSmallFiles = 512;
constexpr std::size_t kSmallSize = 4096;

void BM_HashSmallFiles(benchmark::State& state) {
  const fs::path folder = bench_folder() / "small";
  std::vector<fs::path> files;
  for (int i = 0; i < kSmallFiles; ++i) {
    files.push_back(folder / std::to_string(i));
    ensure_file(files.back(), kSmallSize);
  }
  HashBuffer buffer;
  const bool reuse = state.range(0) != 0;
  for (auto _ : state) {
    for (const fs::path& file : files) {
      hash_or_fail(state, file, reuse ? &buffer : nullptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
  state.SetBytesProcessed(state.iterations() * kSmallFiles * static_cast<std::int64_t>(kSmallSize));
  state.SetLabel(reuse ? "reused buffer" : "buffer per file");
}
BENCHMARK(BM_HashSmallFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const fs::path path = large_file();
  ensure_file(path, large_size());
  // One pass so that every measured pass reads from the page cache.
  if (!hash_file(path)) {
    std::cerr << "cannot read " << path << "\n";
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
