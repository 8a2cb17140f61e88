/*
 * Gives the base terminal's text calls bodies that log their name, leave the buffer untouched and
 * report no key.
 */
#include "KivTerm/KivTerm.h"

#include "core/KivframeDebug.h"

KivTerm::KivTerm() : KivServer("KivTerm") {}

KivTerm::~KivTerm() {
    shutdown();
}

void KivTerm::puts(const char*) {
    KIV_LOG(1, "KivTerm::puts()");
}

void KivTerm::gets(char*, std::int32_t) {
    KIV_LOG(1, "KivTerm::gets()");
}

std::int32_t KivTerm::getkey() {
    KIV_LOG(1, "KivTerm::getkey()");
    return 0;
}
