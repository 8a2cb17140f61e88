/*
 * Creates a setup page from its class name by searching a fixed table of names and creator
 * functions. A new page class needs a row there, with its own creator if its constructor does not
 * take the parent as first argument.
 */
#include "KivPropertyPageClasses.h"

#include "ArmOrvEmuConfigPage.h"
#include "KivCpu186Pages.h"
#include "KivLinkPropertyPages.h"
#include "KivPropertyDravcom.h"
#include "KivPropertyJtagConf.h"
#include "OrvObjectPropertyPage.h"

namespace {

template <class Page> QWidget* make(QWidget* parent) {
    return new Page(parent);
}

QWidget* makeDravcom(QWidget* parent) {
    return new KivPropertyDravcom(dravcomLibrary(), parent);
}

// The empty folder makes the page use the program's own.
QWidget* makeJtagConf(QWidget* parent) {
    return new KivPropertyJtagConf({}, parent);
}

struct PageClass {
    std::string_view name;
    QWidget* (*create)(QWidget*);
};

constexpr PageClass pageClasses[] = {
    {"ArmOrvEmuConfigPage", &make<ArmOrvEmuConfigPage>},
    {"KivPropertyComm", &make<KivPropertyComm>},
    {"KivPropertyParallel", &make<KivPropertyParallel>},
    {"KivPropertyServer", &make<KivPropertyServer>},
    {"KivPropertyDravcom", &makeDravcom},
    {"KivPropertyCpu186Type", &make<KivPropertyCpu186Type>},
    {"KivPropertyCpuI186", &make<KivPropertyCpuI186>},
    {"KivPropertyJtagConf", &makeJtagConf},
    {"OrvObjectProperty", &make<OrvObjectPropertyPage>},
};

} // namespace

// Names must match exactly, including case; an unknown one gives null, which the caller has to
// check. With a null parent the caller owns the page.
QWidget* createPropertyPage(std::string_view className, QWidget* parent) {
    for (const PageClass& entry : pageClasses)
        if (entry.name == className)
            return entry.create(parent);
    return nullptr;
}
