// The sheet model loader's routines (PellanBlock::LoadModel lives with them):
// each builds one kind of object of a database sheet.
#pragma once

#include "dbload/pellan_block.h"
