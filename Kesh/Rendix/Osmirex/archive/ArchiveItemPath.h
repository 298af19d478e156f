// Where an archive item may land: its path as whole components below the target folder.
#pragma once

#include <string>

namespace ovraSevenZip {

// Splits an item path at '/' and '\', drops empty and "." components and joins the rest
// with '/'. False for an absolute path, a drive ("C:"), a ".." component or nothing left.
bool RelativeItemPath(const std::wstring& itemPath, std::wstring* relative);

// Creates the folders of a relative path (from RelativeItemPath) below `root`, one level at
// a time; false where a level cannot be made or exists as anything but a real directory
// (a link included).
bool CreateFoldersBelow(const std::wstring& root, const std::wstring& relative);

}  // namespace ovraSevenZip
