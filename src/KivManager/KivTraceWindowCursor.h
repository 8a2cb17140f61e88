#pragma once
// The window reads the target's trace through a cursor, a callback and a cache of its own, so that
// moving in it neither moves the trace commands' cursor nor evicts their samples.

#include "KivTrace/KivTraceDoc.h"

class KivTarget;

// Makes them over the target's trace layer, hands them to the document and connects its gate; false,
// with the gate left unconnected, when the target has no trace in its configuration.
bool connectTraceWindowCursor(KivTraceDoc& document, KivTarget* target);
