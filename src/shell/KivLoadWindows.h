#pragma once
// The views of the window kinds "LOAD" and "SYMBOLS", bound to the servers of the window's target.

#include <functional>

#include "KivLoad/KivLoadViewTarget.h"

class KivLoadView;
struct KivViewContext;
class QWidget;

QWidget* createLoadView(KivViewContext& context);
QWidget* createSymbolBrowser(KivViewContext& context);

// Whoever adapts a target's servers to the load request, the load worker and the window installs the
// function that makes those links for a new load window (whose gates are connected by then); without one
// the window works as a window without a target.
using KivLoadLinksFactory = std::function<KivLoadLinks(KivLoadView& view, const KivViewContext& context)>;
void setLoadLinksFactory(KivLoadLinksFactory factory);
