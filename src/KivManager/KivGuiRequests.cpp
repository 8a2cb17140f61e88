/*
 * Defines the program-wide gate through which keys on KivGuiRequests are taken.
 */
#include "KivManager/KivGuiRequests.h"

KivGate<KivGuiRequests> kivGuiRequestsGate("KivGuiRequests");
