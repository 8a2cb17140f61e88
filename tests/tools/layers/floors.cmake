# The fixture tree's rooms on their floors, under the rule the real tree is checked by.
set(floors "low" "peer side")
set(allowed_upward)
set(allowed_limit 5)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/check_layers_rule.cmake)
