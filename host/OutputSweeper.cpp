/*
 * Deletes aged output files from a set of folders, either once through SweepOld() or repeatedly on
 * a thread begun by Start(). Each sweep computes one cutoff time and applies it to every folder.
 * The lock guards only the stopping flag; the folder list and the age do not change after
 * construction.
 */
#include "OutputSweeper.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// A folder as it is, not a link to one.
bool IsPlainFolder(const fs::path& path) {
  // The status is that of the entry itself, so a link to a folder does not count. An unreadable
  // path gives no folder either.
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

OutputSweeper::OutputSweeper(std::vector<Folder> folders, std::chrono::seconds maxAge) : maxAge_(maxAge) {
  for (Folder& folder : folders) {
    if (folder.path.empty()) continue;
    // A folder listed twice is swept once, with its dynamic services if either entry asks for
    // them. Paths are compared as given, without resolving them.
    auto same = std::find_if(folders_.begin(), folders_.end(), [&](const Folder& f) { return f.path == folder.path; });
    if (same == folders_.end())
      folders_.push_back(std::move(folder));
    else
      same->withDynamicServices = same->withDynamicServices || folder.withDynamicServices;
  }
}

OutputSweeper::~OutputSweeper() {
  {
    std::lock_guard guard(lock_);
    // Set under the lock, so that the change cannot fall between the thread's test of the flag and
    // its sleep.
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

size_t OutputSweeper::SweepFolder(const fs::path& folder, fs::file_time_type cutoff) {
  size_t removed = 0;
  if (!IsPlainFolder(folder)) return removed;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code each;
    // Regular files only, as they are: a link is neither followed nor removed.
    if (!it->is_regular_file(each) || it->is_symlink(each) || !IsOutputFileName(it->path().filename().string()))
      continue;
    const auto written = it->last_write_time(each);
    // A file whose time cannot be read is kept.
    if (each || written >= cutoff) continue;
    if (fs::remove(it->path(), each)) ++removed;
  }
  return removed;
}

size_t OutputSweeper::SweepDynamicFolders(const fs::path& folder, fs::file_time_type cutoff, int depth) {
  size_t removed = 0;
  if (depth <= 0 || !IsPlainFolder(folder)) return removed;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!IsPlainFolder(it->path())) continue;
    if (EndsWith(it->path().filename().string(), "_MapServer")) removed += SweepFolder(it->path(), cutoff);
    // The descent also enters folders of other names, as a service may lie within a folder; depth
    // bounds the recursion.
    removed += SweepDynamicFolders(it->path(), cutoff, depth - 1);
  }
  return removed;
}

size_t OutputSweeper::SweepOld() const {
  const auto cutoff = fs::file_time_type::clock::now() - maxAge_;
  size_t removed = 0;
  for (const Folder& folder : folders_) {
    removed += SweepFolder(folder.path, cutoff);
    // Dynamic services' folders lie a few folders below the host's at most.
    if (folder.withDynamicServices) removed += SweepDynamicFolders(folder.path, cutoff, 8);
  }
  return removed;
}

void OutputSweeper::Start() {
  // An age of 30 s gives 15 s, an age of 1 s is raised from 0 to 1 s, and an hour is held to 60 s.
  const std::chrono::seconds period = std::clamp(maxAge_ / 2, std::chrono::seconds(1), std::chrono::seconds(60));
  thread_ = std::thread([this, period] {
    std::unique_lock guard(lock_);
    while (!stop_.wait_for(guard, period, [this] { return stopping_; })) {
      // The sweep runs without the lock, so the destructor can set the flag meanwhile; its join
      // still waits for that sweep to end.
      guard.unlock();
      SweepOld();
      guard.lock();
    }
  });
}
