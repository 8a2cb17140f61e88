#include "shell/KivTerminalViews.h"

#include "KivCommand/KivComParserGui.h"
#include "KivTerm/KivShell1.h"
#include "KivTerm/KivTerm2View.h"
#include "KivTerm/KivTermStreamBuf.h"
#include "core/KivIStream.h"
#include "core/KivOStream.h"
#include "shell/KivGuiManager.h"
#include "shell/parts/HotKeyManager.h"

QWidget* createTerminalView(KivViewContext& context) {
    auto* view = new KivTerm2View;
    view->setObjectName("KivTerm2View");
    KivTermScreen& screen = view->screen();
    // Slaves die last registered first: the shell stops before the streams it reads and writes go, and
    // the streams before their buffer.
    auto* buffer = new KivTermStreamBuf("KivTermStreamBuf");
    buffer->attachTerm(&screen);
    screen.slaves.add(new KivSlave<KivTermStreamBuf>(buffer));
    auto* out = new KivOStream(buffer, context.title + ".out");
    screen.slaves.add(new KivSlave<KivOStream>(out));
    view->menuShortcuts = [](QMenu& menu) { HotKeyManager::instance().updateMenuShortcuts(&menu); };
    const bool guiShell = context.kind == "GUISHELL";
    const bool command = context.kind == "COMMAND" || guiShell;
    if (!command && context.kind != "VIO")
        return view;
    auto* in = new KivIStream(buffer, context.title + ".in");
    screen.slaves.add(new KivSlave<KivIStream>(in));
    // The program on the target asks for input through this window: bring it up when it does.
    view->setBringToFront(context.kind == "VIO");
    if (!command) {
        if (context.target)
            if (KivVioCommand vio = kivShellTargets().bindVioWindow(context.target->name, in, out))
                view->setVio(std::move(vio));
        *out << "\n";
        out->flush();
        return view;
    }
    KivShellBinding binding;
    if (context.target)
        binding = kivShellTargets().bindCommandWindow(context.target->name, context.title, screen.slaves);
    if (guiShell) {
        // The GUI shell types window commands without a target: its chain is one window command set.
        auto* windows = new KivComParserGui(context.title + ".KivComParserGui");
        screen.slaves.add(new KivSlave<KivComParserGui>(windows));
        binding.commandChain = windows;
    }
    auto* shell = new KivShell1(context.title + ".command", context.argv);
    // The start-up list runs once the streams are connected, looked up through the target: the target
    // comes first.
    shell->commandHandler.connect(dynamic_cast<KivCommand*>(binding.commandChain));
    shell->targetGate.connect(dynamic_cast<ShellTargetLink*>(binding.targetLink));
    shell->stateGate.connect(dynamic_cast<ShellStateLink*>(binding.stateLink));
    shell->breakGate.connect(&screen.intBus);
    shell->outsGate.connect(out);
    shell->insGate.connect(in);
    screen.slaves.add(new KivSlave<KivShell1>(shell));
    return view;
}
