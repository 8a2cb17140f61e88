#pragma once
// A header of a folder no target is built in is read with the side room's folders, as its includers are.
#include "Peer.h"
