// Inside the regular-expression engine: the knob of its failure memo, for
// tests that compare the remembering matcher with the plain one.
#pragma once

// Sets after how many steps of one kzRegexpExec failed choice points are
// remembered (0: from the start); returns the previous setting.
long kzRegexpMemoAfter(long steps);
