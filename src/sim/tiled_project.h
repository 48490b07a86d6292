#pragma once

#include <string>
#include <vector>

#include "sim/level_check.h"

namespace quorrel {

// A project for the Tiled map editor made from the same lists the checker
// judges maps by, so that the editor offers exactly what the game reads:
//
//   quorrel.tiled-project  a class for every object type, each member at the
//                          game's own default (the editor leaves out values
//                          left at it, and the game then takes its own), and
//                          enums of the folder's sounds, footstep banks and
//                          levels for the members that name one
//   objecttypes.json       the same types, enums included, for Tiled 1.8,
//                          which has no classes for objects yet
//   templates/<Type>.tx    an object of each type to place
//   extensions/quorrel-check.js
//                          runs the checker each time a map under a content
//                          folder's maps/ is saved and lists what it finds in
//                          the Issues view; activating a line selects its object
//
// The files are made again each time; nothing else in the folder is touched.
// Returns the files written, relative to the folder. Fails with a DataError
// when the folder cannot be written.
std::vector<std::string> write_tiled_project(const std::string& folder, const FolderNames& names,
                                             const std::string& checker_program);

}  // namespace quorrel
