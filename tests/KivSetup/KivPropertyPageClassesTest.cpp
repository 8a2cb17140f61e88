// Setup pages created by class name, and the gate names a second page of a kind takes.

#include "KivPropertyPageClasses.h"

#include "ArmOrvEmuConfigPage.h"
#include "KivCpu186Pages.h"
#include "KivLinkPropertyPages.h"
#include "KivPropertyDravcom.h"
#include "KivPropertyJtagConf.h"
#include "OrvObjectPropertyPage.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// True for the class itself and for classes derived from it, false for null. As a plain function
// template it can be stored in the table below.
template <class T> bool is(const QWidget* page) {
    return dynamic_cast<const T*>(page) != nullptr;
}

TEST(KivPropertyPageClasses, EveryPageIsCreatedByItsClassName) {
    // Each row ties a class name to a type check and the title expected, so a name mapped to the
    // wrong page fails even where the titles look alike. A new page class needs a row here.
    const struct {
        const char* name;
        std::function<bool(const QWidget*)> ofClass;
        const char* title;
    } rows[] = {
        {"ArmOrvEmuConfigPage", &is<ArmOrvEmuConfigPage>, ArmOrvEmuConfigPage::Title},
        {"KivPropertyComm", &is<KivPropertyComm>, KivPropertyComm::Title},
        {"KivPropertyParallel", &is<KivPropertyParallel>, KivPropertyParallel::Title},
        {"KivPropertyServer", &is<KivPropertyServer>, KivPropertyServer::Title},
        {"KivPropertyDravcom", &is<KivPropertyDravcom>, KivPropertyDravcom::Title},
        {"KivPropertyCpu186Type", &is<KivPropertyCpu186Type>, KivPropertyCpu186Type::Title},
        {"KivPropertyCpuI186", &is<KivPropertyCpuI186>, KivPropertyCpuI186::Title},
        {"KivPropertyJtagConf", &is<KivPropertyJtagConf>, KivPropertyJtagConf::Title},
        {"OrvObjectProperty", &is<OrvObjectPropertyPage>, OrvObjectPropertyPage::Title},
    };
    // Owns the pages created in the loop and deletes them when the test ends, so none is deleted
    // by hand.
    QWidget parent;
    for (const auto& row : rows) {
        // Adds the class name to a failure, which the shared checks below would not tell.
        SCOPED_TRACE(row.name);
        QWidget* page = createPropertyPage(row.name, &parent);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(row.ofClass(page));
        EXPECT_EQ(page->parentWidget(), &parent);
        EXPECT_EQ(page->windowTitle(), row.title);
    }
    // The name must match exactly: refused are an empty name, other letter case, a trailing blank,
    // the mere beginning of a known name, and a real widget class that is no setup page.
    for (const char* unknown : {"", "kivpropertycomm", "KivPropertyComm ", "KivPropertyJtag", "QWidget"})
        EXPECT_EQ(createPropertyPage(unknown), nullptr) << unknown;
}

// A gate name already in use gets the first free ":1", ":2", ... and is given back with its page.
TEST(KivPropertyPageGateNames, ASecondPageOfAKindTakesTheFirstFreeSuffix) {
    // Held in an optional so that it can be destroyed while the second and third still live, which
    // frees the name without a suffix.
    std::optional<KivPropertyCommData> first;
    first.emplace();
    KivPropertyCommData second;
    auto third = std::make_unique<KivPropertyCommData>();
    EXPECT_EQ(first->serialServer.name(), "KivPropertyComm.serialServer");
    EXPECT_EQ(second.serialServer.name(), "KivPropertyComm.serialServer:1");
    EXPECT_EQ(third->serialServer.name(), "KivPropertyComm.serialServer:2");
    first.reset();
    // The search starts from the plain name again: it is free now, so it is taken although ":1"
    // and ":2" are still in use.
    KivPropertyCommData again;
    EXPECT_EQ(again.serialServer.name(), "KivPropertyComm.serialServer");

    KivPropertyCpu186TypeData type1;
    KivPropertyCpu186TypeData type2;
    EXPECT_EQ(type1.target.name(), "KivPropertyCpuI186-kivTarget186");
    // The suffix is counted for each full name. The names ending in kivTarget186 used here do not
    // push on those ending in kivTarget, whose second holder below also gets ":1".
    EXPECT_EQ(type2.target.name(), "KivPropertyCpuI186-kivTarget186:1");
    KivPropertyCpuI186Data clock1;
    KivPropertyCpuI186Data clock2;
    EXPECT_EQ(clock2.cpu.name(), "KivPropertyCpuI186-kivLoCpu:1");
    EXPECT_EQ(clock2.target.name(), "KivPropertyCpuI186-kivTarget:1");
    KivPropertyServerData server1;
    KivPropertyServerData server2;
    EXPECT_EQ(server2.tcpIpServer.name(), "KivPropertyServer.tcpIpServer:1");
}

} // namespace
