// Moved: the design store (ygStore, ygStoreErrors) now lives in
// dbstore/yg_store.h, beside the rest of the store. This header forwards to
// it, so that programs written when the store was part of dbload/ still
// build; new code includes "dbstore/yg_store.h".
// lintara-forwards: dbstore/yg_store.h
#pragma once

#include "dbstore/yg_store.h"
