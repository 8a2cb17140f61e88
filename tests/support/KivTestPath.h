#pragma once
// Read into every source of a target that names a folder or file of the build (see kiv_test_paths in
// cmake/KivBuild.cmake): the path of the macro NAME, from the one generated object that holds the paths.
const char* kivTestPath(const char* name);
