// The files the services write into their output folders (exported images, legends,
// attachments, layer files) are removed once they are older than a set age, at start and
// then periodically, so that two hosts on one folder keep each other's live files. Only those
// files: nothing else in a folder, no link followed. A dynamic mapping host's folder is swept
// with the folders of its dynamic services below it ("..._MapServer").
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

class OutputSweeper {
 public:
  struct Folder {
    std::filesystem::path path;
    bool withDynamicServices = false;  // also the "<name>_MapServer" folders below it
  };

  OutputSweeper(std::vector<Folder> folders, std::chrono::seconds maxAge);
  ~OutputSweeper();
  OutputSweeper(const OutputSweeper&) = delete;
  OutputSweeper& operator=(const OutputSweeper&) = delete;

  // Removes the output files older than the age; how many.
  size_t SweepOld() const;
  // Sweeps the folders on a thread of its own, every half of the age (at most a minute),
  // until destroyed.
  void Start();

  // Whether `name` is a file name the services give their output files.
  static bool IsOutputFileName(const std::string& name);

 private:
  // Removes the output files directly in `folder` modified before `cutoff`; how many.
  static size_t SweepFolder(const std::filesystem::path& folder, std::filesystem::file_time_type cutoff);
  // The same in every dynamic service's folder below `folder`, `depth` levels down at most.
  static size_t SweepDynamicFolders(const std::filesystem::path& folder, std::filesystem::file_time_type cutoff,
                                    int depth);

  std::vector<Folder> folders_;
  std::chrono::seconds maxAge_;
  std::mutex lock_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};
