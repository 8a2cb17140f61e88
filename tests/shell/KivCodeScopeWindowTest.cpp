// The kind "CODESCOPE" opens the code scope window, not a placeholder.

#include "ShellGuiFixture.h"

#include "KivCode/KivCodeScope.h"
#include "shell/KivCodeScopeWindow.h"

using KivCodeScopeWindowTest = ShellGuiTest;

TEST_F(KivCodeScopeWindowTest, KindCodeScopeOpensTheCodeScopeOfTheTarget) {
    registerCodeScopeWindow(*manager);
    ASSERT_EQ(manager->openNamed("T1:codescope"), 1);
    ASSERT_EQ(titles().size(), 1u) << titles().size();
    QMdiSubWindow* frameOfScope = window(titles().front());
    ASSERT_NE(frameOfScope, nullptr) << titles().front();
    auto* scope = frameOfScope->findChild<KivCodeScope*>();
    ASSERT_NE(scope, nullptr);
    // No target object behind the shell's target here: nothing to sample, nothing drawn.
    scope->onTimer();
    EXPECT_EQ(scope->statusText().substr(0, 11), "Not active.");
}
