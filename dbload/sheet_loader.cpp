// The sheet model loader: builds the in-memory objects of one database sheet
// (components, nets, buses, rippers, graphics, sheet attributes) into a
// PellanBlock. It never writes the database; corrections it finds wait in
// the block's pending actions until the sheet's update queue takes them.
#include "dbload/sheet_loader.h"

#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "dbload/load_diagnostics.h"
#include "dbload/load_seams.h"
#include "dbload/pellan_block.h"
#include "dbload/pellan_block_internal.h"
#include "model/core/globals.h"
#include "runtime/kzstr.h"

namespace Qrl::Pellan::DataModel {

using namespace ::Pellan;

void PellanBlock::LoadModel(Qrl::IContentsFilter*) {
  CSheetBlockImpl& impl = Impl();
  impl.pinMap.clear();
  impl.deferredRippers.clear();
  impl.reuseSet.clear();
  SetNameOwned(kzStringDup(GetBlockName(impl.dbBlock).c_str()));
  SetLibraryOwned(kzStringDup(""));
  ErrorCounter errors;
  GetTraceSink()->Trace("qrl model loading begin");

  LoadViewGraphics(impl.GetView(), this);
  AssignAttributeIds(this);
  const LoadSeams& seams = GetLoadSeams();
  if (seams.checkBusSignals) seams.checkBusSignals(this, impl.snapshot, errors, impl.pending);

  errors.ReportSummary();
  GetTraceSink()->Trace("qrl model loading end");
}

}  // namespace Qrl::Pellan::DataModel
