#pragma once
// The gate to a trace source: the sample cache and a trace cursor forget what they held from the
// previous source when it changes.

#include "KivTrace/KivTraceChangeGate.h"
#include "KivTrace/KivTraceSrc.h"

using KivTraceSrcGate = KivTraceChangeGate<KivTraceSrc>;
