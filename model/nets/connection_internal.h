// What the connection code shares inside the library.
#pragma once

#include "model/nets/connection.h"

// Whether the record stands in the list of a component that the block lists.
bool RecordInBlock(const connection* c, const block* b);
