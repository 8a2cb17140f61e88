#include "shell/KivTerminalViews.h"

#include <QPointer>

#include "KivCommand/KivComParserGui.h"
#include "KivManager/KivTarget.h"
#include "KivTerm/KivShell1.h"
#include "KivTerm/KivTerm2View.h"
#include "KivTerm/KivTermStreamBuf.h"
#include "core/KivIStream.h"
#include "core/KivOStream.h"
#include "shell/KivFormFrame.h"
#include "shell/KivGuiManager.h"
#include "shell/KivWindowKinds.h"
#include "ui/parts/HotKeyManager.h"

namespace {

// A target's first command window as the target's main command terminal, for as long as the view lives.
class MainCommandTerminal final : public QObject, public KivTargetTerminal {
public:
    MainCommandTerminal(std::string target, KivTerm2View* view) : QObject(view), target_(std::move(target)) {
        kivShellTargets().setCommandTerminal(target_, this);
    }
    ~MainCommandTerminal() override { kivShellTargets().forgetCommandTerminal(target_, this); }
    bool typeLine(const char* line) override {
        static_cast<KivTerm2View*>(parent())->typeInput(line);
        return true;
    }
    bool waitsForLine() const override { return static_cast<KivTerm2View*>(parent())->inputEnabled(); }

private:
    std::string target_;
};

// The frame of a target's virtual-I/O window as the target's virtual-I/O frame, while the view lives.
// The emulator's thread asks for it; the frame hears of it on its own thread.
class VioFrame final : public QObject, public KivVioFrame {
public:
    VioFrame(std::string target, KivTerm2View* view, KivFormFrame* frame)
        : QObject(view), target_(std::move(target)), frame_(frame) {
        kivShellTargets().setVioFrame(target_, this);
    }
    ~VioFrame() override { kivShellTargets().forgetVioFrame(target_, this); }
    void postFrameMessage() override {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (frame_ != nullptr)
                    frame_->postFrameMessage();
            },
            Qt::QueuedConnection);
    }

private:
    std::string target_;
    QPointer<KivFormFrame> frame_;
};

} // namespace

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
        if (context.target) {
            if (KivVioCommand vio = kivShellTargets().bindVioWindow(context.target->name, in, out))
                view->setVio(std::move(vio));
            if (auto* frame = dynamic_cast<KivFormFrame*>(context.frame))
                new VioFrame(context.target->name, view, frame);
        }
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
    shell->evalGate.connect(dynamic_cast<KivCommandEval*>(binding.eval));
    shell->breakGate.connect(&screen.intBus);
    shell->outsGate.connect(out);
    shell->insGate.connect(in);
    screen.slaves.add(new KivSlave<KivShell1>(shell));
    // The window's name in any case, e.g. opened as "T1:Command.1".
    if (!guiShell && context.target && toLower(context.title).find("command.1") != std::string::npos)
        new MainCommandTerminal(context.target->name, view);
    return view;
}
