// Net-text helpers kept inside the library.
#pragma once

#include "model/nets/net_texts.h"

// The first cell of the list whose name matches: equal names when both are
// single (mode 1, or a bus width of 1), else by bus membership.
cell* q_find_name_in_list(int nameMode, int listMode, const char* name, cell* list);
