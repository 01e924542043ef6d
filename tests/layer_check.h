// The engine's layer rule checked on a source tree: a file of src/ includes
// headers of its own module or of modules listed before it in
// OMENGINE_MODULES (CMakeLists.txt), never of a later one, unless an
// allow-list entry names that include with its reason.
//
// A file belongs to module M when its name without extension is M or starts
// with "M_" (the longest such M wins), as the build collects a module's
// sources. Only `#include "..."` lines count; system headers are no module's.
#ifndef OMBREL_TESTS_LAYER_CHECK_H
#define OMBREL_TESTS_LAYER_CHECK_H

#include <string>
#include <vector>

// The names of OMENGINE_MODULES in the order CMakeLists.txt text lists them
// ('#' comments skipped); empty when the list is missing.
std::vector<std::string> readModuleList(const std::string& cmakeText);

// One problem a line, e.g. "bkimage.cpp includes ldombinary.h: bkimage is
// listed before ldombinary". Empty when the tree keeps the order. `root`
// holds CMakeLists.txt and src/ (searched with its subfolders); the
// allow-list file has lines "FILE -> HEADER: reason" and '#' comments, and
// may be absent. Besides upward includes, it reports a file or an included
// header of no listed module, an allow-list line without a reason or of
// another form, and an entry that matches no upward include.
std::vector<std::string> findLayerProblems(const std::string& root,
                                           const std::string& allowListPath);

#endif
