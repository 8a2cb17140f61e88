/*
 * Defines the program-wide gate between target code and window layer.
 */
#include "KivLo/KivGuiRequests.h"

KivGate<KivGuiRequests> kivGuiRequestsGate("KivGuiRequests");
