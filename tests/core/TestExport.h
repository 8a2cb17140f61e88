#pragma once
// Exports of the libraries that the tests build: C names, visible past the hidden default.

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))
