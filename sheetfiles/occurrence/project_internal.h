// Installation of the occurrence code into the model's block hooks: done when
// this code first makes a set or opens a project, so that processes that
// never use occurrence files keep the model's own behaviour.
#pragma once

namespace Qrl::SheetFiles::Occurrence {

// Installs the hooks unless other ones are installed; once per process.
void InstallOccurrenceHooks();

}  // namespace Qrl::SheetFiles::Occurrence
