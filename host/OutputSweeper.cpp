#include "OutputSweeper.h"

#include <algorithm>

OutputSweeper::OutputSweeper(std::vector<std::filesystem::path> folders, std::chrono::seconds maxAge)
    : maxAge_(maxAge) {
  for (std::filesystem::path& folder : folders)
    if (!folder.empty() && std::find(folders_.begin(), folders_.end(), folder) == folders_.end())
      folders_.push_back(std::move(folder));
}

OutputSweeper::~OutputSweeper() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  stop_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool OutputSweeper::IsOutputFileName(const std::string& name) {
  // The prefixes of the services' unique output names.
  for (const char* prefix : {"_qvs_", "soapLyr"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

size_t OutputSweeper::Sweep(const std::filesystem::file_time_type* cutoff) const {
  size_t removed = 0;
  for (const std::filesystem::path& folder : folders_) {
    std::error_code ec;
    // The folder itself must be a folder, not a link to one.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) continue;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code each;
      // Regular files only, as they are: a link is neither followed nor removed.
      if (!it->is_regular_file(each) || it->is_symlink(each) || !IsOutputFileName(it->path().filename().string()))
        continue;
      if (cutoff) {
        const auto written = it->last_write_time(each);
        if (each || written >= *cutoff) continue;
      }
      if (std::filesystem::remove(it->path(), each)) ++removed;
    }
  }
  return removed;
}

void OutputSweeper::EmptyAll() const { Sweep(nullptr); }

void OutputSweeper::Start() {
  const std::chrono::seconds period = std::clamp(maxAge_ / 2, std::chrono::seconds(1), std::chrono::seconds(60));
  thread_ = std::thread([this, period] {
    std::unique_lock guard(lock_);
    while (!stop_.wait_for(guard, period, [this] { return stopping_; })) {
      guard.unlock();
      const auto cutoff = std::filesystem::file_time_type::clock::now() - maxAge_;
      Sweep(&cutoff);
      guard.lock();
    }
  });
}
