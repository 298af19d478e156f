// The files the services write into their output folders (exported images, legends,
// attachments, layer files) are removed once they are older than a set age, and when the
// host starts. Only those files: nothing else in a folder, nothing below it, no link
// followed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

class OutputSweeper {
 public:
  OutputSweeper(std::vector<std::filesystem::path> folders, std::chrono::seconds maxAge);
  ~OutputSweeper();
  OutputSweeper(const OutputSweeper&) = delete;
  OutputSweeper& operator=(const OutputSweeper&) = delete;

  // Removes every output file of the folders, whatever its age.
  void EmptyAll() const;
  // Sweeps the folders on a thread of its own, every half of the age (at most a minute),
  // until destroyed.
  void Start();

  // Whether `name` is a file name the services give their output files.
  static bool IsOutputFileName(const std::string& name);

 private:
  // Removes the output files modified before `cutoff` (all of them when null); how many.
  size_t Sweep(const std::filesystem::file_time_type* cutoff) const;

  std::vector<std::filesystem::path> folders_;
  std::chrono::seconds maxAge_;
  std::mutex lock_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};
