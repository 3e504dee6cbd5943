// Where the library finds the files installed with it (the compiled message
// catalogues, the URL handler modules and the installation level's data, such
// as the master definition files): beside its own file, in the folders of the
// installed layout, so that an installed tree works wherever it is moved; else
// where the build put them.
#pragma once

namespace install {

// Folders in the engine's grammar ("\" separators); "" when neither the
// installed nor the build's folder exists.
const char* MessageDir();
const char* ModuleDir();
const char* DataDir();

}  // namespace install
