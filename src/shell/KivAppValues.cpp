/*
 * Holds the process-wide values in one object, built on first use.
 */
#include "shell/KivAppValues.h"

KivAppValues& kivApp() {
    static KivAppValues values;
    return values;
}
