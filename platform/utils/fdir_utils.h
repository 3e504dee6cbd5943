// The working-directory search list of the settings: the working directory,
// the directories of FDIR, and the installation level named by ZRB_HOME.
#pragma once

#include <string>
#include <vector>

#include "runtime/export.h"

namespace Qrl::FdirUtils {

// Fills fdirs in search order: the given path (or the current directory), then
// the FDIR entries (separated by ";") in order, then the installation level.
// Separators of the first two kinds become "\"; the installation level is
// ZRB_HOME in lower case with "/" separators, the form the settings compare
// against. A directory already listed (ignoring ASCII case, separators and a
// trailing separator) is not listed again; the installation level is always
// last and is left out only when it equals the first directory.
// False when the current directory cannot be read or ZRB_HOME is unset or
// empty (the list then lacks the installation level).
LINTARA_API bool GetFDIRs(std::vector<std::string>& fdirs);
LINTARA_API bool GetFDIRs(std::vector<std::string>& fdirs, const std::string& path);

}  // namespace Qrl::FdirUtils
